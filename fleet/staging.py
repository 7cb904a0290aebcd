#!/usr/bin/env python3
"""The play's folder on the control machine, for the source archives and the
fetched files.

    staging.py make              makes the folder and prints its path
    staging.py pack CHECKOUT SHA FOLDER
                                 FOLDER/source-SHA.tar, the source of commit SHA

The folder goes when the play ends, also when it was interrupted or killed:
a watcher started with it waits for ansible-playbook to end and removes it.
It also ends the play's ssh clients that outlived it (a play killed with
SIGKILL, which cannot stop its hosts itself): each names the play's id (the
folder's name) in its command, and ending it ends the host's step.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time


def playbook_process():
    """The pid of the ansible-playbook this runs under: the farthest of our
    ancestors whose command is ansible-playbook (its workers are forks of it
    and carry the same command)."""
    found, pid = None, os.getppid()
    while pid > 1:
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                command = f.read().split(b"\0")
            with open(f"/proc/{pid}/stat", "rb") as f:
                parent = int(f.read().rsplit(b")", 1)[1].split()[1])
        except OSError:
            break
        if any(os.path.basename(part) == b"ansible-playbook" for part in command[:2]):
            found = pid
        pid = parent
    return found


def make():
    folder = tempfile.mkdtemp(prefix="kestrel-fleet-")
    owner = playbook_process()
    print(folder)
    sys.stdout.flush()
    if owner is None:
        return 0
    if os.fork() != 0:
        return 0
    # The watcher: a session of its own, so that Ctrl-C in the terminal does
    # not end it before the play, and nothing of the terminal kept open.
    os.setsid()
    if os.fork() != 0:
        os._exit(0)
    devnull = os.open(os.devnull, os.O_RDWR)
    for fd in (0, 1, 2):
        os.dup2(devnull, fd)
    os.closerange(3, 1024)
    while True:
        try:
            os.kill(owner, 0)
        except ProcessLookupError:
            break
        except PermissionError:
            pass
        time.sleep(0.5)
    end_clients_of(os.path.basename(folder).encode())
    shutil.rmtree(folder, ignore_errors=True)
    os._exit(0)


def end_clients_of(play):
    """Ends the ssh clients whose command names the play `play`."""
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) == os.getpid():
            continue
        try:
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                command = f.read().split(b"\0")
        except OSError:
            continue
        if command and os.path.basename(command[0]) == b"ssh" and any(play in part for part in command):
            try:
                os.kill(int(entry), 15)
            except OSError:
                pass


def pack(checkout, sha, folder):
    archive = os.path.join(folder, f"source-{sha}.tar")
    if os.path.exists(archive):
        return 0
    fd, temporary = tempfile.mkstemp(prefix=".source-", dir=folder)
    os.close(fd)
    try:
        subprocess.run(["git", "-C", checkout, "archive", "--format=tar", f"--output={temporary}", sha], check=True)
        os.replace(temporary, archive)
    finally:
        if os.path.exists(temporary):
            os.unlink(temporary)
    return 0


if __name__ == "__main__":
    if sys.argv[1:2] == ["make"]:
        sys.exit(make())
    if sys.argv[1:2] == ["pack"] and len(sys.argv) == 5:
        sys.exit(pack(*sys.argv[2:]))
    print("usage: staging.py make | staging.py pack CHECKOUT SHA FOLDER", file=sys.stderr)
    sys.exit(2)
