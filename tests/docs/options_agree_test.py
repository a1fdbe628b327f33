#!/usr/bin/env python3
"""Fails when the places that list a program's options disagree: its manual page (the
one source of the list), its --help, the README and the bash and zsh completion.

    options_agree_test.py SOURCE_DIR BIN_DIR

Each option found in one place and missing from another is named, with where to add it.
"""
import os
import re
import subprocess
import sys

OPTION = re.compile(r"(?<![\w-])(--?[A-Za-z][\w-]*)")


def options_in(text):
    return set(OPTION.findall(text))


def roff_text(line):
    """A roff line as it reads: fonts, quotes and escapes taken out."""
    line = re.sub(r"\\f[BIRP]", "", line).replace("\\-", "-").replace("\\e", "\\")
    if line.startswith("."):
        line = line.split(None, 1)[1] if " " in line else ""
    return line.replace('"', "")


def man_options(path):
    """The options of a manual page: the tags of the entries under OPTIONS and
    SPLIT OPTIONS (the line after each .TP), and the SYNOPSIS."""
    found = set()
    section = None
    tag_next = False
    with open(path, encoding="utf-8") as page:
        for line in page:
            line = line.rstrip("\n")
            if line.startswith((".SH", ".SS")):
                section = roff_text(line).strip().upper()
                continue
            if section == "SYNOPSIS":
                found |= options_in(roff_text(line))
            elif section in ("OPTIONS", "SPLIT OPTIONS"):
                if line.startswith(".TP"):
                    tag_next = True
                elif tag_next:
                    found |= options_in(roff_text(line))
                    tag_next = False
    return found


def help_options(text):
    """The options of a --help text: its Usage lines, and the tag of each line of the
    Options block that starts with an option (a description's own lines go deeper)."""
    found = set()
    block = None
    for line in text.splitlines():
        if line.startswith("Usage:"):
            block = "usage"
        elif line.rstrip().endswith(":") and not line.startswith(" "):
            block = line.strip()
        elif not line.strip():
            if block == "usage":
                block = None
            continue
        if block == "usage":
            found |= options_in(line)
        elif block == "Options:":
            match = re.match(r" {1,6}(-\S.*?)(?: {2,}|$)", line)
            if match:
                found |= options_in(match.group(1))
    return found


def readme_sections(readme, first_heading, last_heading):
    """The README's text from the heading first_heading up to last_heading."""
    start = readme.index(first_heading)
    end = readme.index(last_heading, start)
    return readme[start:end]


def readme_cutter_options(readme):
    """trimora-cut's options in the README: in the sections on the cutter and the split,
    every `code` span that starts with an option, and the command lines shown."""
    text = readme_sections(readme, "## The command-line cutter", "## Layout")
    found = set()
    for span in re.findall(r"`([^`\n]+)`", text):
        if span.startswith("-"):
            found |= options_in(span)
    for line in text.splitlines():
        command = line.strip().removeprefix("$ ")
        if line.startswith("    ") and command.startswith("trimora-cut "):
            found |= options_in(command)
    return found


def readme_program_options(readme):
    """trimora's own options in the README: `trimora --x` spans."""
    found = set()
    for span in re.findall(r"`(trimora [^`\n]*)`", readme):
        found |= options_in(span)
    return found


def run(command):
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    result = subprocess.run(command, capture_output=True, text=True, env=env, timeout=60)
    if result.returncode != 0:
        sys.exit(f"{' '.join(command)} exited with {result.returncode}: {result.stderr}")
    return result.stdout


def completion_options(source_dir, command_lines):
    """The options the bash completion offers after each command line ending in '-'."""
    script = os.path.join(source_dir, "completion", "trimora.bash")
    if not os.path.exists(script):
        return None
    found = set()
    for words in command_lines:
        driver = (
            f'source "{script}"; COMP_WORDS=({words}); COMP_CWORD=$((${{#COMP_WORDS[@]}} - 1)); '
            f'COMP_LINE="${{COMP_WORDS[*]}}"; COMP_POINT=${{#COMP_LINE}}; '
            f'"$(complete -p "${{COMP_WORDS[0]}}" | sed "s/.*-F \\([^ ]*\\) .*/\\1/")" '
            f'"${{COMP_WORDS[0]}}" "${{COMP_WORDS[COMP_CWORD]}}" "${{COMP_WORDS[COMP_CWORD-1]}}"; '
            'printf "%s\\n" "${COMPREPLY[@]}"'
        )
        found |= set(run(["bash", "-c", driver]).split())
    return found


def zsh_options(source_dir, function):
    """The options the zsh completion's function names in its specs: the quoted ones and
    the {-x,--long} pairs, without the [descriptions]."""
    with open(os.path.join(source_dir, "completion", "_trimora"), encoding="utf-8") as file:
        text = file.read()
    body = re.search(r"^" + function + r"\(\) \{\n(.*?)^\}", text, re.S | re.M).group(1)
    body = body.replace("'\\''", "")
    found = set()
    for entry in re.findall(r"'([^']*)'|\{([^}]*)\}", body):
        found |= options_in(re.sub(r"\[[^\]]*\]", "", entry[0] or entry[1]))
    return found


def compare(program, places):
    """places: {description: set or None}. Returns the failures' lines."""
    present = {name: opts for name, opts in places.items() if opts is not None}
    everything = set().union(*present.values())
    failures = []
    for option in sorted(everything):
        has = [name for name, opts in present.items() if option in opts]
        lacks = [name for name, opts in present.items() if option not in opts]
        if lacks:
            failures.append(f"{program}: {option} is in {', '.join(has)} but missing from "
                            f"{'; '.join(lacks)}")
    return failures


def main():
    source_dir, bin_dir = sys.argv[1], sys.argv[2]
    with open(os.path.join(source_dir, "README.md"), encoding="utf-8") as file:
        readme = file.read()
    cutter = os.path.join(bin_dir, "trimora-cut")
    failures = compare("trimora-cut", {
        "man/trimora-cut.1 (an entry under OPTIONS or SPLIT OPTIONS)":
            man_options(os.path.join(source_dir, "man", "trimora-cut.1")),
        "trimora-cut --help and --split --help (their Usage or Options)":
            help_options(run([cutter, "--help"])) |
            help_options(run([cutter, "--split", "x", "--help"])),
        "the README (a `-option` in the sections on the cutter and the split)":
            readme_cutter_options(readme),
        "the bash completion (completion/trimora.bash)":
            completion_options(source_dir, ["trimora-cut -", "trimora-cut --split x -"]),
        "the zsh completion (_trimora_cut in completion/_trimora)":
            zsh_options(source_dir, "_trimora_cut"),
    })
    program = os.path.join(bin_dir, "trimora")
    if os.path.exists(program):
        failures += compare("trimora", {
            "man/trimora.1 (an entry under OPTIONS)":
                man_options(os.path.join(source_dir, "man", "trimora.1")),
            "trimora --help": help_options(run([program, "--help"])),
            "the README (a `trimora --option` span)": readme_program_options(readme),
            "the bash completion (completion/trimora.bash)":
                completion_options(source_dir, ["trimora -"]),
            "the zsh completion (_trimora_window in completion/_trimora)":
                zsh_options(source_dir, "_trimora_window"),
        })
    if failures:
        print("\n".join(failures))
        return 1
    print("the manual pages, --help, the README and the completions list the same options")
    return 0


if __name__ == "__main__":
    sys.exit(main())
