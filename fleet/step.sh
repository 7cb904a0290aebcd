#!/bin/sh
# Runs on a fleet host: the lock of the work folder, and the long steps of
# the play (install, build, Validate All, Benchmark All), each started apart
# from the ssh session that starts it and watched by short calls of `wait`.
#
#   step.sh lock    WORK ID STALE INFO     take the work folder for play ID
#   step.sh unlock  WORK ID                give it back
#   step.sh start   WORK ID NAME BOUND STALE COMMAND...
#   step.sh wait    WORK ID NAME SECONDS [STALL]
#                                          wait up to SECONDS for NAME to end; a step
#                                          with no sign of life for STALL seconds is ended
#   step.sh kill    WORK NAME [REASON]     end NAME and everything it started
#   step.sh abort   WORK ID                end play ID's running step, give the folder back
#   step.sh report  WORK NAME              what a failed step left in its output
#
# The lock is the folder WORK/.fleet/lock; its file `owner` names the play and
# its time is the play's last sign of life, renewed by every `wait`. A lock
# whose owner gave no sign of life for STALE seconds belongs to a play that is
# gone and is taken over.
#
# A step runs COMMAND in a session of its own, its output and error in
# WORK/.fleet/steps/NAME/out and err, and its progress line (KESTREL_PROGRESS_FILE) in
# .../progress. It ends at the latest BOUND seconds after its start, and as
# soon as the play stops asking after it: STALE seconds without a `wait`, or
# a `wait` whose session was cut off (the play was interrupted, or lost the
# connection). Its outcome is the file .../rc: the exit code, or "bound",
# "abandoned", or the reason it was ended with (kill, abort).
set -u
action=$1
work=$2
fleet=$work/.fleet
lock=$fleet/lock

now() { date +%s; }
age_of() { echo $(( $(now) - $(stat -c %Y "$1" 2>/dev/null || echo 0) )); }
owner_of() { sed -n 1p "$lock/owner" 2>/dev/null; }

# Ends the step's session: TERM first, so that kestrel ends its candidates'
# processes and writes no block, then KILL for whatever is left.
end_session() {  # pid of the session leader
  kill -TERM -- "-$1" 2>/dev/null || return 0
  for _ in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20; do
    kill -0 -- "-$1" 2>/dev/null || return 0
    sleep 0.5
  done
  kill -KILL -- "-$1" 2>/dev/null
  return 0
}

case $action in
lock)
  id=$3 stale=$4 info=$5
  mkdir -p "$fleet"
  if mkdir "$lock" 2>/dev/null; then
    printf '%s\n%s\n' "$id" "$info" >"$lock/owner"
    echo "locked"
    exit 0
  fi
  old=$(owner_of)
  if [ "$old" = "$id" ]; then touch "$lock/owner"; echo "locked"; exit 0; fi
  age=$(age_of "$lock/owner")
  if [ "$age" -le "$stale" ]; then
    echo "the work folder $work is in use by another play ($(sed -n 2p "$lock/owner" 2>/dev/null), last seen ${age} s ago):" \
         "wait for it to end; a play that is gone gives up the folder ${stale} s after it was last seen" >&2
    exit 3
  fi
  # The old play is gone; so are its steps, which end on their own after as long.
  printf '%s\n%s\n' "$id" "$info" >"$lock/owner.new" && mv "$lock/owner.new" "$lock/owner"
  echo "took over from a play last seen ${age} s ago ($(sed -n 2p "$lock/owner" 2>/dev/null))"
  ;;

unlock)
  id=$3
  [ "$(owner_of)" = "$id" ] && rm -rf "$lock"
  exit 0
  ;;

