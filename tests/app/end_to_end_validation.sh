#!/usr/bin/env bash
# kestrel -C -V without a display, in a fresh working folder, on the full
# catalogue: exit code 0, the verdicts on standard output, and a validation
# results file of exactly one block (run line, system line, a verdict that
# passes for each of the 93 shipped registrations and of any drop-in module's,
# empty line) with CRLF line ends. No settings file is written.
#
# With "silent-display" as the second argument, DISPLAY names a display that
# no server answers (a stale ssh DISPLAY): the run must take the console,
# saying why, and a start that needs the window must end with exit code 1
# and name the display, for X11 and for Wayland alike. That the console takes
# over needs no whole catalogue: this run validates the five RTL
# registrations.
set -uo pipefail
kestrel=$1
mode=${2:-no-display}
work=$(mktemp -d /tmp/kestrel-e2e-XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"

fail() { echo "end-to-end: $*" >&2; exit 1; }

display_env=(-u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u KESTREL_CANDIDATES)
least_verdicts=93
if [ "$mode" = silent-display ]; then
  # A display number with no server: no socket and no lock file.
  n=97
  while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
  display_env=(-u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=":$n" 'KESTREL_CANDIDATES=Trim_RTL_*')
  least_verdicts=5

  for silent in "DISPLAY=:$n" "WAYLAND_DISPLAY=no-compositor"; do
    name=${silent%%=*}
    value=${silent#*=}
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u KESTREL_CANDIDATES XDG_RUNTIME_DIR="$work" XDG_CONFIG_HOME="$work/config" \
      "$silent" "$kestrel" -C >stdout.txt 2>stderr.txt
    code=$?
    [ "$code" -eq 1 ] || { cat stderr.txt >&2; fail "$silent without -V or -B: exit code $code, expected 1"; }
    grep -qF "cannot open the window: no display answers at $name=\"$value\"." stderr.txt ||
      fail "$silent without -V or -B: the message does not name the display: $(cat stderr.txt)"
  done
fi

env "${display_env[@]}" XDG_CONFIG_HOME="$work/config" "$kestrel" -C -V >stdout.txt 2>stderr.txt
code=$?
[ "$code" -eq 0 ] || { cat stderr.txt >&2; fail "exit code $code"; }
if [ "$mode" = silent-display ]; then
  grep -qF "no display answers at DISPLAY=\":$n\"; running on the console." stderr.txt ||
    fail "standard error does not say why the console runs: $(cat stderr.txt)"
fi

shopt -s nullglob
files=(Trim_*_Validation_*.txt)
[ ${#files[@]} -eq 1 ] || fail "expected one validation results file, found: ${files[*]:-none}"
file=${files[0]}
benchmark=(Trim_*_Benchmark_*.txt)
[ ${#benchmark[@]} -eq 0 ] || fail "a benchmark results file was written: ${benchmark[*]}"
[ ! -e "$work/config" ] || fail "an automated run wrote settings"

lines=$(wc -l <"$file")
verdicts=$((lines - 3))
[ "$verdicts" -ge "$least_verdicts" ] ||
  fail "$file has $lines lines, expected $((least_verdicts + 3)) or more (2 header lines, $least_verdicts verdicts or more, 1 empty)"
crlf=$(grep -c $'\r$' "$file")
[ "$crlf" -eq "$lines" ] || fail "only $crlf of $lines lines end with CR LF"
tr -d '\r' <"$file" >plain.txt

sed -n 1p plain.txt | grep -Eq '^\[.+ .+\] Running "kestrel" validation version [0-9]+\.[0-9]+\.[0-9]+ with compiler settings: "R- Q- O\+"\.$' ||
  fail "bad run line: $(sed -n 1p plain.txt)"
sed -n 2p plain.txt | grep -Eq '^OS: ".*"\. CPU :".* / .*"\.$' || fail "bad system line: $(sed -n 2p plain.txt)"
passed=$(sed -n "3,$((lines - 1))p" plain.txt | grep -Ec $'^Trim_[A-Za-z0-9]+_[A-Za-z0-9]+_[0-9]+_[a-d]\t[0-9A-F]\tPassed$')
[ "$passed" -eq "$verdicts" ] || { grep -v Passed plain.txt >&2; fail "$passed of $verdicts verdicts are Passed"; }
[ -z "$(sed -n "${lines}p" plain.txt)" ] || fail "the block does not end with an empty line"
[ "$(grep -c 'Running "kestrel" validation' plain.txt)" -eq 1 ] || fail "more than one block"

# The verdicts reached standard output as they were added, in the same order.
sed -n "3,$((lines - 1))p" plain.txt | diff - stdout.txt >/dev/null || fail "standard output differs from the file's verdicts"
echo "end-to-end: $verdicts Passed in $file"
