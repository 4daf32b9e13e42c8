# bash completion for pcu-sim                               -*- shell-script -*-
#
# Options, and file names for the options that take a file.

_pcu_sim()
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

    case $prev in
    --link | --values | --stats | --replay)
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
        [[ -n $prefix ]] && COMPREPLY=("${COMPREPLY[@]/#/$prefix}")
        return 0
        ;;
    --set | --slow | --drop-after | --back-after | --speed | --after-prompt)
        return 0
        ;;
    esac
    [[ -n $prefix ]] && return 0

    local options="--link --set --values --paced --stats --replay --once --speed
        --no-echo --no-reply --silent --slow --garbage --nul --long-replies
        --upper-case --no-ok --fword-breaks --crlf-flood --after-prompt
        --drop-after --back-after -h --help"
    mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
    return 0
}
complete -F _pcu_sim pcu-sim
