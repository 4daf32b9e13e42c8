#!/usr/bin/env bash
# The bash completion of dorvan and pcu-sim, driven the way bash drives it
# (COMP_WORDS, COMP_CWORD) over a small fake /dev and a folder of screens.
# usage: completion_test.sh COMPLETION_DIR DORVAN PCU_SIM
set -uo pipefail
. "$(dirname "$0")/help_options.sh"
completion_dir=$(realpath "$1")
dorvan=$(realpath "$2")
pcu_sim=$(realpath "$3")

. "$completion_dir/dorvan.bash"
. "$completion_dir/pcu-sim.bash"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/dev/serial/by-id" "$tmp/scr/sub" "$tmp/logs" "$tmp/empty"
touch "$tmp/dev/ttyS0" "$tmp/dev/ttyUSB0" "$tmp/dev/ttyACM1" "$tmp/dev/tty1" "$tmp/dev/null"
ln -s ../../ttyUSB0 "$tmp/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0"
touch "$tmp/scr/dash_d.scn" "$tmp/scr/dash_e.scn" "$tmp/scr/fault_d.scn" "$tmp/scr/OLD.SCN" \
    "$tmp/scr/notes.txt" "$tmp/logs/drive.csv" "$tmp/logs/drive.svg"
_dorvan_dev_root=$tmp
d=$tmp/dev
s=$tmp/scr

failures=0
cases=0

