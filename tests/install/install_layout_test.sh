#!/usr/bin/env bash
# `cmake --install` into a scratch prefix lays out exactly the programs, the
# compressed man pages naming that prefix's paths, the shipped screens, the
# documents and the bash completion; the installed programs run.
# usage: install_layout_test.sh CMAKE BUILD_DIR SOURCE_DIR VERSION
set -euo pipefail
cmake=$1
build=$2
source=$3
version=$4

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/usr
"$cmake" --install "$build" --prefix "$prefix" >"$tmp/install.log"

failures=0
fail()
{
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# Exactly these files, nothing else (the Debian changelog is the package's).
expected=(
    bin/dorvan
    bin/pcu-sim
    share/bash-completion/completions/dorvan
    share/bash-completion/completions/pcu-sim
    share/doc/dorvan/README.md
    share/doc/dorvan/copyright
    share/doc/dorvan/pcu-sim-memory-map.md
    share/man/man1/dorvan.1.gz
    share/man/man1/pcu-sim.1.gz
)
for screen in "$source"/screens/*.scn; do
    expected+=("share/dorvan/screens/${screen##*/}")
done
want=$(printf '%s\n' "${expected[@]}" | sort)
got=$(cd "$prefix" && find . -type f -o -type l | sed 's,^\./,,' | sort)
if [[ $got != "$want" ]]; then
    fail "installed files differ from the layout:"
    diff <(echo "$want") <(echo "$got") || true
fi

# The programs run from the prefix.
[[ $("$prefix/bin/dorvan" --version) == "dorvan $version" ]] || fail "installed dorvan --version"
"$prefix/bin/pcu-sim" --help | grep -q '^usage: pcu-sim' || fail "installed pcu-sim --help"
for program in dorvan pcu-sim; do
    [[ -x $prefix/bin/$program ]] || fail "bin/$program is not executable"
done

# Files installed as they are in the source.
same()
{
    cmp -s "$1" "$2" || fail "$2 differs from ${1#"$source"/}"
}
same "$source/README.md" "$prefix/share/doc/dorvan/README.md"
same "$source/src/sim/README.md" "$prefix/share/doc/dorvan/pcu-sim-memory-map.md"
same "$source/completion/dorvan.bash" "$prefix/share/bash-completion/completions/dorvan"
same "$source/completion/pcu-sim.bash" "$prefix/share/bash-completion/completions/pcu-sim"
for screen in "$source"/screens/*.scn; do
    same "$screen" "$prefix/share/dorvan/screens/${screen##*/}"
done

# Man pages: gzip without name or time stamp, the version and this prefix's
# paths filled in, nothing left to fill.
for page in dorvan pcu-sim; do
    gz=$prefix/share/man/man1/$page.1.gz
    gzip -t "$gz" || fail "$gz is not gzip"
    # Bytes 4 to 8 of a gzip header: flags and time stamp, all zero for -n.
    [[ $(od -An -tx1 -j3 -N5 "$gz" | tr -d ' \n') == 0000000000 ]] || fail "$gz keeps a name or time stamp"
    text=$(gzip -dc "$gz")
    grep -q "^\.TH .* \"dorvan $version\"" <<<"$text" || fail "$page.1 does not carry version $version"
    grep -q "@[A-Z_]*@" <<<"$text" && fail "$page.1 has an unfilled @VARIABLE@"
    grep -qF "$prefix/share/doc/dorvan" <<<"$text" || fail "$page.1 does not name $prefix/share/doc/dorvan"
done
gzip -dc "$prefix/share/man/man1/dorvan.1.gz" | grep -qF "$prefix/share/dorvan/screens" ||
    fail "dorvan.1 does not name $prefix/share/dorvan/screens"

# Directories and files readable by all, whatever the umask.
bad_modes=$(find "$prefix" \( -type d ! -perm 0755 \) -o \( -type f ! -perm 0644 ! -perm 0755 \))
[[ -z $bad_modes ]] || fail "modes other than 0755 and 0644: $bad_modes"

((failures == 0)) && echo "installed layout as expected in $prefix (${#expected[@]} files)"
exit $((failures > 0))
