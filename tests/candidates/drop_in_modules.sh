#!/usr/bin/env bash
# Drop-in candidate modules through builds of their own, configured as an
# author's tree would be with further module folders:
# - the two templates of examples/candidates join the catalogue after the 93
#   shipped registrations; the catalogue's own tests (registration order,
#   alignment copies, contract, name grammar) take them without a new test,
#   and kestrel -C -V validates all eight copies "Passed" at four different
#   alignment digits per candidate; after edits, a function's fingerprint
#   follows its own code and the headers its module includes, not its
#   neighbours' code or a comment;
# - hostile modules beside them (a forking constructor, a catalogue of its
#   own with made-up fingerprints, a registration that reaches for other
#   modules' entries, 1001 names, a name holding ESC and a copy of RTL's)
#   fail alone, each named on standard error and in the run record (as
#   kestrel-results shows it), and every other candidate Passes;
# - a module with a misspelt registration function stops the build with a
#   message naming the file and the function expected;
# - a module that registers a name breaking the grammar fails the name test
#   with the registry's own error text;
# - a module with a section that is writable and executable: the build
#   refuses its program and deletes it;
# - a hand-written module without its C++ file stops the configuration.
# Usage: drop_in_modules.sh <cmake> <generator> <source folder> <scratch folder>
set -uo pipefail
cmake=$1 generator=$2 source=$3 scratch=$4
jobs=4
mkdir -p "$scratch"
fail() { echo "drop-in modules: $*" >&2; exit 1; }
configure() {  # build folder, module folder
  "$cmake" -S "$source" -B "$1" -G "$generator" -DCMAKE_BUILD_TYPE=Release -DKESTREL_BUILD_GUI=OFF \
    -DKESTREL_BUILD_BENCH=OFF -DKESTREL_CANDIDATE_FOLDERS="$2"
}

# The templates.
tree=$scratch/templates
# A copy of the templates, so that one can be edited below.
rm -rf "$scratch/modules" && cp -r "$source/examples/candidates" "$scratch/modules" || fail "cannot copy the templates"
configure "$tree" "$scratch/modules" >"$scratch/templates.log" 2>&1 ||
  { cat "$scratch/templates.log" >&2; fail "configuring with the templates failed"; }
"$cmake" --build "$tree" -j "$jobs" --target kestrel alignment_copies_fulltest trim_contract_test catalogue_test \
  >>"$scratch/templates.log" 2>&1 || { tail -40 "$scratch/templates.log" >&2; fail "building with the templates failed"; }
templates='*Trim_TAS_*:*Trim_TPL_*'
"$tree/tests/alignment_copies_fulltest" >"$scratch/tests.log" 2>&1 &&
  "$tree/tests/trim_contract_test" --gtest_filter="$templates" >>"$scratch/tests.log" 2>&1 &&
  "$tree/tests/catalogue_test" --gtest_filter="$templates" >>"$scratch/tests.log" 2>&1 ||
  { grep -E 'Failure|FAILED|rror' "$scratch/tests.log" >&2; fail "the catalogue's tests fail with the templates"; }
for copy in Trim_TAS_IA32_1_{a,b,c,d} Trim_TPL_Pas_1_{a,b,c,d}; do
  grep -q "^\[       OK \] Catalogue/TrimContract\..*/$copy " "$scratch/tests.log" &&
    grep -q "^\[       OK \] Catalogue/RegisteredName\..*/$copy " "$scratch/tests.log" ||
    fail "the contract and grammar tests did not take the template copy $copy"
done

work=$(mktemp -d /tmp/kestrel-drop-in-XXXXXX)
trap 'rm -rf "$work"' EXIT
(cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY -u KESTREL_CANDIDATES XDG_CONFIG_HOME="$work/config" \
  "$tree/kestrel" -C -V >stdout.txt 2>stderr.txt) || { cat "$work/stderr.txt" >&2; fail "kestrel -C -V failed"; }
file=$(ls "$work"/Trim_*_Validation_*.txt) || fail "no validation results file"
tr -d '\r' <"$file" | sed -n '3,$p' | sed '/^$/d' >"$work/verdicts.txt"
[ "$(wc -l <"$work/verdicts.txt")" -eq 101 ] || fail "$(wc -l <"$work/verdicts.txt") verdicts, expected 93 + 8"
[ "$(grep -c $'\tPassed$' "$work/verdicts.txt")" -eq 101 ] || { grep -v Passed "$work/verdicts.txt" >&2; fail "not all Passed"; }
# The template authors sort after RTL, so their copies close the list.
tail -8 "$work/verdicts.txt" | cut -f1 >"$work/names.txt"
printf '%s\n' Trim_TAS_IA32_1_{a,b,c,d} Trim_TPL_Pas_1_{a,b,c,d} | diff - "$work/names.txt" >&2 ||
  fail "the last eight verdicts are not the template copies"
