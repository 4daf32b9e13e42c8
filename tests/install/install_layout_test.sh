#!/usr/bin/env bash
# `cmake --install` into a scratch prefix lays out exactly the programs, the
# compressed man pages naming that prefix's paths, the shipped screens, the
# documents (a README whose links all lead to files installed beside it, an
# example settings file) and the bash completion; the installed programs run
# and, from an empty directory, find the installed screens (the console in
# tmux too), also when installed staged under DESTDIR; --strip strips.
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
    share/doc/dorvan/examples/config
    share/doc/dorvan/pcu-sim-memory-map.md
    share/man/man1/dorvan.1.gz
    share/man/man1/pcu-sim.1.gz
)
for screen in "$source"/screens/*.scn "$source"/screens/*.limits; do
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
"$prefix/bin/pcu-sim" --help | grep '^usage: pcu-sim' >/dev/null || fail "installed pcu-sim --help"
for program in dorvan pcu-sim; do
    [[ -x $prefix/bin/$program ]] || fail "bin/$program is not executable"
done

# Files installed as they are in the source.
same()
{
    cmp -s "$1" "$2" || fail "$2 differs from ${1#"$source"/}"
}
same "$source/doc/config.example" "$prefix/share/doc/dorvan/examples/config"
same "$source/src/sim/README.md" "$prefix/share/doc/dorvan/pcu-sim-memory-map.md"
same "$source/completion/dorvan.bash" "$prefix/share/bash-completion/completions/dorvan"
same "$source/completion/pcu-sim.bash" "$prefix/share/bash-completion/completions/pcu-sim"
for screen in "$source"/screens/*.scn "$source"/screens/*.limits; do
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
gzip -dc "$prefix/share/man/man1/dorvan.1.gz" | grep -F "$prefix/share/dorvan/screens" >/dev/null ||
    fail "dorvan.1 does not name $prefix/share/dorvan/screens"

# The installed README: the source's text, with every link that is not
# within the page or to the web leading to a file installed beside it.
doc=$prefix/share/doc/dorvan
[[ $(wc -l <"$doc/README.md") == $(wc -l <"$source/README.md") ]] || fail "README.md lost or gained lines"
grep -q '^## Where the rest is documented' "$doc/README.md" || fail "README.md lacks its sections"
links=$(grep -oE '\]\([^)]*\)' "$doc/README.md" | sed -E 's/^\]\(//; s/\)$//; s/#.*$//' | grep -vE '^$|^[A-Za-z][A-Za-z0-9+.-]*:' || true)
while IFS= read -r target; do
    [[ -z $target ]] && continue
    [[ -e $doc/$target ]] || fail "the installed README links to $target, which is not installed"
done <<<"$links"
grep -qF '(pcu-sim-memory-map.md)' "$doc/README.md" || fail "the README does not link the memory map as installed"

# From an empty directory, with no screens of the user's, the installed
# programs find the installed screens; a user's screen comes before them; a
# name with a '/' is only its path.
home=$tmp/home
mkdir -p "$tmp/empty" "$home"
# The first line of what a program prints there (all of it is read).
in_empty()
{
    local out
    out=$(cd "$tmp/empty" && env -u XDG_DATA_HOME -u XDG_CONFIG_HOME -u DORVAN_PORT HOME="$home" "$@") || return
    printf '%s\n' "${out%%$'\n'*}"
}
first=$(in_empty "$prefix/bin/dorvan" --check dash_d.scn)
[[ $first == "$prefix/share/dorvan/screens/dash_d.scn: "*" fields, "* ]] ||
    fail "dorvan --check dash_d.scn from an empty directory: $first"
# Judged by the installed fault_e.limits beside it (a fault the simulator
# shows is status 4): the line ends in its verdict.
status=0
read_line=$(cd "$tmp/empty" && env -u XDG_DATA_HOME -u XDG_CONFIG_HOME -u DORVAN_PORT HOME="$home" \
    "$prefix/bin/dorvan" read --simulate --count-ns 0 --screen fault_e.scn) || status=$?
[[ $status == 0 || $status == 4 ]] || fail "dorvan read --screen fault_e.scn: status $status"
read_line=${read_line%%$'\n'*}
[[ $read_line == *$'\t'ok ]] || fail "the installed fault_e.limits did not judge: $read_line"
[[ $read_line == X,0000,F,0$'\t'* ]] || fail "dorvan read --screen fault_e.scn from an empty directory: $read_line"
in_empty "$prefix/bin/dorvan" --check ./dash_d.scn >/dev/null 2>&1 && fail "./dash_d.scn was looked for elsewhere"
mkdir -p "$home/.local/share/dorvan/screens"
printf ' Mine [H,0100,A,0]\n####\n' >"$home/.local/share/dorvan/screens/dash_d.scn"
first=$(in_empty "$prefix/bin/dorvan" --check dash_d.scn)
[[ $first == "$home/.local/share/dorvan/screens/dash_d.scn: 1 fields, "* ]] ||
    fail "the user's dash_d.scn does not come first: $first"
rm -r "$home/.local"

# The console itself, in tmux: the dashboard of the installed screens.
if command -v tmux >/dev/null; then
    socket=dorvan-install-$$
    trap 'tmux -L "$socket" kill-server 2>/dev/null || true; rm -rf "$tmp"' EXIT
    # Waits at most 15 s for the pane to show $1.
    pane_shows()
    {
        local deadline=$((SECONDS + 15))
        while ((SECONDS < deadline)); do
            tmux -L "$socket" capture-pane -p -t console 2>/dev/null | grep -F -- "$1" >/dev/null && return 0
            sleep 0.1
        done
        return 1
    }
    tmux -L "$socket" -f /dev/null new-session -d -s console -x 80 -y 25 -c "$tmp/empty" \
        "env -u XDG_DATA_HOME -u XDG_CONFIG_HOME -u DORVAN_PORT HOME='$home' '$prefix/bin/dorvan' --simulate --count-ns 0; sleep 30"
    if pane_shows "Press [ENTER] to continue."; then
        tmux -L "$socket" send-keys -t console Enter
        pane_shows "PCU DASHBOARD" || fail "the installed console does not show the installed dashboard"
        tmux -L "$socket" send-keys -t console x
        pane_shows "Exiting DORVAN diagnostic program..." || fail "the installed console did not exit"
    else
        fail "the installed console did not start: $(tmux -L "$socket" capture-pane -p -t console)"
    fi
    tmux -L "$socket" kill-server 2>/dev/null || true
else
    echo "tmux missing: the console run from the installed tree skipped"
fi

# Staged under DESTDIR for the prefix it will have: found all the same.
DESTDIR=$tmp/stage "$cmake" --install "$build" --prefix /opt/dorvan --strip >"$tmp/stage.log"
staged=$tmp/stage/opt/dorvan
first=$(in_empty "$staged/bin/dorvan" --check dash_d.scn)
[[ $first == "$staged/share/dorvan/screens/dash_d.scn: "* ]] || fail "the staged dorvan --check: $first"
# --strip: no symbol table left in the programs.
if command -v readelf >/dev/null; then
    for program in dorvan pcu-sim; do
        readelf -S "$staged/bin/$program" | grep '\.symtab' >/dev/null && fail "--strip left the symbols of $program"
        readelf -S "$prefix/bin/$program" | grep '\.symtab' >/dev/null || fail "a plain install stripped $program"
    done
fi

# Directories and files readable by all, whatever the umask.
bad_modes=$(find "$prefix" \( -type d ! -perm 0755 \) -o \( -type f ! -perm 0644 ! -perm 0755 \))
[[ -z $bad_modes ]] || fail "modes other than 0755 and 0644: $bad_modes"

((failures == 0)) && echo "installed layout as expected in $prefix (${#expected[@]} files)"
exit $((failures > 0))
