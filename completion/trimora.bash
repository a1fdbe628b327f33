# bash completion for trimora and trimora-cut: options, wave files where a file is
# read or written, the split's sources after --split, and nothing where a number or a
# time is due. Installed as completions/trimora and completions/trimora-cut.

# The wave files (any letter case of .wav) and folders starting with $1.
_trimora_wave_files() {
    local IFS=$'\n' path
    compopt -o filenames 2>/dev/null
    for path in $(compgen -f -- "$1"); do
        if [[ -d $path || ${path,,} == *.wav ]]; then
            COMPREPLY+=("$path")
        fi
    done
}

_trimora_cut() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    local cut_options="-c --coeff -o --offset -n --normalise -L --loudness --suggest
        --measure -m --keep-metadata --align --info --json --repair --split -y --yes -q
        --quiet -h --help --version"
    local split_options="--split --snap --dry-run -c --coeff -o --offset -n --normalise
        -L --loudness --album -m --keep-metadata --align -y --yes -q --quiet -h --help"
    local takes_value="-c|--coeff|-o|--offset|-L|--loudness|--snap|--split"
    COMPREPLY=()

    # "--name=value": bash hands over "--name", "=" and the value as three words.
    if [[ $prev == = && COMP_CWORD -ge 2 ]]; then
        prev=${COMP_WORDS[COMP_CWORD - 2]}
    elif [[ $cur == = ]]; then
        cur=""
    fi

    # What the command line says so far: the kind of run and the arguments given.
    local mode=cut positional=0 options_end=0 word i
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if ((options_end)); then
            ((positional++))
            continue
        fi
        case $word in
            --) options_end=1 ;;
            --split | --split=*) mode=split ;;
            --info) [[ $mode == split ]] || mode=info ;;
            --measure) [[ $mode == split ]] || mode=measure ;;
            --json) [[ $mode == split || $mode == measure ]] || mode=info ;;
            --suggest) [[ $mode == split ]] || mode=suggest ;;
            --repair) [[ $mode == split ]] || mode=repair ;;
            =) ;;
            -?*) ;;
            *)
                # A value of the option before it, or a value after "=", is no argument.
                if [[ ${COMP_WORDS[i - 1]} == @($takes_value) || ${COMP_WORDS[i - 1]} == = ]]; then
                    :
                else
                    ((positional++))
                fi
                ;;
        esac
    done

    if ((!options_end)); then
        case $prev in
            --split)
                if [[ $cur == silence* ]]; then
                    # silence[:DB[:MS]]: the numbers are the user's.
                    [[ $cur == silence ]] && COMPREPLY=(silence:) && compopt -o nospace 2>/dev/null
                    return
                fi
                COMPREPLY=($(compgen -W "markers silence:" -- "$cur"))
                [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == silence: ]] &&
                    compopt -o nospace 2>/dev/null
                # A list of times or a cue sheet: any file.
                local IFS=$'\n'
                COMPREPLY+=($(compgen -f -- "$cur"))
                compopt -o filenames 2>/dev/null
                return
                ;;
            -c | --coeff | -o | --offset | -L | --loudness | --snap) return ;; # a number
        esac
        if [[ $cur == -* ]]; then
            local offered=$cut_options
            case $mode in
                split) offered=$split_options ;;
                info) offered="--info --json -h --help" ;;
                suggest) offered="--suggest -q --quiet -h --help" ;;
                measure) offered="--measure --json -q --quiet -h --help" ;;
                repair) offered="--repair -y --yes -q --quiet -h --help" ;;
            esac
            COMPREPLY=($(compgen -W "$offered" -- "$cur"))
            return
        fi
    fi

    # The arguments: which of them is a wave file, and which a time or a name pattern.
    case $mode:$positional in
        cut:0 | cut:1 | suggest:0 | measure:0 | info:0 | repair:0 | repair:1 | split:0) _trimora_wave_files "$cur" ;;
    esac
}

_trimora() {
    local cur=${COMP_WORDS[COMP_CWORD]} i
    COMPREPLY=()
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "-h --help --version" -- "$cur"))
        return
    fi
    # One file: the input to open.
    for ((i = 1; i < COMP_CWORD; i++)); do
        [[ ${COMP_WORDS[i]} == -* ]] || return
    done
    _trimora_wave_files "$cur"
}

complete -F _trimora_cut trimora-cut
complete -F _trimora trimora