for base in Trim_TAS_IA32_1 Trim_TPL_Pas_1; do
  digits=$(grep "^${base}_" "$work/verdicts.txt" | cut -f2 | sort -u | tr -d '\n')
  [ ${#digits} -eq 4 ] || fail "$base: copies at alignment digits '$digits', expected four different"
done

# Fingerprints after edits, from the next build without a new configure:
# an edited function gets a new one, its neighbours in the module keep
# theirs, and so do other modules; a header a module includes counts for
# every function of it; an edited comment changes none. The workbench takes
# them from the build's manifest, and the program of all modules claims the
# same.
fingerprint() { tr '\t' '\n' <"$tree/kestrel-modules/manifest" | sed -n "s/^$1=//p"; }
claimed() { KESTREL_CANDIDATES_PROGRAM="$tree/kestrel-candidates-modules" "$tree/kestrel-candidates" --list | awk -F'\t' -v name="$1" '$1 == name { print $6 }'; }
rebuild() { "$cmake" --build "$tree" -j "$jobs" --target kestrel >>"$scratch/templates.log" 2>&1 || fail "building after $1 failed"; }
tpl=$(fingerprint Trim_TPL_Pas_1_a) tas=$(fingerprint Trim_TAS_IA32_1_a)
[ -n "$tpl" ] && [ -n "$tas" ] || fail "the manifest shows no fingerprint for Trim_TPL_Pas_1_a or Trim_TAS_IA32_1_a"
[ "$(claimed Trim_TPL_Pas_1_a)" = "$tpl" ] || fail "kestrel-candidates claims another fingerprint than the manifest's"
module=$scratch/modules/trim_tpl_unit.cpp
echo "// a comment" >>"$module"
rebuild "a comment"
[ "$(fingerprint Trim_TPL_Pas_1_a)" = "$tpl" ] || fail "an edited comment gave a new fingerprint"
printf '#define TPL_NOTE 1\n' >"$scratch/modules/tpl_note.h"
printf '#include "tpl_note.h"\nextern "C" int TplNeighbour() { return TPL_NOTE; }\n' >>"$module"
rebuild "a header included"
with_header=$(fingerprint Trim_TPL_Pas_1_a) neighbour=$(fingerprint TplNeighbour)
[ "$with_header" != "$tpl" ] || fail "a header newly included left the module's fingerprints"
[ -n "$neighbour" ] || fail "the manifest shows no fingerprint for the new function TplNeighbour"
[ "$(fingerprint Trim_TAS_IA32_1_a)" = "$tas" ] || fail "another module's edit gave Trim_TAS_IA32_1_a a new fingerprint"
sed -i 's/return TPL_NOTE; }/return TPL_NOTE + 1; }/' "$module"
rebuild "an edit of one function"
[ "$(fingerprint TplNeighbour)" != "$neighbour" ] || fail "an edited function kept its fingerprint"
[ "$(fingerprint Trim_TPL_Pas_1_a)" = "$with_header" ] || fail "an edit of its neighbour gave Trim_TPL_Pas_1_a a new fingerprint"
printf '// the note, read again\n#define TPL_NOTE 1\n' >"$scratch/modules/tpl_note.h"
rebuild "a header edit"
[ "$(fingerprint Trim_TPL_Pas_1_a)" != "$with_header" ] || fail "an edited header left the fingerprint of a module that includes it"
[ "$(fingerprint Trim_TAS_IA32_1_a)" = "$tas" ] || fail "a header edit gave a module that does not include it a new fingerprint"

# The hostile modules, in the same tree beside the templates.
hostile=tests/candidates/broken_modules/hostile
configure "$tree" "$scratch/modules;$source/$hostile" >>"$scratch/templates.log" 2>&1 &&
  "$cmake" --build "$tree" -j "$jobs" --target kestrel kestrel-results >>"$scratch/templates.log" 2>&1 ||
  { tail -40 "$scratch/templates.log" >&2; fail "building with the hostile modules failed"; }
rm -f "$work"/Trim_*
(cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY -u KESTREL_CANDIDATES XDG_CONFIG_HOME="$work/config" \
  "$tree/kestrel" -C -V >stdout.txt 2>stderr.txt) || { cat "$work/stderr.txt" >&2; fail "kestrel -C -V failed beside hostile modules"; }
file=$(ls "$work"/Trim_*_Validation_*.txt) || fail "no validation results file beside hostile modules"
tr -d '\r' <"$file" | sed -n '3,$p' | sed '/^$/d' >"$work/verdicts.txt"
[ "$(grep -c $'\tPassed$' "$work/verdicts.txt")" -eq 103 ] && [ "$(wc -l <"$work/verdicts.txt")" -eq 103 ] ||
  { cat "$work/verdicts.txt" "$work/stderr.txt" >&2; fail "expected 101 + Trim_SWP_Pas_1_a and Trim_ESC_Pas_1_a, all Passed"; }
grep -q $'^Trim_SWP_Pas_1_a\t.\tPassed$' "$work/verdicts.txt" && grep -q $'^Trim_ESC_Pas_1_a\t.\tPassed$' "$work/verdicts.txt" ||
  fail "the sound candidates of the hostile modules did not run"
modules=$tree/kestrel-modules
program_of() { echo "the candidates' program $modules/kestrel-candidates-$1"; }
# The reference is no function of RTL's module: it carries the module's.
rtl=$(awk -F'\t' '$3 == "RTL" { print $4 }' "$modules/manifest")
fgd=$(awk -F'\t' '$3 == "FGD" { print $4 }' "$modules/manifest")
"$tree/kestrel-results" show "$file" >"$work/show.txt" 2>&1 || { cat "$work/show.txt" >&2; fail "kestrel-results show failed"; }
while IFS= read -r line; do
  grep -qxF "kestrel: $line" "$work/stderr.txt" || { cat "$work/stderr.txt" >&2; fail "stderr lacks: $line"; }
  grep -qxF "          left out: $line" "$work/show.txt" || { cat "$work/show.txt" >&2; fail "the run record lacks: $line"; }
done <<LINES
candidate module $hostile/trim_frk_unit.cpp is left out: $(program_of frk) made a system call that candidates may not make while it listed its catalogue: clone
candidate module $hostile/trim_fgd_unit.cpp is left out: $(program_of fgd) claims the fingerprint 0123456789abcdef for Trim_RTL_Pas_1_a, but the build took $fgd of its code
candidate module $hostile/trim_nms_unit.cpp is left out: $(program_of nms) lists more than 1000 candidates
candidate module $hostile/trim_esc_unit.cpp: $(program_of esc) lists a candidate whose name breaks the grammar Trim_author_class_version_letter: "Trim_ESC_\\x1B[31mPas_1_a", which is left out
candidate module $hostile/trim_esc_unit.cpp: Trim_RTL_Pas_2_a is left out: candidate module candidates/trim_rtl_unit.cpp lists it already
LINES
[ "$(wc -l <"$work/stderr.txt")" -eq 5 ] || { cat "$work/stderr.txt" >&2; fail "more on stderr than the five modules' faults"; }
record=$(ls "$work"/Trim_*_Validation_*.runs.jsonl) || fail "no run record beside hostile modules"
# (The forged value itself is only quoted in the record's note of what was left out.)
grep -q "\"Trim_RTL_Pas_1_a\":\"$rtl\"" "$record" && ! grep -q '":"0123456789abcdef"' "$record" ||
  fail "the run record does not carry RTL's own fingerprint $rtl"

# A misspelt registration function, and in the same tree a module with a
# section that is writable and executable, whose own program the build
# refuses.
tree=$scratch/misspelt
configure "$tree" "$source/tests/candidates/broken_modules/misspelt;$source/tests/candidates/broken_modules/awx" \
  >"$scratch/misspelt.log" 2>&1 || { cat "$scratch/misspelt.log" >&2; fail "configuring with the misspelt module failed"; }
"$cmake" --build "$tree" -j "$jobs" --target kestrel_candidates >>"$scratch/misspelt.log" 2>&1 &&
  fail "the build went through with a misspelt registration function"
grep -q 'Candidate module tests/candidates/broken_modules/misspelt/trim_bad_unit.cpp does not define void kestrel::RegisterTrimBADUnit()' \
  "$scratch/misspelt.log" || { tail -20 "$scratch/misspelt.log" >&2; fail "the build's message names neither file nor function"; }
"$cmake" --build "$tree" -j "$jobs" --target kestrel-candidates-awx >"$scratch/awx.log" 2>&1 &&
  fail "the build went through with a writable and executable segment"
awx=$tree/kestrel-modules/kestrel-candidates-awx
grep -q "kestrel-segment-check: the candidates' program $awx has a segment that is writable and executable (segment [0-9]*), which the build refuses: it is deleted" \
  "$scratch/awx.log" || { tail -20 "$scratch/awx.log" >&2; fail "the build's refusal does not name the program and its segment"; }
[ ! -e "$awx" ] || fail "the refused program $awx is left behind"

# A name that breaks the grammar.
tree=$scratch/bad_name
configure "$tree" "$source/tests/candidates/broken_modules/bad_name" >"$scratch/bad_name.log" 2>&1 &&
  "$cmake" --build "$tree" -j "$jobs" --target catalogue_test >>"$scratch/bad_name.log" 2>&1 ||
  { tail -20 "$scratch/bad_name.log" >&2; fail "building with the badly named module failed"; }
"$tree/tests/catalogue_test" >"$scratch/bad_name_test.log" 2>&1 && fail "the name test passed a bad version field"
grep -q "Trim_BAD_Pas_x_a: 'x' is not a valid integer value" "$scratch/bad_name_test.log" ||
  { grep -A3 Failure "$scratch/bad_name_test.log" >&2; fail "the name test does not fail with the registry's error"; }

# A hand-written module without its C++ file.
configure "$scratch/lone_assembly" "$source/tests/candidates/broken_modules/lone_assembly" >"$scratch/lone.log" 2>&1 &&
  fail "the configuration went through with a lone .S module"
tr -s ' \n' ' ' <"$scratch/lone.log" |
  grep -q 'tests/candidates/broken_modules/lone_assembly/trim_bad_unit.S has no trim_bad_unit.cpp beside it' ||
  { cat "$scratch/lone.log" >&2; fail "the configuration's message does not name the file"; }

echo "drop-in modules: 8 template copies Passed after the 93 shipped; hostile modules fail alone; broken modules stop the build"
