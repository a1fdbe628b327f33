#!/usr/bin/env bash
# Drives the bash completion of trimora-cut and trimora as bash itself calls it (COMP_WORDS,
# COMP_CWORD), in a folder of a few files, and compares what it offers with a table.
# The zsh completion is read by zsh for its syntax, where zsh is installed.
# Usage: completion_test.sh COMPLETION_FOLDER
set -uo pipefail
script="$1/trimora.bash"
zsh_script="$1/_trimora"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir sub
touch a.wav B.WAV "with space.wav" notes.txt album.cue sub/c.wav

# offered WORD...: what the completion offers for a command line whose last word is the
# one being completed, sorted, on one line.
offered() {
    bash -c '
        source "$0"
        COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
        COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
        function=$(complete -p "$1" | sed "s/.*-F \([^ ]*\) .*/\1/")
        "$function" "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
        printf "%s\n" "${COMPREPLY[@]}"' "$script" "$@" | LC_ALL=C sort | paste -sd' '
}

failed=0
# check EXPECTED WORD...: EXPECTED is the sorted offer, words as bash splits them.
check() {
    local expected=$1
    shift
    local got
    got=$(offered "$@")
    if [ "$got" != "$expected" ]; then
        echo "FAIL: '$*' offers '$got', expected '$expected'"
        failed=1
    fi
}

waves="B.WAV a.wav sub with space.wav"
check "--split" trimora-cut --sp
check "--suggest" trimora-cut --su
check "$waves" trimora-cut ""                        # INPUT
check "$waves" trimora-cut -y a.wav ""               # OUTPUT
check "" trimora-cut a.wav b.wav ""                  # START: a time
check "" trimora-cut a.wav b.wav 0 ""                # END
check "" trimora-cut a.wav b.wav 0 1:00 ""           # nothing more follows
check "" trimora-cut -c ""                           # a coefficient
check "$waves" trimora-cut -c 0.5 --offset 3 ""      # values are no arguments
check "$waves" trimora-cut --coeff = 0.5 ""          # nor are values after "="
check "sub/c.wav" trimora-cut sub/
check "--help --info --json" trimora-cut --info --
check "" trimora-cut --info a.wav ""
check "" trimora-cut --suggest a.wav ""              # START
# The split: its sources, its options, INPUT and no more.
check "B.WAV a.wav album.cue markers notes.txt silence: sub with space.wav" trimora-cut --split ""
check "markers" trimora-cut --split m
check "markers" trimora-cut --split = mar
check "silence:" trimora-cut --split sil
check "" trimora-cut --split silence:-45
check "album.cue" trimora-cut --split al
check "--dry-run" trimora-cut --split x --d
check "--snap --split" trimora-cut --split x --s
check "" trimora-cut --split x --snap ""
check "$waves" trimora-cut --split x ""
check "" trimora-cut --split x a.wav ""              # PATTERN
check "" trimora-cut --split x a.wav "%n.wav" ""
# After "--" even a word starting with "-" is a file.
check "" trimora-cut -- -
# The window: its options and one wave file.
check "--help --version" trimora --
check "$waves" trimora ""
check "" trimora a.wav ""

if command -v zsh >/dev/null; then
    zsh -n "$zsh_script" || { echo "FAIL: zsh cannot read $zsh_script"; failed=1; }
else
    echo "zsh is not installed: the zsh completion's syntax is not checked"
fi

[ $failed -eq 0 ] && echo "the completion offers what can follow, and nothing else"
exit $failed
