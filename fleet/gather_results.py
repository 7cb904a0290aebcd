#!/usr/bin/env python3
"""Adds the blocks of results files fetched from one host to the copies kept
on the control machine.

    gather_results.py FETCHED_FOLDER RESULTS_FOLDER

For every Trim_*.txt in FETCHED_FOLDER, the blocks that RESULTS_FOLDER's file
of the same name does not hold yet are appended to it, in their order. A
block is a run line, a system line, the report lines and one empty line, so
the same block fetched again (the host keeps its files between runs) is
recognised by its text and added once; a host whose files were emptied in the
meantime adds only its new blocks, and the earlier ones stay. The kept file is
replaced as a whole through a temporary file, so an interrupted gather leaves
it as it was.
"""

import collections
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


def merge_file(fetched, kept):
    """Appends to `kept` the blocks of `fetched` it lacks; returns how many."""
    with open(fetched, "rb") as f:
        new_blocks, unfinished = split_blocks(f.read())
    if unfinished:
        print(f"{fetched}: the last {len(unfinished)} lines end no block (no empty line after them); left out",
              file=sys.stderr)
    try:
        with open(kept, "rb") as f:
            old = f.read()
    except FileNotFoundError:
        old = b""
    old_blocks, _ = split_blocks(old)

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
        return 0

    out = bytearray(old)
    if out and not out.endswith(b"\n"):
        out += b"\r\n"
    for block in added:
        for line in block:
            out += line + b"\r\n"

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
    return len(added)


def main(argv):
    if len(argv) != 3:
        print("usage: gather_results.py FETCHED_FOLDER RESULTS_FOLDER", file=sys.stderr)
        return 2
    fetched_folder, results_folder = argv[1], argv[2]
    os.makedirs(results_folder, exist_ok=True)
    names = sorted(n for n in os.listdir(fetched_folder) if n.startswith("Trim_") and n.endswith(".txt"))
    for name in names:
        kept = os.path.join(results_folder, name)
        added = merge_file(os.path.join(fetched_folder, name), kept)
        total = len(split_blocks(open(kept, "rb").read())[0]) if os.path.exists(kept) else 0
        print(f"{name}: {added} new block{'' if added == 1 else 's'}, {total} in all")
    if not names:
        print("no results files on the host")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
