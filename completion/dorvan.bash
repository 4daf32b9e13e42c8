# bash completion for dorvan                                -*- shell-script -*-
#
# Options of the console, of read, verify and plot; serial devices and the network
# URL forms for --port; directories for -C and --log; any file for --trace
# and plot's -o; screen files (*.scn) for --check and --screen, those of the
# programs' search directories too, by name; value logs (*.csv) for plot;
# the commands read, verify and plot as the first word; revision letters from the
# dash_<letter>.scn files of the -C directory and the search directories;
# the profiles of the settings file for --profile. After "--"
# no option is offered: every word there is an operand.

# The serial devices of this machine whose names start with $1.
# _dorvan_dev_root, normally unset, puts a small fake /dev under a test's tree.
_dorvan_serial_ports()
{
    local cur=$1 dev
    for dev in "${_dorvan_dev_root-}"/dev/ttyS* "${_dorvan_dev_root-}"/dev/ttyUSB* \
        "${_dorvan_dev_root-}"/dev/ttyACM* "${_dorvan_dev_root-}"/dev/serial/by-id/*; do
        [[ -e $dev && $dev == "$cur"* ]] && printf '%s\n' "$dev"
    done
}

# A port: a serial device, a URL scheme, else any file (a simulator's link).
_dorvan_complete_port()
{
    local cur=$1 scheme
    local -a found
    mapfile -t found < <(_dorvan_serial_ports "$cur")
    for scheme in socket:// rfc2217://; do
        [[ $scheme == "$cur"* ]] && found+=("$scheme")
    done
    if ((${#found[@]} == 0)); then
        compopt -o filenames 2>/dev/null
        mapfile -t found < <(compgen -f -- "$cur")
    fi
    COMPREPLY+=("${found[@]}")
    # A scheme alone is not a whole port: no blank after it.
    if ((${#COMPREPLY[@]} == 1)) && [[ ${COMPREPLY[0]} == *:// ]]; then
        compopt -o nospace 2>/dev/null
    fi
}

# Files whose names end in one of the given extensions, and directories.
_dorvan_complete_files()
{
    local cur=$1 ext
    shift
    compopt -o filenames 2>/dev/null
    local -a found
    mapfile -t found < <(compgen -d -- "$cur")
    COMPREPLY+=("${found[@]}")
    for ext in "$@"; do
        mapfile -t found < <(compgen -f -X "!*.$ext" -- "$cur")
        COMPREPLY+=("${found[@]}")
    done
}

# The directories where the programs look for a screen file that is not in
# the current directory, in their order: $XDG_DATA_HOME/dorvan/screens (else
# ~/.local/share/dorvan/screens), then the installed screens beside the
# program $1 (bin/dorvan -> share/dorvan/screens, links resolved as the
# program resolves its own path).
_dorvan_screen_dirs()
{
    local data=${XDG_DATA_HOME-} program
    [[ $data == /* ]] || { [[ ${HOME-} == /* ]] && data=$HOME/.local/share; }
    [[ $data == /* ]] && printf '%s\n' "$data/dorvan/screens"
    program=$(type -P -- "$1" 2>/dev/null) && program=$(realpath -- "$program" 2>/dev/null) &&
        printf '%s\n' "${program%/*}/../share/dorvan/screens"
}

# The screen files of the search directories whose names start with $1, by
# name alone, as they are given to the programs; only for a name without a
# '/', which is all the programs search for.
_dorvan_searched_screens()
{
    local cur=$1 dir file
    [[ $cur == */* ]] && return 0
    while IFS= read -r dir; do
        for file in "$dir"/*.scn "$dir"/*.SCN; do
            [[ -f $file ]] || continue
            file=${file##*/}
            [[ $file == "$cur"* ]] && printf '%s\n' "$file"
        done
    done < <(_dorvan_screen_dirs "${COMP_WORDS[0]}")
}

# Screen files: those of the current directory (or a path), and those the
# programs find in their search directories.
_dorvan_complete_screens()
{
    local cur=$1
    _dorvan_complete_files "$cur" scn SCN
    local -a found
    mapfile -t found < <(_dorvan_searched_screens "$cur" | sort -u)
    COMPREPLY+=("${found[@]}")
}

