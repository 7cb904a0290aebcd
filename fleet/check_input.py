#!/usr/bin/env python3
"""Checks one host's settings of the fleet play on the control machine,
before any host is touched.

    check_input.py CHECKOUT SETTINGS_JSON

SETTINGS_JSON holds the host's values: commit, candidates, run, the bounds
(minutes), the progress interval (seconds), the build's jobs and options.
Prints one JSON object: the full commit ("sha"), the problems found, each a
sentence that names the variable and its value, warnings, and how many
names the sources show that the patterns match ("names"). A candidate
pattern that matches none of the names the commit's sources register in
plain sight is only a warning: a module may register from a table, or come
from a folder outside the commit; the built catalogue decides (see `match`).

    check_input.py match CANDIDATES < LIST

LIST is the output of `kestrel-candidates --list` (a header line, then one
candidate a line, its name first). Prints one JSON object: the patterns of
CANDIDATES that match no candidate, as kestrel matches them (shell-style,
the whole name, case-sensitively), kestrel's note for them, and how many
candidates the catalogue has and the patterns match (all without patterns).
"""

import fnmatch
import json
import re
import shlex
import subprocess
import sys

NUMBERS = {
    "kestrel_install_minutes": "install",
    "kestrel_build_minutes": "build",
    "kestrel_validate_minutes": "Validate All",
    "kestrel_benchmark_minutes": "Benchmark All",
    "kestrel_progress_seconds": "progress",
    "kestrel_stall_minutes": "stall",
    "kestrel_alive_seconds": "alive check",
}
RUNS = ("all", "validation", "benchmark")


def git(checkout, *arguments):
    return subprocess.run(["git", "-C", checkout, *arguments], capture_output=True, text=True)


def patterns_of(candidates):
    return [p.strip() for p in str(candidates or "").split(",") if p.strip()]


def matching(patterns, names):
    """The names that the patterns match; every name without patterns."""
    return [n for n in names if not patterns or any(fnmatch.fnmatchcase(n, p) for p in patterns)]


def unmatched(patterns, names):
    return [p for p in patterns if not any(fnmatch.fnmatchcase(n, p) for n in names)]


def match(candidates, listing):
    """The patterns of `candidates` that match no name of a catalogue
    listing, and kestrel's own note for them."""
    names = [line.split("\t", 1)[0].strip() for line in listing.splitlines()[1:] if line.strip()]
    patterns = patterns_of(candidates)
    missing = unmatched(patterns, names)
    variable = f"KESTREL_CANDIDATES={candidates}"
    if not missing:
        note = ""
    elif len(missing) == len(patterns):
        note = f"No candidate matches {variable}"
    else:
        note = f"No candidate matches {','.join(missing)} of {variable}"
    return {"unmatched": missing, "note": note, "candidates": len(names), "matched": len(matching(patterns, names))}


def registered_names(checkout, sha):
    """The names that the commit's candidates/ registers in plain sight:
    RegisterFunction("X") and the four copies X_a to X_d of
    KESTREL_REGISTER_COPIES(X)."""
    found = git(checkout, "grep", "-h", "-o", "-E",
                r'RegisterFunction\("Trim_[A-Za-z0-9_]+"|KESTREL_REGISTER_COPIES\(Trim_[A-Za-z0-9_]+\)',
                sha, "--", "candidates/")
    names = set()
    for match in found.stdout.split():
        name = re.search(r"Trim_[A-Za-z0-9_]+", match)
        if not name:
            continue
        if match.startswith("KESTREL_REGISTER_COPIES"):
            names.update(name.group(0) + "_" + copy for copy in "abcd")
        else:
            names.add(name.group(0))
    return names


def main(argv):
    checkout, settings = argv[1], json.loads(argv[2])
    problems, warnings = [], []
    commit = str(settings.get("commit") or "HEAD")
    revision = git(checkout, "rev-parse", "--verify", "--quiet", commit + "^{commit}")
    sha = revision.stdout.strip()
    if revision.returncode != 0 or not sha:
        problems.append(f"kestrel_commit={commit} is no commit of {checkout}; "
                        "set it to a commit, branch or tag of this checkout")
        sha = ""

    for variable, what in NUMBERS.items():
        value = settings.get(variable)
        if value is None or str(value) == "":
            continue
        try:
            number = float(str(value))
        except ValueError:
            number = None
        if number is None or not number > 0 or number != number or number == float("inf"):
            problems.append(f"{variable}={value} is not a number above 0 (the {what} bound"
                            f" in {'seconds' if variable.endswith('seconds') else 'minutes'})")

    run = str(settings.get("kestrel_run") or "all")
    if run not in RUNS:
        problems.append(f"kestrel_run={run} is none of {', '.join(RUNS)}")
    interleave = str(settings.get("kestrel_interleave") or "")
    if interleave not in ("", "0", "1", "runs"):
        problems.append(f"kestrel_interleave={interleave} is no value of KESTREL_INTERLEAVE (runs, 1, 0, or empty)")
    timing = str(settings.get("kestrel_timing") or "")
    if timing not in ("", "whole", "slices"):
        problems.append(f"kestrel_timing={timing} is no value of KESTREL_TIMING (slices, whole, or empty)")
    for variable in ("kestrel_fail_on_failed_candidates",):
        value = str(settings.get(variable, "false")).lower()
        if value not in ("true", "false", "yes", "no", "1", "0", "on", "off"):
            problems.append(f"{variable}={settings.get(variable)} is neither true nor false")

    jobs = str(settings.get("kestrel_build_jobs") or "")
    if jobs and not (jobs.isdigit() and int(jobs) > 0):
        problems.append(f"kestrel_build_jobs={jobs} is not a whole number above 0 (the build's parallel jobs)")
    options = str(settings.get("kestrel_cmake_options") or "")
    try:
        shlex.split(options)
    except ValueError as error:
        problems.append(f"kestrel_cmake_options={options} cannot be split into options: {error}")

    candidates = str(settings.get("candidates") or "")
    patterns = patterns_of(candidates)
    names = registered_names(checkout, sha) if sha else set()
    # A first count of the candidates that will run, for the estimate of
    # the play's time until the built catalogue gives the real one.
    shown = len(matching(patterns, names))
    if sha and patterns:
        missing = unmatched(patterns, names) if names else []
        if missing:
            warnings.append(f"kestrel_candidates={candidates}: {', '.join(missing)} "
                            f"match{'es' if len(missing) == 1 else ''} no name that commit {sha[:12]} registers"
                            " in plain sight in candidates/; the built catalogue decides, on each host before it runs")
    print(json.dumps({"sha": sha, "problems": problems, "warnings": warnings, "names": shown}))
    return 0


if __name__ == "__main__":
    if sys.argv[1:2] == ["match"] and len(sys.argv) == 3:
        print(json.dumps(match(sys.argv[2], sys.stdin.read())))
        sys.exit(0)
    sys.exit(main(sys.argv))
