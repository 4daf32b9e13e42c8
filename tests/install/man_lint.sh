#!/usr/bin/env bash
# The man pages render without a warning: mandoc's lint (warnings and worse)
# and groff through man-db, the check lintian makes, each where it is
# installed. Exit status 77 (skipped) when neither is.
# usage: man_lint.sh PAGE...
set -uo pipefail
ran=0
failed=0

if command -v mandoc >/dev/null; then
    ran=1
    out=$(mandoc -T lint -W warning "$@" 2>&1)
    if [[ -n $out ]]; then
        printf 'mandoc -T lint:\n%s\n' "$out"
        failed=1
    fi
fi

if command -v man >/dev/null && command -v groff >/dev/null; then
    ran=1
    for page in "$@"; do
        # groff's own warnings go to stderr; the page itself is not wanted.
        out=$(LC_ALL=C.UTF-8 MANWIDTH=80 \
            man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
        if [[ -n $out ]]; then
            printf 'man --warnings -l %s:\n%s\n' "$page" "$out"
            failed=1
        fi
    done
fi

if ((ran == 0)); then
    echo "neither mandoc nor man with groff is installed: lint skipped"
    exit 77
fi
((failed == 0)) && echo "lint clean: $*"
exit "$failed"