# The revision letters that have a dashboard in directory $2 or in the
# search directories, each once.
_dorvan_revisions()
{
    local cur=$1 dir file letter
    local -a dirs=("$2")
    mapfile -t -O 1 dirs < <(_dorvan_screen_dirs "${COMP_WORDS[0]}")
    for dir in "${dirs[@]}"; do
        for file in "$dir"/dash_?.scn; do
            [[ -e $file ]] || continue
            letter=${file##*/dash_}
            letter=${letter%.scn}
            [[ $letter == "$cur"* ]] && printf '%s\n' "$letter"
        done
    done | sort -u
}

# The [NAME] profiles of the settings file that start with $1.
_dorvan_profiles()
{
    local cur=$1 config=${XDG_CONFIG_HOME-}
    [[ $config == /* ]] || config=${HOME-}/.config
    local line name
    [[ -f $config/dorvan/config ]] || return 0
    while IFS= read -r line; do
        [[ $line =~ ^[[:blank:]]*\[[[:blank:]]*([A-Za-z0-9_.-]+)[[:blank:]]*\] ]] || continue
        name=${BASH_REMATCH[1]}
        [[ $name == "$cur"* ]] && printf '%s\n' "$name"
    done <"$config/dorvan/config"
}

# The value of option $1, from its start $2; false when $1 takes no value.
_dorvan_option_value()
{
    local cur=$2
    case $1 in
    -p | --port)
        _dorvan_complete_port "$cur"
        ;;
    -C | --log)
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -d -- "$cur")
        ;;
    --trace | -o | --output | --publish-ca | --publish-password-file | --junit)
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
        ;;
    --screen | --check)
        _dorvan_complete_screens "$cur"
        ;;
    --limits)
        _dorvan_complete_files "$cur" limits
        ;;
    --profile)
        mapfile -t COMPREPLY < <(_dorvan_profiles "$cur" | sort -u)
        ;;
    --count-ns | --rx-timeout | --exchange-timeout | --every | --count | --from | --to | --publish | --publish-every | --sweeps | --settle | --tap-version) ;;
    *) return 1 ;;
    esac
    return 0
}

_dorvan()
{
    local cword=$COMP_CWORD
    local cur=${COMP_WORDS[cword]} prev= prefix=
    ((cword > 0)) && prev=${COMP_WORDS[cword - 1]}
    # "--opt=value": bash splits at "=" when it is a word break, else one word.
    if [[ $cur == = && $prev == --* ]]; then
        cur=
    elif [[ $prev == = ]] && ((cword > 1)) && [[ ${COMP_WORDS[cword - 2]} == --* ]]; then
        prev=${COMP_WORDS[cword - 2]}
    elif [[ $cur == --*=* ]]; then
        prev=${cur%%=*}
        cur=${cur#*=}
        prefix=$prev=
    fi
    COMPREPLY=()

    local command=
    [[ ${COMP_WORDS[1]-} == read || ${COMP_WORDS[1]-} == verify || ${COMP_WORDS[1]-} == plot ]] && ((cword > 1)) &&
        command=${COMP_WORDS[1]}

    # After "--" every word is an operand, never an option or its value.
    local i ended=0
    for ((i = 1; i < cword; i++)); do
        [[ ${COMP_WORDS[i]} == -- ]] && ended=1 && break
    done

    if ((ended == 0)) && _dorvan_option_value "$prev" "$cur"; then
        [[ -n $prefix ]] && COMPREPLY=("${COMPREPLY[@]/#/$prefix}")
        return 0
    fi
    [[ -n $prefix ]] && return 0  # "--opt=" of an option without a value

    local -a options
    case $command in
    read) options=(-p --port --simulate --count-ns --rx-timeout --exchange-timeout --screen --json --coalesce --every --count -C --profile
        --log --trace --limits --publish --publish-ca --publish-password-file --publish-every -h --help) ;;
    verify) options=(-p --port --simulate --count-ns --rx-timeout --exchange-timeout --coalesce --screen --limits --sweeps --settle
        --self-test --tap --tap-version --junit -C --profile --log --trace --publish --publish-ca --publish-password-file --publish-every -h --help) ;;
    plot) options=(-o --output --from --to --limits -h --help) ;;
    *) options=(-p --port --simulate -C --count-ns --rx-timeout --exchange-timeout --log --trace --limits --check --list --coalesce --profile
        --publish --publish-ca --publish-password-file --publish-every -h --help -V --version) ;;
    esac
    if ((ended == 0)) && [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "${options[*]}" -- "$cur")
        return 0
    fi

    case $command in
    read | verify) return 0 ;;  # items are written by hand: H,0100,A,0
    plot)
        _dorvan_complete_files "$cur" csv
        return 0
        ;;
    esac

    # The console: after --check every word is a screen file; otherwise the
    # first word may be a command and a word that is no option's value a
    # revision letter.
    local word dir=.
    for ((i = 1; i < cword; i++)); do
        word=${COMP_WORDS[i]}
        if [[ $word == --check || $word == --check=* ]]; then
            _dorvan_complete_screens "$cur"
            return 0
        fi
        [[ $word == -C ]] && ((i + 1 < cword)) && dir=${COMP_WORDS[i + 1]}
    done
    ((cword == 1)) && mapfile -t COMPREPLY < <(compgen -W "read verify plot" -- "$cur")
    local -a letters
    mapfile -t letters < <(_dorvan_revisions "$cur" "$dir")
    COMPREPLY+=("${letters[@]}")
    return 0
}
complete -F _dorvan dorvan