# check "WORD WORD ... CUR" "EXPECTED ..." [FUNCTION]: the completions of the
# last word, as a sorted list, equal the expected ones. Words are split at
# blanks, and "=" stands alone as bash's word breaks make it.
check()
{
    local line=$1 expected=$2 function=${3:-_dorvan}
    read -r -a COMP_WORDS <<<"$line"
    [[ $line == *' ' ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE=$line
    COMP_POINT=${#line}
    COMPREPLY=()
    "$function" 2>/dev/null
    local got want
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort | tr '\n' ' ')
    want=$(printf '%s\n' $expected | sed '/^$/d' | sort | tr '\n' ' ')
    cases=$((cases + 1))
    if [[ $got != "$want" ]]; then
        printf 'FAIL: %s\n  expected: %s\n  got:      %s\n' "${line//$tmp/\$tmp}" "${want//$tmp/\$tmp}" "${got//$tmp/\$tmp}"
        failures=$((failures + 1))
    fi
}

# one_word "WORD... " CUR EXPECTED: as check, with a current word that holds
# "=" (bash without "=" in its word breaks keeps "--port=/dev/x" whole).
one_word()
{
    local line=$1 cur=$2 expected=$3 function=${4:-_dorvan}
    read -r -a COMP_WORDS <<<"$line"
    COMP_WORDS+=("$cur")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    "$function" 2>/dev/null
    local got want
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort | tr '\n' ' ')
    want=$(printf '%s\n' $expected | sed '/^$/d' | sort | tr '\n' ' ')
    cases=$((cases + 1))
    if [[ $got != "$want" ]]; then
        printf 'FAIL: %s%s\n  expected: %s\n  got:      %s\n' "${line//$tmp/\$tmp}" "${cur//$tmp/\$tmp}" "${want//$tmp/\$tmp}" "${got//$tmp/\$tmp}"
        failures=$((failures + 1))
    fi
}

# Each program is bound to its function, as bash-completion loads it by name.
for binding in "_dorvan dorvan" "_pcu_sim pcu-sim"; do
    cases=$((cases + 1))
    [[ $(complete -p "${binding#* }" 2>/dev/null) == "complete -F ${binding% *} ${binding#* }" ]] ||
        { echo "FAIL: ${binding#* } is not completed by ${binding% *}"; failures=$((failures + 1)); }
done

all_ports="$d/ttyS0 $d/ttyUSB0 $d/ttyACM1 $d/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0"
cd "$tmp/empty" || exit 1

# The port: serial devices and the URL schemes, nothing else of /dev.
check "dorvan --port " "$all_ports socket:// rfc2217://"
check "dorvan -p $d/ttyU" "$d/ttyUSB0"
check "dorvan -p $d/serial/by-id/usb" "$d/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0"
check "dorvan -p rfc" "rfc2217://"
check "dorvan read -p so" "socket://"
check "dorvan --port = " "$all_ports socket:// rfc2217://"
check "dorvan --port = $d/ttyA" "$d/ttyACM1"
one_word "dorvan " "--port=$d/ttyS" "--port=$d/ttyS0"
# A path that is no serial device: a simulator's link, any file.
check "dorvan -p $tmp/logs/dr" "$tmp/logs/drive.csv $tmp/logs/drive.svg"

# Screen files for --check (every word after it) and read --screen.
check "dorvan --check $s/" "$s/dash_d.scn $s/dash_e.scn $s/fault_d.scn $s/OLD.SCN $s/sub"
check "dorvan --check $s/dash_d.scn $s/f" "$s/fault_d.scn"
check "dorvan read --screen $s/da" "$s/dash_d.scn $s/dash_e.scn"
one_word "dorvan read " "--screen=$s/fa" "--screen=$s/fault_d.scn"
check "dorvan plot $tmp/logs/" "$tmp/logs/drive.csv"
check "dorvan -C $tmp/" "$tmp/dev $tmp/scr $tmp/logs $tmp/empty"

# Screens the programs find beyond the current directory: those of
# $XDG_DATA_HOME and those installed beside the program, by name.
f=$tmp/scr/sub
mkdir -p "$f/data/dorvan/screens" "$f/prefix/bin" "$f/prefix/share/dorvan/screens"
touch "$f/data/dorvan/screens/dash_x.scn" "$f/data/dorvan/screens/bench.scn" \
    "$f/prefix/share/dorvan/screens/dash_d.scn" "$f/prefix/share/dorvan/screens/fault_d.scn"
printf '#!/bin/sh\n' >"$f/prefix/bin/dorvan"
chmod +x "$f/prefix/bin/dorvan"
ln -s "$f/prefix/bin/dorvan" "$f/dorvan-link"
saved_path=$PATH saved_home=${HOME-}
XDG_DATA_HOME=$f/data
PATH=$f/prefix/bin:$PATH
check "dorvan read --screen " "bench.scn dash_d.scn dash_x.scn fault_d.scn"
check "dorvan read --screen = f" "fault_d.scn"
check "dorvan --check b" "bench.scn"
check "dorvan --check $s/da" "$s/dash_d.scn $s/dash_e.scn"
check "dorvan " "read plot d x"
check "dorvan -C $s " "d e x"
# The program by a link: its installed screens are those beside the file
# the link leads to, as the program finds its own.
check "$f/dorvan-link --check fa" "fault_d.scn"
# Without XDG_DATA_HOME, ~/.local/share.
mkdir -p "$f/home/.local/share"
ln -s "$f/data/dorvan" "$f/home/.local/share/dorvan"
HOME=$f/home XDG_DATA_HOME=
check "dorvan --check b" "bench.scn"
PATH=$saved_path HOME=$saved_home
unset XDG_DATA_HOME

# Commands only as the first word; revision letters from the dashboards.
check "dorvan " "read plot"
check "dorvan r" "read"
check "dorvan -C $s " "d e"
check "dorvan -C $s --simulate e" "e"
check "dorvan e --s" "--simulate"
check "dorvan read --s" "--screen --simulate"
check "dorvan plot -" "-o --output --from --to -h --help"
check "dorvan read H,0100,A,0 " ""
check "dorvan --rx-timeout " ""
check "dorvan --l" "--list --log"
check "dorvan read --count" "--count --count-ns"
check "dorvan plot --o" "--output"
# A window's ends are times, typed by hand.
check "dorvan plot $tmp/logs/drive.csv --from " ""
# --log takes a directory, --trace and plot's -o any file.
check "dorvan --log $tmp/" "$tmp/dev $tmp/scr $tmp/logs $tmp/empty"
check "dorvan --trace $tmp/logs/dr" "$tmp/logs/drive.csv $tmp/logs/drive.svg"
check "dorvan plot $tmp/logs/drive.csv -o $tmp/logs/dr" "$tmp/logs/drive.csv $tmp/logs/drive.svg"
# After "--" no word is an option.
check "dorvan -- -" ""
check "dorvan read -- -" ""

# Profiles from the settings file, for the console and for read.
mkdir -p "$tmp/conf/dorvan"
printf '# benches\nport = /dev/ttyS0\n[bench3]\nrevision = e\n  [ bench4 ]\n[road] # the car\n' \
    >"$tmp/conf/dorvan/config"
XDG_CONFIG_HOME=$tmp/conf
check "dorvan --profile " "bench3 bench4 road"
check "dorvan read --profile b" "bench3 bench4"
check "dorvan --profile = " "bench3 bench4 road"
XDG_CONFIG_HOME=$tmp/empty
check "dorvan --profile " ""

# pcu-sim.
check "pcu-sim --no-" "--no-echo --no-reply --no-ok" _pcu_sim
check "pcu-sim --values $tmp/scr/no" "$tmp/scr/notes.txt" _pcu_sim
check "pcu-sim --slow " "" _pcu_sim
one_word "pcu-sim " "--stats=$tmp/logs/drive.s" "--stats=$tmp/logs/drive.svg" _pcu_sim

# Every option that the programs' usage names is offered (the console's, or
# those of a command).
offered()
{
    local line
    for line in "dorvan -" "dorvan read -" "dorvan plot -"; do
        read -r -a COMP_WORDS <<<"$line"
        COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
        COMPREPLY=()
        _dorvan 2>/dev/null
        printf '%s\n' "${COMPREPLY[@]}"
    done
}
dorvan_offered=$(offered | sort -u)
while read -r option; do
    cases=$((cases + 1))
    grep -qxF -- "$option" <<<"$dorvan_offered" ||
        { echo "FAIL: dorvan option $option is not completed"; failures=$((failures + 1)); }
done < <("$dorvan" --help | help_options)
COMP_WORDS=(pcu-sim -)
COMP_CWORD=1
_pcu_sim
sim_offered=$(printf '%s\n' "${COMPREPLY[@]}")
while read -r option; do
    cases=$((cases + 1))
    grep -qxF -- "$option" <<<"$sim_offered" ||
        { echo "FAIL: pcu-sim option $option is not completed"; failures=$((failures + 1)); }
done < <("$pcu_sim" --help | help_options)

echo "$((cases - failures)) passed, $failures failed"
((failures == 0))
