#!/usr/bin/env bash
# `cpack -G DEB` makes a package with the version, the run-time dependencies
# found from the binaries, the layout under /usr owned by root, the man pages
# naming the /usr paths, and no lintian error. Exit status 77 (skipped) when
# dpkg-dev is missing; lintian runs where it is installed.
# A build with the hardening flags (not the sanitizers') has none of
# lintian's hardening tags.
# usage: deb_package_test.sh CPACK BUILD_DIR VERSION hardened|unhardened
set -uo pipefail
cpack=$1
build=$2
version=$3
hardening=${4:-hardened}

for tool in dpkg-deb dpkg-shlibdeps; do
    command -v "$tool" >/dev/null || { echo "$tool missing (package dpkg-dev): skipped"; exit 77; }
done

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
(cd "$build" && "$cpack" -G DEB -B "$tmp" >"$tmp/cpack.log" 2>&1) ||
    { cat "$tmp/cpack.log"; echo "FAIL: cpack"; exit 1; }
debs=("$tmp"/dorvan_*.deb)
((${#debs[@]} == 1)) && [[ -f ${debs[0]} ]] || { ls "$tmp"; echo "FAIL: no single dorvan_*.deb"; exit 1; }
deb=${debs[0]}

failures=0
fail()
{
    echo "FAIL: $*"
    failures=$((failures + 1))
}
field()
{
    dpkg-deb -f "$deb" "$1"
}

[[ $(field Package) == dorvan ]] || fail "Package: $(field Package)"
[[ $(field Version) == "$version"-* ]] || fail "Version $(field Version) is not $version-<release>"
[[ $deb == */dorvan_"$(field Version)"_"$(field Architecture)".deb ]] || fail "file name ${deb##*/}"
[[ $(field Section) == electronics ]] || fail "Section: $(field Section)"
[[ -n $(field Maintainer) ]] || fail "no Maintainer"
[[ $(field Description) == "diagnostic console for the PCU"* ]] || fail "Description: $(field Description | head -1)"
# The binaries link the C library, the C++ library, ncurses and libmosquitto
# (--publish): dpkg-shlibdeps must have found each, with a version.
depends=$(field Depends)
for library in libc6 libstdc++6 libncursesw6 libmosquitto1; do
    [[ ", $depends" == *", $library (>= "* ]] || fail "Depends lacks $library: $depends"
done
# dorvan plot runs gnuplot, the completions need bash-completion: recommended,
# as the console itself works without them.
for recommended in gnuplot bash-completion; do
    [[ ", $(field Recommends)," == *[\ \|]"$recommended"[,\ ]* ]] ||
        fail "Recommends lacks $recommended: $(field Recommends)"
done

listing=$(dpkg-deb -c "$deb")
for path in ./usr/bin/dorvan ./usr/bin/pcu-sim ./usr/share/man/man1/dorvan.1.gz ./usr/share/man/man1/pcu-sim.1.gz \
    ./usr/share/dorvan/screens/dash_d.scn ./usr/share/doc/dorvan/copyright ./usr/share/doc/dorvan/changelog.Debian.gz \
    ./usr/share/doc/dorvan/README.md ./usr/share/doc/dorvan/pcu-sim-memory-map.md ./usr/share/doc/dorvan/examples/config \
    ./usr/share/bash-completion/completions/dorvan ./usr/share/bash-completion/completions/pcu-sim; do
    awk '{ print $6 }' <<<"$listing" | grep -xF "$path" >/dev/null || fail "package lacks $path"
done
not_root=$(awk '$2 != "root/root"' <<<"$listing")
[[ -z $not_root ]] || fail "entries not owned by root: $not_root"
awk '$6 ~ /^\.\/usr\/bin\/./ && $1 != "-rwxr-xr-x" { print }' <<<"$listing" | grep . && fail "program modes"
awk '$6 !~ /^\.\/usr\/bin\// && $1 ~ /^-/ && $1 != "-rw-r--r--" { print }' <<<"$listing" | grep . && fail "file modes"
awk '$1 ~ /^d/ && $1 != "drwxr-xr-x" { print }' <<<"$listing" | grep . && fail "directory modes"

# Unpacked: stripped programs that run, man pages for /usr, the changelog
# of this version.
dpkg-deb -x "$deb" "$tmp/root"
[[ $("$tmp/root/usr/bin/dorvan" --version) == "dorvan $version" ]] || fail "packaged dorvan --version"
if command -v file >/dev/null; then
    file "$tmp/root/usr/bin/dorvan" | grep ', stripped' >/dev/null || fail "dorvan is not stripped"
fi
gzip -dc "$tmp/root/usr/share/man/man1/dorvan.1.gz" | grep '^\.I /usr/share/dorvan/screens$' >/dev/null ||
    fail "dorvan.1 in the package does not name /usr/share/dorvan/screens"
gzip -dc "$tmp/root/usr/share/doc/dorvan/changelog.Debian.gz" | head -1 |
    grep -qF "dorvan ($(field Version)) " || fail "changelog.Debian.gz does not start with this version"

if command -v lintian >/dev/null; then
    # lintian's own temporary files (mldbm-elf-*) go with the test's.
    TMPDIR="$tmp" lintian --tag-display-limit 0 --display-info "$deb" >"$tmp/lintian.log" 2>&1
    cat "$tmp/lintian.log"
    grep -q '^[EW]: ' "$tmp/lintian.log" && fail "lintian errors or warnings"
    if [[ $hardening == hardened ]] && grep -q ' hardening-' "$tmp/lintian.log"; then
        fail "lintian hardening tags: built without the hardening flags"
    fi
else
    echo "lintian not installed: its check skipped"
fi

((failures == 0)) && echo "package ${deb##*/} as expected"
exit $((failures > 0))
