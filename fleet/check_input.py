#!/usr/bin/env python3
"""Checks one host's settings of the fleet play on the control machine,
before any host is touched.

    check_input.py CHECKOUT SETTINGS_JSON

SETTINGS_JSON holds the host's values: commit, candidates, run, the bounds
(minutes) and the progress interval (seconds). Prints one JSON object: the
full commit ("sha") and the problems found, each a sentence that names the
variable and its value. The candidate patterns are matched against the names
the commit's candidate modules register, as kestrel matches them (shell-style,
the whole name, case-sensitively).
"""

import fnmatch
import json
import re
import subprocess
import sys

NUMBERS = {
    "kestrel_install_minutes": "install",
    "kestrel_build_minutes": "build",
    "kestrel_validate_minutes": "Validate All",
    "kestrel_benchmark_minutes": "Benchmark All",
    "kestrel_progress_seconds": "progress",
    "kestrel_alive_seconds": "alive check",
}
RUNS = ("all", "validation", "benchmark")


def git(checkout, *arguments):
    return subprocess.run(["git", "-C", checkout, *arguments], capture_output=True, text=True)


def registered_names(checkout, sha):
    """The names that the commit's candidates/ registers: RegisterFunction("X")
    and the four copies X_a to X_d of KESTREL_REGISTER_COPIES(X). Empty when
    none are found this way (the check is then left to kestrel on the host)."""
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
    problems = []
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

    candidates = str(settings.get("candidates") or "")
    patterns = [p.strip() for p in candidates.split(",") if p.strip()]
    if sha and patterns:
        names = registered_names(checkout, sha)
        unmatched = [p for p in patterns if names and not any(fnmatch.fnmatchcase(n, p) for n in names)]
        if unmatched:
            problems.append(f"kestrel_candidates={candidates}: {', '.join(unmatched)} "
                            f"match{'es' if len(unmatched) == 1 else ''} no candidate of commit {sha[:12]}")
    print(json.dumps({"sha": sha, "problems": problems}))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
