#!/usr/bin/env bash
# Every option that a program's usage text names has a paragraph of its own in
# the man page (an option in the tag line of a .TP paragraph), and every
# $VARIABLE it names has one under ENVIRONMENT.
# usage: man_covers_help.sh PAGE PROGRAM [ARG...]   (e.g. dorvan.1 dorvan --help)
set -euo pipefail
. "$(dirname "$0")/help_options.sh"

page=$1
shift
help=$("$@")
[[ -n $help ]] || { echo "no usage text from: $*"; exit 1; }

# The man source as plain words: font changes, \- and the zero-width escapes
# dropped, so "\fB\-\-port\fR" reads "--port".
plain()
{
    sed -E -e 's/\\f(\[[^]]*\]|\(..|.)//g' -e 's/\\-/-/g' -e 's/\\[%&]//g' "$page"
}

# The tag line of every .TP paragraph, with the section it stands in.
tags=$(plain | awk '
    /^\.SH / { section = $0; sub(/^\.SH +/, "", section); gsub(/"/, "", section) }
    tag { print section "\t" $0; tag = 0; next }
    /^\.TP( |$)/ { tag = 1 }')

missing=0
documented_options=$(printf '%s\n' "$tags" | cut -f2- | help_options)
while read -r option; do
    [[ -z $option ]] && continue
    if ! grep -qxF -- "$option" <<<"$documented_options"; then
        echo "$page: option $option of '$*' has no paragraph"
        missing=1
    fi
done < <(help_options <<<"$help")

documented_variables=$(printf '%s\n' "$tags" | awk -F'\t' '$1 == "ENVIRONMENT" { print $2 }' |
    { grep -oE '[A-Z][A-Z0-9_]*' || true; } | sort -u)
while read -r variable; do
    [[ -z $variable ]] && continue
    if ! grep -qxF -- "$variable" <<<"$documented_variables"; then
        echo "$page: variable \$$variable of '$*' is not under ENVIRONMENT"
        missing=1
    fi
done < <(help_variables <<<"$help")

count=$(help_options <<<"$help" | wc -l)
((missing == 0)) && echo "$page: all $count options of '$*' documented"
exit "$missing"
