# Stops the hosts' steps however the play is stopped: SIGINT (Ctrl-C, or
# kill -INT to ansible-playbook alone), SIGTERM (a CI cancel, kill) or SIGHUP
# (the terminal or the login went away). Ansible by itself ends on SIGTERM at
# once and on SIGINT after its workers, and in both cases leaves the ssh
# sessions that wait on the hosts' steps running, so the steps go on and keep
# their work folders taken.
#
# On the first of these signals the main ansible-playbook process:
#   1. ends the ssh clients of this play on this machine (each waits on a
#      host's step; the host's end of the session stops the step);
#   2. asks every host that holds its work folder for this play to stop its
#      step and give the folder back (fleet/stop.yml, bounded to 25 s);
#   3. prints a table of what each host was doing and what was kept;
#   4. ends with 128 + the signal's number (130, 143 or 129).
# A host that cannot be reached to be stopped stops its own step when no play
# asks after it (fleet/step.sh).
#
# It learns the play from the facts the play sets (kestrel_lock_play,
# kestrel_lock_work, kestrel_locked, kestrel_step_now, kestrel_step_state,
# kestrel_added, kestrel_failure).

import json
import os
import signal
import subprocess
import sys
import tempfile
import time

from ansible import context
from ansible.plugins.callback import CallbackBase

DOCUMENTATION = """
    name: kestrel_stop
    type: aggregate
    short_description: stops the fleet's hosts when the play is interrupted
    description: Stops each host's step and gives its work folder back on SIGINT, SIGTERM or SIGHUP.
"""

SIGNALS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)
STOP_SECONDS = 25


def descendants(root):
    """The pids of every process under `root`, from /proc."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", "rb") as f:
                parent = int(f.read().rsplit(b")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            continue
        children.setdefault(parent, []).append(int(entry))
    found, todo = [], [root]
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


def command_of(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return f.read().split(b"\0")
    except OSError:
        return []


def signal_all(pids, number):
    for pid in pids:
        try:
            os.kill(pid, number)
        except OSError:
            pass


class CallbackModule(CallbackBase):
    CALLBACK_VERSION = 2.0
    CALLBACK_TYPE = "aggregate"
    CALLBACK_NAME = "kestrel_stop"
    CALLBACK_NEEDS_ENABLED = False

    def __init__(self):
        super().__init__()
        self._main = os.getpid()
        self._hosts = {}  # host -> the facts of interest
        self._order = []
        self._play_id = ""
        self._results_base = ""
        self._stopping = False
        for number in SIGNALS:
            signal.signal(number, self._on_signal)

    # What the play tells about each host.
    def v2_runner_on_ok(self, result):
        facts = result._result.get("ansible_facts") or {}
        wanted = {k: v for k, v in facts.items()
                  if k in ("kestrel_lock_play", "kestrel_lock_work", "kestrel_locked", "kestrel_step_now",
                           "kestrel_step_state", "kestrel_added", "kestrel_failure")}
        if not wanted:
            return
        host = result._host.get_name()
        if host not in self._hosts:
            self._hosts[host] = {}
            self._order.append(host)
        self._hosts[host].update(wanted)
        if wanted.get("kestrel_lock_play"):
            self._play_id = wanted["kestrel_lock_play"]

    def _on_signal(self, number, frame):
        if os.getpid() != self._main:
            # A worker of the play (a fork of this process): as without us.
            signal.signal(number, signal.default_int_handler if number == signal.SIGINT else signal.SIG_DFL)
            if number == signal.SIGINT:
                raise KeyboardInterrupt
            os.kill(os.getpid(), number)
            return
        if self._stopping:
            return
        self._stopping = True
        for other in SIGNALS:
            signal.signal(other, signal.SIG_IGN)
        name = signal.Signals(number).name
        out = sys.stdout
        out.write(f"\nkestrel fleet: {name}: stopping the steps on the hosts\n")
        out.flush()
        # 1. This play's ssh clients: their sessions on the hosts end, and
        #    each host's step with them.
        signal_all([p for p in descendants(self._main) if os.path.basename((command_of(p) or [b""])[0]) == b"ssh"],
                   signal.SIGTERM)
        # 2. Every host still holding its work folder for this play.
        held = {h: v["kestrel_lock_work"] for h, v in self._hosts.items()
                if v.get("kestrel_locked") and v.get("kestrel_lock_work")}
        stopped = self._stop_hosts(held) if held and self._play_id else {}
        # What is left of the play here (its workers) goes now.
        signal_all(descendants(self._main), signal.SIGKILL)
        self._print_table(name, held, stopped)
        out.flush()
        sys.stderr.flush()
        os._exit(128 + number)

    def _stop_hosts(self, held):
        """Runs fleet/stop.yml on the hosts in `held` (host -> work folder);
        returns host -> True when it answered that it gave the folder back."""
        here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
        arguments = [sys.argv[0], os.path.join(here, "stop.yml"), "--limit", ",".join(held)]
        for inventory in context.CLIARGS.get("inventory") or ():
            arguments += ["-i", inventory]
        for extra in context.CLIARGS.get("extra_vars") or ():
            arguments += ["-e", extra]
        with tempfile.NamedTemporaryFile("w", suffix=".json", delete=False) as f:
            json.dump({"kestrel_stop_work": held, "kestrel_stop_play": self._play_id}, f)
            settings = f.name
        arguments += ["-e", "@" + settings]
        answered = {}
        try:
            done = subprocess.run(arguments, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                  timeout=STOP_SECONDS, start_new_session=True)
            for line in done.stdout.splitlines():
                # The debug lines of stop.yml: "kestrel-stopped HOST".
                if "kestrel-stopped " in line:
                    answered[line.split("kestrel-stopped ", 1)[1].strip().strip('",')] = True
        except subprocess.TimeoutExpired:
            pass
        except OSError as error:
            sys.stdout.write(f"kestrel fleet: could not run stop.yml: {error}\n")
        finally:
            os.unlink(settings)
        return answered

    def _print_table(self, name, held, stopped):
        rows = [("Host", "Was at", "Blocks kept", "Work folder")]
        for host in self._order:
            v = self._hosts[host]
            state = v.get("kestrel_step_state") or {}
            doing = v.get("kestrel_step_now") or "-"
            progress = state.get("progress") if isinstance(state, dict) else ""
            if progress and doing != "-":
                doing += f' at "{progress}"'
            if v.get("kestrel_failure"):
                doing = "failed before (its cause is above)"
            elif v.get("kestrel_lock_work") and host not in held:
                doing = "done"
            added = v.get("kestrel_added") or {}
            blocks = str(added.get("blocks", 0))
            if host in held:
                folder = "given back" if stopped.get(host) else "not reached: stops its step by itself"
            else:
                folder = "given back" if v.get("kestrel_lock_work") else "-"
            rows.append((host, doing, blocks, folder))
        widths = [max(len(r[i]) for r in rows) for i in range(3)]
        out = sys.stdout
        out.write(f"kestrel fleet: the play was stopped by {name}; what the hosts had done:\n")
        for r in rows:
            out.write(f"{r[0]:<{widths[0]}}  {r[1]:<{widths[1]}}  {r[2]:>{widths[2]}}  {r[3]}\n")
        out.write("Blocks kept: the blocks this play added to results/<host> on this machine; a run that was"
                  " stopped wrote none. A play started again goes on from there.\n")
        out.write(f"Exit code {128 + signal.Signals[name].value} ({name}).\n")
