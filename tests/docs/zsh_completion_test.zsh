#!/usr/bin/env zsh
# Drives the zsh completion as a user would: an interactive zsh on a pseudo-terminal
# (zpty) with the completion's folder in fpath, a command line typed with Tab pressed
# twice, and what zsh then shows compared with what must and must not be offered.
# Usage: zsh_completion_test.zsh COMPLETION_FOLDER BIN_FOLDER
zmodload zsh/zpty || exit 1
setopt extended_glob
folder=$1 bin=$2
work=$(mktemp -d)
trap 'rm -rf $work' EXIT
cd $work
touch a.wav B.WAV notes.txt album.cue
path=($bin $path)
failed=0
float -F limit=20 # seconds to wait for zsh, however busy the machine

# read_until PATTERN: reads what zsh prints until it matches PATTERN, into $shown (the
# terminal's escapes taken out). Returns 1 when it does not come within the limit.
read_until() {
  local out start=$EPOCHREALTIME
  shown=
  while [[ $shown != $~1 ]]; do
    if zpty -rt shell out; then
      shown+=${out//$'\e'\[[0-9;?]#[A-Za-z]/}
    else
      (( EPOCHREALTIME - start < limit )) || return 1
      sleep 0.05
    fi
  done
}

# check LINE EXPECTED [UNEXPECTED]: types LINE and Tab Tab; zsh must show EXPECTED, and
# not UNEXPECTED, before the line is wiped for the next case.
check() {
  local line=$1 expected=$2 unexpected=${3-}
  zpty -w -n shell "$line"$'\t\t'
  if ! read_until "*${(b)expected}*"; then
    print -r -- "FAIL: '$line' does not offer '$expected'; zsh shows: ${shown//$'\r'/}"
    failed=1
  fi
  local offered=$shown
  zpty -w shell $'\x15echo done-with-case'
  read_until '*done-with-case*done-with-case*zsh-ready> *' || { print "FAIL: zsh stopped"; exit 1; }
  offered+=$shown
  if [[ -n $unexpected && $offered == *${unexpected}* ]]; then
    print -r -- "FAIL: '$line' offers '$unexpected'"
    failed=1
  fi
}

# Each line is typed once zsh shows its prompt: what comes before, zsh drops.
zmodload zsh/datetime
zpty shell zsh -f -i
read_until '*\# *' || { print "FAIL: no interactive zsh"; exit 1; }
zpty -w shell "PS1='zsh-ready> '; fpath=($folder \$fpath); autoload -Uz compinit; compinit -u -D"
read_until '*zsh-ready> *' || { print "FAIL: compinit did not finish"; exit 1; }
zpty -w shell "unset zle_bracketed_paste; LISTMAX=1000; zstyle ':completion:*' format '%d'"
read_until '*zsh-ready> *'

check 'trimora-cut --sp' '--split'
check 'trimora-cut --split ' 'silence:' ''
check 'trimora-cut --split m' 'markers'
check 'trimora-cut ' 'B.WAV' 'notes.txt'
check 'trimora-cut a.wav b.wav ' 'start' 'a.wav  '
check 'trimora-cut --split x a.wav ' 'pattern' 'B.WAV'
check 'trimora --v' '--version'
check 'trimora ' 'a.wav' 'album.cue'
zpty -d shell
(( failed )) || print "zsh offers what can follow"
exit $failed