start)
  id=$3 name=$4 bound=$5 stale=$6
  shift 6
  dir=$fleet/steps/$name
  if [ "$(owner_of)" != "$id" ]; then echo "the work folder $work is no longer this play's" >&2; exit 3; fi
  if [ -f "$dir/pid" ] && [ ! -f "$dir/rc" ] && kill -0 -- "-$(cat "$dir/pid")" 2>/dev/null; then
    echo "$name is still running on the host (session $(cat "$dir/pid"))" >&2
    exit 3
  fi
  rm -rf "$dir"
  mkdir -p "$dir"
  # Started through sudo: the play's own login still writes beside it.
  [ -n "${SUDO_UID:-}" ] && chown "$SUDO_UID:${SUDO_GID:-$SUDO_UID}" "$dir"
  now >"$dir/started"
  # Room for the step's messages and outcome, taken before it starts: a step
  # that fills the disk would otherwise lose the very lines that say so, and
  # its exit code. The room is kept beyond the end of each file (fallocate
  # -n), and the files are written without truncating them: appended to, or
  # written over from the start (1<>), which keeps it.
  for file in out:1M err:1M rc.new:4K ended:4K; do
    : >"$dir/${file%:*}"
    fallocate -n -l "${file#*:}" "$dir/${file%:*}" 2>/dev/null
  done
  # The runner: a session of its own, so that the whole step ends together;
  # its input, output and error are not the ssh session's.
  KESTREL_PROGRESS_FILE=$dir/progress setsid sh -c '
    dir=$1 lock=$2 id=$3 bound=$4 stale=$5
    shift 5
    "$@" >>"$dir/out" 2>>"$dir/err" </dev/null &
    child=$!
    echo $$ >"$dir/pid"
    started=$(date +%s)
    outcome=
    while kill -0 "$child" 2>/dev/null; do
      sleep 1
      [ -f "$dir/kill" ] && { outcome=$(cat "$dir/kill"); break; }
      [ $(( $(date +%s) - started )) -gt "$bound" ] && { outcome=bound; break; }
      heartbeat=$(stat -c %Y "$lock/owner" 2>/dev/null || echo 0)
      if [ "$(sed -n 1p "$lock/owner" 2>/dev/null)" != "$id" ] ||
         [ $(( $(date +%s) - heartbeat )) -gt "$stale" ]; then
        outcome=abandoned; break
      fi
    done
    if [ -n "$outcome" ]; then
      # CONT too: a stopped process takes its TERM only when it goes on.
      kill -TERM "$child" 2>/dev/null
      kill -CONT "$child" 2>/dev/null
      for _ in $(seq 1 20); do kill -0 "$child" 2>/dev/null || break; sleep 0.5; done
      echo "$outcome" 1<>"$dir/rc.new"
      date +%s 1<>"$dir/ended"
      mv "$dir/rc.new" "$dir/rc"
      kill -KILL 0
    fi
    wait "$child"
    echo $? 1<>"$dir/rc.new"
    date +%s 1<>"$dir/ended"
    mv "$dir/rc.new" "$dir/rc"
  ' step-runner "$dir" "$lock" "$id" "$bound" "$stale" "$@" </dev/null >/dev/null 2>&1 &
  for _ in $(seq 1 50); do [ -f "$dir/pid" ] && break; sleep 0.1; done
  echo "started $name"
  ;;

wait)
  id=$3 name=$4 seconds=$5 stall=${6:-0}
  dir=$fleet/steps/$name
  # The step's last sign of life: its progress line or its output changed.
  moved() {
    stat -c %Y "$dir/started" "$dir/progress" "$dir/out" "$dir/err" 2>/dev/null | sort -n | tail -n 1
  }
  # The session cut off (Ctrl-C on the control machine, or a lost
  # connection): the step and the lock go with it.
  trap 'echo cut-off >"$dir/kill"; [ "$(owner_of)" = "$id" ] && rm -rf "$lock"; exit 129' HUP INT TERM
  end=$(( $(now) + seconds ))
  while :; do
    [ "$(owner_of)" = "$id" ] && touch "$lock/owner"
    [ -f "$dir/rc" ] && break
    # A runner that is gone without a word (the host restarted, or someone
    # killed it) ended its step.
    if [ -f "$dir/pid" ] && [ ! -d "/proc/$(cat "$dir/pid")" ] && [ ! -f "$dir/rc" ]; then
      echo vanished >"$dir/rc"
      now >"$dir/ended"
      break
    fi
    if [ "$stall" -gt 0 ] && [ ! -f "$dir/kill" ] && [ $(( $(now) - $(moved) )) -ge "$stall" ]; then
      echo "moved=$(moved)"
      echo "still=$(( $(now) - $(moved) ))"
      echo stalled >"$dir/kill"
    fi
    [ "$(now)" -ge "$end" ] && [ ! -f "$dir/kill" ] && break
    sleep 1
  done
  trap - HUP INT TERM
  started=$(cat "$dir/started" 2>/dev/null || now)
  if [ -f "$dir/rc" ]; then
    echo "state=done"
    echo "rc=$(cat "$dir/rc")"
    echo "seconds=$(( $(cat "$dir/ended") - started ))"
  else
    echo "state=running"
    echo "seconds=$(( $(now) - started ))"
  fi
  if [ -s "$dir/progress" ]; then
    echo "progress=$(tr -d '\r' <"$dir/progress" | tail -n 1)"
  else
    # A step without a progress file of its own (the build): Ninja's last
    # "[n/N]" of its output.
    echo "progress=$(grep -a -o '^\[[0-9]*/[0-9]*\]' "$dir/out" 2>/dev/null | tail -n 1 |
                     sed 's|^\[\([0-9]*\)/\([0-9]*\)\]$|build step \1 of \2|')"
  fi
  [ "$(owner_of)" = "$id" ] || echo "lock=lost"
  ;;

