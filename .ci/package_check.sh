#!/usr/bin/env bash
# The Debian package end to end on this machine: build it with cpack from the
# default build tree, run lintian (an error fails), install it with dpkg, run
# the installed programs and the installed man page, remove it and check that
# every file it installed is gone. Needs root (dpkg); a dorvan package that is
# installed already is replaced, and removed at the end.
# Run after `cmake --workflow --preset default` (it configures and builds the
# default preset itself when the build tree is missing).
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/default

if [ "$(id -u)" != 0 ]; then
    echo "package_check: needs root, for dpkg -i and dpkg -r" >&2
    exit 1
fi

# The tools: dpkg-shlibdeps finds the run-time dependencies, lintian checks
# the package, man (with groff) renders the installed page, mandoc lints the
# pages in the test suite.
missing=()
command -v dpkg-shlibdeps >/dev/null || missing+=(dpkg-dev)
command -v lintian >/dev/null || missing+=(lintian)
command -v man >/dev/null || missing+=(man-db)
command -v groff >/dev/null || missing+=(groff-base)
command -v mandoc >/dev/null || missing+=(mandoc)
if [ ${#missing[@]} -gt 0 ]; then
    echo "installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q
    apt-get install -y -q "${missing[@]}" </dev/null
fi

if [ ! -x "$build/bin/dorvan" ] || [ ! -f "$build/CPackConfig.cmake" ]; then
    cmake --preset default
    cmake --build --preset default
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "== package"
(cd "$build" && cpack -G DEB -B "$work") >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$work"/dorvan_*.deb)
dpkg-deb -f "$deb"
version=$(dpkg-deb -f "$deb" Version)

echo "== lintian"
# lintian says that it runs as root on stderr; everything else is shown. An
# error or a warning fails, and so does any hardening tag, even an
# informational one: the programs are built with Debian's hardening flags.
lintian --fail-on error,warning --tag-display-limit 0 --display-info "$deb" \
    2> >(grep -v 'root privileges' >&2) | tee "$work/lintian.log"
if grep -q ' hardening-' "$work/lintian.log"; then
    echo "FAIL: lintian's hardening tags"
    exit 1
fi
echo "lintian: no errors, warnings or hardening tags"

echo "== install"
if dpkg-query -W -f='${Status}\n' dorvan 2>/dev/null | grep ' installed$' >/dev/null; then
    echo "replacing the installed dorvan $(dpkg-query -W -f='${Version}' dorvan)"
fi
dpkg -i "$deb" </dev/null
files=$(dpkg -L dorvan)

failures=0
fail()
{
    echo "FAIL: $*"
    failures=$((failures + 1))
}

installed_version=$(/usr/bin/dorvan --version)
echo "$installed_version"
[ "$installed_version" = "dorvan ${version%-*}" ] || fail "dorvan --version says '$installed_version'"
/usr/bin/pcu-sim --help >"$work/pcu-sim-help.txt" || fail "pcu-sim --help"
grep -q '^usage: pcu-sim' "$work/pcu-sim-help.txt" || fail "pcu-sim --help prints no usage"

# From a directory without screens, the installed console finds its own.
mkdir "$work/empty"
checked=$(cd "$work/empty" && env -u XDG_DATA_HOME HOME="$work/empty" /usr/bin/dorvan --check dash_d.scn) ||
    fail "dorvan --check dash_d.scn from an empty directory"
[[ ${checked%%$'\n'*} == "/usr/share/dorvan/screens/dash_d.scn: "* ]] ||
    fail "the installed screens are not found from an empty directory: ${checked%%$'\n'*}"
[ -f /usr/share/doc/dorvan/examples/config ] || fail "no example settings file"

page=/usr/share/man/man1/dorvan.1.gz
[ -f "$page" ] || fail "$page is not on disk (a dpkg path-exclude for /usr/share/man?)"
MANPAGER=cat MANWIDTH=80 man -l "$page" >"$work/dorvan.txt" 2>"$work/man-errors.txt" || fail "man -l $page"
[ ! -s "$work/man-errors.txt" ] || { cat "$work/man-errors.txt"; fail "man -l $page wrote errors"; }
grep -q 'DORVAN_PORT' "$work/dorvan.txt" && grep -q -- '--simulate' "$work/dorvan.txt" ||
    fail "the rendered page lacks its text"
# `man dorvan` finds the installed pages by name.
[ "$(man -w dorvan)" = "$page" ] || fail "man -w dorvan gives '$(man -w dorvan)'"
[ "$(man -w pcu-sim)" = /usr/share/man/man1/pcu-sim.1.gz ] || fail "man -w pcu-sim"
echo "man -l $page: $(wc -l <"$work/dorvan.txt") lines"

echo "== remove"
dpkg -r dorvan </dev/null
status=$(dpkg-query -W -f='${Status}' dorvan 2>/dev/null || true)
case $status in
"" | "unknown ok not-installed" | "deinstall ok not-installed") ;;
*) fail "dpkg status after removal: $status" ;;
esac
left=0
while IFS= read -r path; do
    # Directories such as /usr/share/man are shared with other packages.
    if [ -e "$path" ] && [ ! -d "$path" ]; then
        echo "left behind: $path"
        left=1
    fi
done <<<"$files"
[ $left = 0 ] || fail "files left after dpkg -r"
[ ! -e /usr/share/doc/dorvan ] || fail "/usr/share/doc/dorvan left after dpkg -r"
[ ! -e /usr/share/dorvan ] || fail "/usr/share/dorvan left after dpkg -r"

if [ $failures -gt 0 ]; then
    echo "package check: $failures failed"
    exit 1
fi
echo "package check: ${deb##*/} built, lintian clean, installed, run and removed"
