#!/usr/bin/env bash
# A tool that is not installed skips its test on a developer's machine and
# fails it, named, when CI is set. Each case runs a real test with PATH
# stripped of one tool: once without CI (it must skip and pass) and once
# with CI=1 (it must fail and name the tool). The last case is the stand-in
# a test gets when xvfb-run was missing as the build was configured.
#   missing_tool_turns_red.sh DISPLAY_PROBE_TEST MAIN_WINDOW_TEST CATALOGUE_TEST CMAKE MISSING_TOOL_CMAKE
set -uo pipefail
display_probe_test=$1 main_window_test=$2 catalogue_test=$3 cmake=$4 missing_tool_cmake=$5
work=$(mktemp -d "${TMPDIR:-/tmp}/kestrel-missing-tool.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0

# A PATH of links to every program on PATH but $1.
path_without() {
  local hidden=$1 folder="$work/path-without-$1" dir entry
  mkdir -p "$folder"
  IFS=: read -ra dirs <<<"$PATH"
  for dir in "${dirs[@]}"; do
    [ -d "$dir" ] || continue
    for entry in "$dir"/*; do
      local name=${entry##*/}
      [ "$name" = "$hidden" ] && continue
      [ -e "$folder/$name" ] || ln -s "$entry" "$folder/$name"
    done
  done
  echo "$folder"
}

# check NAME HIDDEN EXPECTED_TEXT COMMAND...
check() {
  local name=$1 hidden=$2 expected=$3
  shift 3
  local path out status
  path=$(path_without "$hidden")
  out=$(env -u CI PATH="$path" "$@" 2>&1)
  status=$?
  if [ $status -ne 0 ] || ! grep -q 'SKIPPED\|skipped: missing' <<<"$out"; then
    echo "FAIL $name: without CI, a missing $hidden should skip (exit $status):"
    echo "$out" | tail -20
    failures=$((failures + 1))
  fi
  out=$(env CI=1 PATH="$path" "$@" 2>&1)
  status=$?
  if [ $status -eq 0 ] || ! grep -qF "missing $expected" <<<"$out"; then
    echo "FAIL $name: with CI=1, a missing $hidden should fail naming \"$expected\" (exit $status):"
    echo "$out" | tail -20
    failures=$((failures + 1))
  else
    echo "ok   $name: $(grep -m1 -oF "missing $expected" <<<"$out")"
  fi
}

check xvfb Xvfb "Xvfb (package xvfb)" \
  "$display_probe_test" --gtest_filter=DisplayProbe.TheWindowConnectsRightAfterTheProbeEveryTime
check pdftotext pdftotext "pdftotext (package poppler-utils)" \
  env QT_QPA_PLATFORM=offscreen "$main_window_test" --gtest_filter=MainWindowTest.PrintedFieldsStandInThePanesColumns
check locales localedef "a localedef that builds tr_TR.ISO-8859-9 (package locales)" \
  "$catalogue_test" --gtest_filter=CatalogueTest.ClassTagsFoldOnlyAsciiLettersWhateverTheLocale
check xvfb-run-at-configure xvfb-run "xvfb-run (package xvfb)" \
  "$cmake" "-DTOOL=xvfb-run (package xvfb)" -P "$missing_tool_cmake"

exit $((failures > 0))