kill)
  name=$3 reason=${4:-killed}
  dir=$fleet/steps/$name
  [ -f "$dir/rc" ] && { echo "already ended"; exit 0; }
  echo "$reason" >"$dir/kill"
  for _ in $(seq 1 30); do [ -f "$dir/rc" ] && { echo "ended"; exit 0; }; sleep 1; done
  [ -f "$dir/pid" ] && end_session "$(cat "$dir/pid")"
  echo "ended"
  ;;

abort)
  id=$3
  # The play's step: still ours, or already told to stop (the cut-off
  # session of its `wait` gave the folder back first). It has ended when
  # this says "released".
  for dir in "$fleet"/steps/*/; do
    dir=${dir%/}
    [ -f "$dir/pid" ] && [ ! -f "$dir/rc" ] && [ -d "/proc/$(cat "$dir/pid")" ] || continue
    if [ "$(owner_of)" = "$id" ]; then
      [ -f "$dir/kill" ] || echo interrupted >"$dir/kill"
    elif [ ! -f "$dir/kill" ]; then
      continue
    fi
    for _ in $(seq 1 25); do [ -f "$dir/rc" ] && break; sleep 1; done
    [ -f "$dir/rc" ] || end_session "$(cat "$dir/pid")"
    echo "stopped ${dir##*/}"
  done
  [ "$(owner_of)" = "$id" ] && rm -rf "$lock"
  echo "released"
  ;;

report)
  name=$3
  dir=$fleet/steps/$name
  one_line() { tr -d '\r' | sed 's/[[:space:]]\{1,\}/ /g' | awk 'NF { printf "%s%s", (n++ ? " / " : ""), $0 }'; }
  # The compiler's first errors, not the last lines of other files' progress.
  echo "errors=$(grep -h -m 6 -E '(^|[ :])(fatal )?error:' "$dir/out" "$dir/err" 2>/dev/null | head -n 6 | one_line)"
  echo "kestrel=$(grep -h '^kestrel:' "$dir/err" "$dir/out" 2>/dev/null | head -n 4 | one_line)"
  # cmake's own complaint, not the usage it prints after it: "CMake Error
  # at FILE:LINE (message):" with the message below it, "CMake Error: ...",
  # or the line before a "Usage: cmake" (a bad switch of cmake --build).
  echo "cmake=$(tr -d '\r' <"$dir/out" 2>/dev/null | awk '
    /^CMake Error/ { line = $0; if ($0 ~ /:$/) { getline more; line = line " " more }; print line; exit }
    /^Usage: cmake/ { if (last != "") print last; exit }
    NF { last = $0 }' | one_line)"
  if grep -q -i 'No space left on device' "$dir/out" "$dir/err" 2>/dev/null; then echo "full=yes"; else echo "full=no"; fi
  echo "free=$(df -P -k "$work" 2>/dev/null | awk 'NR == 2 { printf "%d MiB of %d MiB free on %s", $4 / 1024, $2 / 1024, $6 }')"
  echo "tail=$(cat "$dir/err" "$dir/out" 2>/dev/null | tail -n 6 | one_line)"
  ;;

*)
  echo "step.sh: unknown action $action" >&2
  exit 2
  ;;
esac
