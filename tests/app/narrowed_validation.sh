#!/usr/bin/env bash
# KESTREL_CANDIDATES through the real program without a display:
# 'Trim_RTL_*' validates exactly the five RTL registrations into a results
# file that records the run as any other, and a pattern that matches nothing
# ends with exit code 1, its message, and no results file.
set -uo pipefail
kestrel=$1
work=$(mktemp -d /tmp/kestrel-narrowed-XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"

fail() { echo "narrowed run: $*" >&2; exit 1; }
run() { env -u DISPLAY -u WAYLAND_DISPLAY XDG_CONFIG_HOME="$work/config" KESTREL_CANDIDATES="$1" "$kestrel" -C -V; }

run 'Trim_RTL_*' >stdout.txt 2>stderr.txt
code=$?
[ "$code" -eq 0 ] || { cat stderr.txt >&2; fail "exit code $code"; }
[ ! -s stderr.txt ] || fail "unexpected messages: $(cat stderr.txt)"
expected=$'Trim_RTL_Pas_1_a\nTrim_RTL_Pas_2_a\nTrim_RTL_Pas_2_b\nTrim_RTL_Pas_2_c\nTrim_RTL_Pas_2_d'
[ "$(cut -f1 stdout.txt)" = "$expected" ] || fail "validated: $(cut -f1 stdout.txt | tr '\n' ' ')"
[ "$(grep -c $'\tPassed$' stdout.txt)" -eq 5 ] || fail "not all Passed: $(cat stdout.txt)"
files=(Trim_*_Validation_*.txt)
[ ${#files[@]} -eq 1 ] && [ -f "${files[0]}" ] || fail "expected one validation results file"
tr -d '\r' <"${files[0]}" >plain.txt
[ "$(wc -l <plain.txt)" -eq 8 ] || fail "results file has $(wc -l <plain.txt) lines, expected 8"
grep -q 'Running "kestrel" validation' plain.txt || fail "no run line"
sed -n 3,7p plain.txt | diff - stdout.txt >/dev/null || fail "the file's verdicts differ from standard output"

rm -f Trim_*.txt
run 'Trim_NOPE_*,Trim_rtl_*' >stdout.txt 2>stderr.txt
code=$?
[ "$code" -eq 1 ] || fail "a pattern that matches nothing: exit code $code, expected 1"
[ "$(cat stderr.txt)" = "kestrel: No candidate matches KESTREL_CANDIDATES=Trim_NOPE_*,Trim_rtl_*" ] ||
  fail "message: $(cat stderr.txt)"
[ ! -s stdout.txt ] || fail "verdicts printed: $(cat stdout.txt)"
compgen -G 'Trim_*.txt' >/dev/null && fail "a results file was written: $(ls Trim_*.txt)"
echo "narrowed run: the five RTL registrations Passed; no match exits 1"
