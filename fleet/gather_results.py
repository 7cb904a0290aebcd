#!/usr/bin/env python3
"""Adds the blocks of results files fetched from one host to the copies kept
on the control machine, and the run records beside them.

    gather_results.py FETCHED_FOLDER RESULTS_FOLDER [SUMMARY_FILE]

For every Trim_*.txt in FETCHED_FOLDER, the blocks that RESULTS_FOLDER's file
of the same name does not hold yet are appended to it, in their order. A
block is a run line, a system line, the report lines and one empty line, so
the same block fetched again (the host keeps its files between runs) is
recognised by its text and added once; a host whose files were emptied in the
meantime adds only its new blocks, and the earlier ones stay. The kept file is
replaced as a whole through a temporary file, so an interrupted gather leaves
it as it was.

The run records (Trim_*.runs.jsonl, one JSON object a line, beside the results
file of the same name) are gathered the same way, by the text of each line.
SUMMARY_FILE, when given, receives as JSON what was added: the number of
blocks and records, and the candidates of the added validation blocks whose
verdict is not "Passed".
"""

import collections
import json
import os
import sys
import tempfile


def split_blocks(data):
    """Returns the complete blocks of a results file's bytes, each as a tuple
    of its lines without line ends, and the lines of an unfinished last block
    (one that lacks its closing empty line)."""
    lines = data.replace(b"\r\n", b"\n").replace(b"\r", b"\n").split(b"\n")
    if lines and lines[-1] == b"":
        lines.pop()  # the line end of the last line, not an empty line
    blocks, current = [], []
    for line in lines:
        current.append(line)
        if line == b"":
            blocks.append(tuple(current))
            current = []
    return blocks, current


def split_records(data):
    """Returns the complete lines of a run record file, each as a 1-tuple (the
    shape of a block), and the unfinished last line as a list."""
    lines = data.split(b"\n")
    return [(line,) for line in lines[:-1] if line.strip()], [lines[-1]] if lines[-1] else []


def merge_file(fetched, kept, split=split_blocks, line_end=b"\r\n"):
    """Appends to `kept` the blocks of `fetched` it lacks; returns them."""
    with open(fetched, "rb") as f:
        new_blocks, unfinished = split(f.read())
    if unfinished:
        print(f"{fetched}: the last {len(unfinished)} lines end no block (no empty line after them); left out",
              file=sys.stderr)
    try:
        with open(kept, "rb") as f:
            old = f.read()
    except FileNotFoundError:
        old = b""
    old_blocks, _ = split(old)

    # Counted, not a set: a block that really occurs twice on the host is
    # added twice, once for each time the host's file holds it beyond ours.
    already = collections.Counter(old_blocks)
    added = []
    for block in new_blocks:
        if already[block] > 0:
            already[block] -= 1
        else:
            added.append(block)
    if not added:
        return added

    out = bytearray(old)
    if out and not out.endswith(b"\n"):
        out += line_end
    for block in added:
        for line in block:
            out += line + line_end

    folder = os.path.dirname(kept) or "."
    fd, temporary = tempfile.mkstemp(prefix=".gather-", dir=folder)
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(out)
            f.flush()
            os.fsync(f.fileno())
        os.chmod(temporary, 0o644)
        os.replace(temporary, kept)
    except BaseException:
        os.unlink(temporary)
        raise
    return added


def failed_candidates(blocks):
    """The names of the candidates whose verdict is not "Passed" in validation
    blocks, in their order, each once."""
    names = []
    for block in blocks:
        if b'" validation version ' not in block[0]:
            continue
        for line in block[2:]:
            fields = line.decode("utf-8", "replace").split("\t")
            if len(fields) == 3 and fields[2] != "Passed" and fields[0] not in names:
                names.append(fields[0])
    return names


def main(argv):
    if len(argv) not in (3, 4):
        print("usage: gather_results.py FETCHED_FOLDER RESULTS_FOLDER [SUMMARY_FILE]", file=sys.stderr)
        return 2
    fetched_folder, results_folder = argv[1], argv[2]
    os.makedirs(results_folder, exist_ok=True)
    present = os.listdir(fetched_folder)
    names = sorted(n for n in present if n.startswith("Trim_") and n.endswith(".txt"))
    summary = {"blocks": 0, "records": 0, "failed": []}
    for name in names:
        kept = os.path.join(results_folder, name)
        added = merge_file(os.path.join(fetched_folder, name), kept)
        total = len(split_blocks(open(kept, "rb").read())[0]) if os.path.exists(kept) else 0
        print(f"{name}: {len(added)} new block{'' if len(added) == 1 else 's'}, {total} in all")
        summary["blocks"] += len(added)
        summary["failed"] += [n for n in failed_candidates(added) if n not in summary["failed"]]
    for name in sorted(n for n in present if n.startswith("Trim_") and n.endswith(".runs.jsonl")):
        added = merge_file(os.path.join(fetched_folder, name), os.path.join(results_folder, name),
                           split_records, b"\n")
        print(f"{name}: {len(added)} new record{'' if len(added) == 1 else 's'}")
        summary["records"] += len(added)
    if not names:
        print("no results files on the host")
    if len(argv) == 4:
        with open(argv[3], "w", encoding="utf-8") as f:
            json.dump(summary, f)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
