#!/usr/bin/env bash
# The example units for running the fleet play on a schedule, as a lab admin
# installs them: with User= and WorkingDirectory= set to a login and a fleet/
# folder of this machine, systemd's own checker takes both (the timer's
# calendar, the service it starts, a command that exists); the service runs
# the play from fleet/ as the docs say, and its stop sends SIGTERM to
# ansible-playbook alone (what that does is fleet_playbook's to show).
#
# Usage: fleet_schedule.sh <source folder>
set -uo pipefail
source=$(cd "$1" && pwd)
work=$(mktemp -d /tmp/kestrel-schedule-XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "fleet schedule: $*" >&2
  exit 1
}
command -v systemd-analyze >/dev/null || fail "systemd-analyze is missing (./scripts/install-deps installs systemd)"
service=$source/fleet/schedule/kestrel-fleet.service
timer=$source/fleet/schedule/kestrel-fleet.timer

value() { sed -n "s/^$2=//p" "$1"; }  # unit file, key
[ "$(value "$service" ExecStart)" = "/usr/bin/ansible-playbook benchmark.yml" ] ||
  fail "the service does not run the play from fleet/: $(value "$service" ExecStart)"
[ "$(value "$service" KillMode)" = mixed ] || fail "a stop would not send SIGTERM to ansible-playbook alone"
[ "$(value "$service" Type)" = oneshot ] || fail "the service is no oneshot: a second start would not wait for the play"
[ "$(value "$service" TimeoutStopSec)" -ge 60 ] || fail "the play has less than a minute to stop its hosts"

sed -e "s|^User=.*|User=$(id -un)|" -e "s|^WorkingDirectory=.*|WorkingDirectory=$source/fleet|" \
  "$service" >"$work/kestrel-fleet.service"
cp "$timer" "$work/kestrel-fleet.timer"
checked=$(cd "$work" && systemd-analyze verify ./kestrel-fleet.timer ./kestrel-fleet.service 2>&1) ||
  fail "systemd refuses the units: $checked"
[ -z "$checked" ] || fail "systemd warns about the units: $checked"
next=$(systemd-analyze calendar "$(value "$timer" OnCalendar)" 2>&1) || fail "the timer's calendar: $next"
grep -q "Next elapse:" <<<"$next" || fail "the timer never elapses: $next"
# A broken calendar is caught by the same check.
sed 's/^OnCalendar=.*/OnCalendar=nightly at two/' "$timer" >"$work/kestrel-fleet.timer"
(cd "$work" && systemd-analyze verify ./kestrel-fleet.timer ./kestrel-fleet.service >/dev/null 2>&1) &&
  fail "systemd-analyze took a timer without a calendar it knows"
echo "fleet schedule: the timer and the service are taken by systemd; the service runs the play from fleet/ and stops it with SIGTERM"
