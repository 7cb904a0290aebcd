#!/usr/bin/env bash
# Drop-in candidate modules through builds of their own, configured as an
# author's tree would be with further module folders:
# - the two templates of examples/candidates join the catalogue after the 93
#   shipped registrations; the catalogue's own tests (registration order,
#   alignment copies, contract, name grammar) take them without a new test,
#   and kestrel -C -V validates all eight copies "Passed" at four different
#   alignment digits per candidate; a template edited after the configure
#   gets a new fingerprint from the next build, the other keeps its own;
# - a module with a misspelt registration function stops the build with a
#   message naming the file and the function expected;
# - a module that registers a name breaking the grammar fails the name test
#   with the registry's own error text;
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

# A misspelt registration function.
# A module edited after the configure gets a new fingerprint from the next
# build; the other modules keep theirs.
fingerprint() { "$tree/kestrel-candidates" --list | awk -F'\t' -v name="$1" '$1 == name { print $6 }'; }
tpl_before=$(fingerprint Trim_TPL_Pas_1_a) tas_before=$(fingerprint Trim_TAS_IA32_1_a)
[ -n "$tpl_before" ] || fail "kestrel-candidates --list shows no fingerprint for Trim_TPL_Pas_1_a"
echo "// edited" >>"$scratch/modules/trim_tpl_unit.cpp"
"$cmake" --build "$tree" -j "$jobs" --target kestrel-candidates >>"$scratch/templates.log" 2>&1 ||
  fail "building after an edit failed"
[ "$(fingerprint Trim_TPL_Pas_1_a)" != "$tpl_before" ] || fail "an edited module kept its fingerprint $tpl_before"
[ "$(fingerprint Trim_TAS_IA32_1_a)" = "$tas_before" ] || fail "a module that was not edited got a new fingerprint"

tree=$scratch/misspelt
configure "$tree" "$source/tests/candidates/broken_modules/misspelt" >"$scratch/misspelt.log" 2>&1 ||
  { cat "$scratch/misspelt.log" >&2; fail "configuring with the misspelt module failed"; }
"$cmake" --build "$tree" -j "$jobs" --target kestrel_candidates >>"$scratch/misspelt.log" 2>&1 &&
  fail "the build went through with a misspelt registration function"
grep -q 'Candidate module tests/candidates/broken_modules/misspelt/trim_bad_unit.cpp does not define void kestrel::RegisterTrimBADUnit()' \
  "$scratch/misspelt.log" || { tail -20 "$scratch/misspelt.log" >&2; fail "the build's message names neither file nor function"; }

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

echo "drop-in modules: 8 template copies Passed after the 93 shipped; broken modules stop the build"
