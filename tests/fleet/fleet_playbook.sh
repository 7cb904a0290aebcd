#!/usr/bin/env bash
# The fleet playbook for real, against hosts that are ssh servers of this
# test on the loopback interface: six sshd processes, each with its own
# configuration, host key, port and pid file, accepting a key the test makes;
# each inventory host has its own work folder. Host keys are checked against
# a known_hosts file the test writes. The hosts build through one compiler
# cache, so the source is compiled once for all of them, in the first play.
#
# 1. A first play on alpha, Validate All only; a second play started
#    meanwhile is refused by the lock of alpha's work folder. alpha's
#    Validation file holds one block, no benchmark ran, and the run record
#    beside the file names the commit.
# 2. One play, on a terminal (script) whose input never says a word, over
#    alpha again (both runs: one more Validation block and the first
#    Benchmark block, no new build), beta with a commit whose candidate fails
#    validation (named, and failing the play as asked), with a candidate
#    registered from a table (found in the built catalogue, though the
#    sources do not show its name), and a Benchmark All past its bound
#    (stopped on the host, no block, its validation kept), gamma frozen
#    during Benchmark All (named with what it was doing when last heard,
#    while still frozen; its Validate All kept; its run ends on its own),
#    stuck, built with the examples' folder, whose example candidate passes
#    Validate All and whose kestrel then freezes while its ssh server
#    answers (named as stalled and stopped there), a host whose build fails
#    (its first compiler error named, the log fetched), a host whose disk
#    fills up during the build (named as full), one whose disk fills up at
#    the unpack, one whose login shell runs no sh commands, one whose
#    inventory names a Python that is not there and one that has no Python
#    3 at all (each named as such), twins of one image (the same machine ID
#    and host name) whose kestrel's clock stands still, so that their blocks
#    are the same (both hosts' runs kept, in results/, the site, show and
#    compare), and hosts with an unknown and a changed host key (named at
#    once with the remedy, and the known-hosts file in use). The progress
#    lines say how long the whole play has left, alpha's first estimate at
#    the pace of its earlier Validate All.
# 3. Bad settings are refused before any host is touched.
# 4. Options that change between plays: stuck's fleet play had a further
#    candidate folder, ran its candidate and recorded the options; the next
#    play without it has no such candidate (its pattern is refused before
#    anything runs, in kestrel's words), and a host whose option cmake
#    refuses fails with cmake's own line.
# 5. SIGTERM to ansible-playbook alone during Benchmark All: the step on the
#    host ends, the lock is given back, the play prints what was kept and
#    ends with 143, and nothing is left running or behind. Started again,
#    the play skips the Validate All that was kept; Ctrl-C then stops it
#    the same way, with 130.
# 6. Meanwhile, --check says what it would do, that the play started again
#    holds alpha, which host has its build and which has not, and changes
#    nothing. At the end gamma's run has ended on its own.
# After every play no process of the test is left but the servers; at the end
# the servers are stopped by their pid. /run/sshd, which sshd needs, may be
# made here and is never removed: another sshd of this machine may use it.
#
# Usage: fleet_playbook.sh <source folder> <kestrel-results program>
set -uo pipefail
# The host whose disk fills up has a small file system of its own: a tmpfs
# in a mount namespace of this test, which goes with the test's last process
# however the test ends. Where no namespace can be made (not root, or a
# container that refuses), that host is left out, and the test says so.
if [ -z "${KESTREL_FLEET_NAMESPACE:-}" ] && [ "$(id -u)" -eq 0 ] &&
   unshare --mount --propagation private true 2>/dev/null; then
  KESTREL_FLEET_NAMESPACE=yes exec unshare --mount --propagation private bash "$0" "$@"
fi
source=$(cd "$1" && pwd)
results_program=$(realpath "$2")
work=$(mktemp -d /tmp/kestrel-fleet-XXXXXX)
cd /

declare -A server_pid server_port
stopped=()
full_disk= tight_disk=
cleanup() {
  local pid
  for pid in "${stopped[@]}"; do kill -CONT "$pid" 2>/dev/null; done
  for pid in "${server_pid[@]}"; do
    kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  done
  [ -n "$full_disk" ] && umount "$full_disk"
  [ -n "$tight_disk" ] && umount "$tight_disk"
  # KESTREL_FLEET_KEEP=1 keeps the logs and the hosts' folders to look at.
  if [ -n "${KESTREL_FLEET_KEEP:-}" ]; then echo "fleet playbook: kept $work" >&2; else rm -rf "$work"; fi
}
trap cleanup EXIT

fail() {
  echo "fleet playbook: $*" >&2
  exit 1
}
for tool in ansible-playbook /usr/sbin/sshd ssh-keygen git script ccache; do
  command -v "$tool" >/dev/null || fail "$tool is missing (./scripts/install-deps installs it)"
done
# The clock of the twin hosts' kestrel stands still at one second, so that
# both write the same blocks.
faketime_lib=$(ls /usr/lib/*/faketime/libfaketime.so.1 2>/dev/null | head -n 1)
[ -n "$faketime_lib" ] || fail "libfaketime is missing (./scripts/install-deps installs package faketime)"

# sshd run by root checks its privilege separation folder first.
if [ "$(id -u)" -eq 0 ] && [ ! -d /run/sshd ]; then
  mkdir -p -m 0755 /run/sshd
fi

ssh-keygen -q -t ed25519 -N '' -C kestrel-fleet-test -f "$work/client_key" || fail "ssh-keygen failed"
: >"$work/known_hosts"

# Without PAM, sshd refuses a login whose password is locked ("!" in
# /etc/shadow, as for a root without a password), key or not; PAM's account
# check does not, but its session modules may need more than a container
# gives. So PAM only where the lock would refuse us.
use_pam=no
[[ $(getent shadow "$(id -un)" 2>/dev/null | cut -d: -f2) == '!'* ]] && use_pam=yes

free_port() {
  /usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# Starts the ssh server of one host and waits until it accepts connections;
# further lines go to its configuration. The command in the array launch, when
# set, starts the server (its last word is the server's program).
launch=()
start_server() {
  local name=$1 dir=$work/servers/$1 attempt port pid
  shift
  mkdir -p "$dir"
  [ -f "$dir/host_key" ] || ssh-keygen -q -t ed25519 -N '' -f "$dir/host_key" || fail "ssh-keygen failed"
  for attempt in 1 2 3 4 5; do
    port=$(free_port)
    cat >"$dir/sshd_config" <<EOF
Port $port
ListenAddress 127.0.0.1
HostKey $dir/host_key
PidFile $dir/sshd.pid
AuthorizedKeysFile $work/client_key.pub
PubkeyAuthentication yes
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM $use_pam
StrictModes no
PermitRootLogin prohibit-password
X11Forwarding no
Subsystem sftp internal-sftp
LogLevel ERROR
$(printf '%s\n' "$@")
EOF
    "${launch[@]}" /usr/sbin/sshd -D -e -f "$dir/sshd_config" 2>>"$dir/sshd.log" &
    pid=$!
    # Ready once the port takes a connection; a port another program took in
    # the meantime makes sshd end, and the next attempt takes another one.
    while kill -0 "$pid" 2>/dev/null; do
      if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
        server_pid[$name]=$pid
        server_port[$name]=$port
        echo "[127.0.0.1]:$port $(cat "$dir/host_key.pub")" >>"$work/known_hosts"
        return 0
      fi
      sleep 0.1
    done
    wait "$pid" 2>/dev/null
  done
  cat "$dir/sshd.log" >&2
  fail "the ssh server of $name did not start"
}

# Processes of the test other than this script and its servers: anything
# that runs from, in or on a file of the work folder, and every process the
# servers started (their sessions), which should all have ended with the play.
# A folder in still_running is left out: a step there that is still meant to
# run.
still_running=
leftovers() {
  local p pid ppid cmd listeners=" ${server_pid[*]} "
  for p in /proc/[0-9]*; do
    pid=${p#/proc/}
    [ "$pid" = $$ ] || [ "$pid" = "$BASHPID" ] && continue
    [[ $listeners == *" $pid "* ]] && continue
    cmd=$(tr '\0' ' ' 2>/dev/null <"$p/cmdline") || continue
    if [ -n "$still_running" ] && [[ $cmd == *"$still_running"* || $(readlink "$p/cwd" 2>/dev/null) == "$still_running"* ||
                                     $(readlink "$p/exe" 2>/dev/null) == "$still_running"* ]]; then
      continue
    fi
    ppid=$(awk '{print $4}' 2>/dev/null <"$p/stat") || continue
    if [[ $cmd == *"$work"* || $(readlink "$p/cwd" 2>/dev/null) == "$work"* ||
          $(readlink "$p/exe" 2>/dev/null) == "$work"* || $listeners == *" $ppid "* ]]; then
      echo "$pid $cmd"
    fi
  done
}
# Sessions and the control machine's watcher take a moment to go.
expect_no_leftovers() {  # what ended, seconds to allow
  local left _
  for _ in $(seq 1 $((${2:-5} * 5))); do
    left=$(leftovers)
    [ -z "$left" ] && return 0
    sleep 0.2
  done
  fail "processes left after $1:"$'\n'"$left"
}

for name in alpha beta gamma; do start_server "$name"; done
# A login whose shell runs no sh commands: every command gets the same answer.
start_server odd "ForceCommand echo 'odd-shell: no such command' >&2; exit 127"
# Two hosts of one image (the same machine ID and host name, as all hosts of
# this test have) whose kestrel's clock stands still: both write the same
# blocks, in the same second.
start_server twins "SetEnv LD_PRELOAD=$faketime_lib \"FAKETIME=2027-01-03 06:00:00\" FAKETIME_ONLY_CMDS=kestrel FAKETIME_DONT_FAKE_MONOTONIC=1"
# A host without Python 3: its server's file system has none (in a mount
# namespace of its own, inside the test's).
bare=
if [ -n "${KESTREL_FLEET_NAMESPACE:-}" ]; then
  launch=(unshare --mount --propagation private sh -c \
    'for p in /usr/bin/python3*; do [ -L "$p" ] || mount --bind /dev/null "$p" || exit 1; done; exec "$0" "$@"')
  start_server bare && bare=yes
  launch=()
fi
# 10 MiB: room for the source and its unpacked copy, not for the build.
if [ -n "${KESTREL_FLEET_NAMESPACE:-}" ]; then
  mkdir -p "$work/hosts/crammed"
  mount -t tmpfs -o size=10m kestrel-fleet-test "$work/hosts/crammed" && full_disk=$work/hosts/crammed
  # 4 MiB: room for the source archive, not for it and its unpacked copy.
  mkdir -p "$work/hosts/tight"
  [ -n "$full_disk" ] && mount -t tmpfs -o size=4m kestrel-fleet-test "$work/hosts/tight" && tight_disk=$work/hosts/tight
fi
[ -n "$full_disk" ] ||
  echo "fleet playbook: no host with a full disk and none without Python: their file systems need root and a mount namespace" >&2
# One candidate where a play only has to run: a Benchmark All of it takes
# some 20 s; beta adds the one its commit breaks.
candidates=Trim_RTL_Pas_1_a
both_candidates=Trim_RTL_Pas_1_a,Trim_RTL_Pas_2_a,Trim_RTL_Pas_3_a

# The commits the hosts build: this checkout's HEAD, and two made here on top
# of it in a clone: one whose Trim_RTL_Pas_2_a leaves the string untrimmed,
# one that does not compile.
commit=$(git -C "$source" rev-parse HEAD) || fail "$source is not a git checkout"
git clone -q --shared --no-checkout "$source" "$work/repo" || fail "git clone failed"
git -C "$work/repo" -c advice.detachedHead=false checkout -q "$commit" || fail "git checkout failed"
make_commit() {  # message; the change is made by the commands on standard input
  (cd "$work/repo" && git checkout -q "$commit" && bash -e && git -c user.name=test -c user.email=test@localhost \
     commit -q -a -m "$1" && git rev-parse HEAD)
}
# The first also registers Trim_RTL_Pas_3_a from a table, a name that
# appears nowhere in the sources as one, and Trim_RTL_Pas_4_a, which traps:
# its verdict and its benchmark line are the same on every host.
untrimmed=$(make_commit "Trim_RTL_Pas_2_a leaves the string as it is; Trim_RTL_Pas_3_a and a trapping Trim_RTL_Pas_4_a from a table" <<'EOF'
sed -i 's/^KESTREL_TRIM_COPY(Trim_RTL_Pas_2_a, 12, kestrel::ReferenceTrimSteps)$/namespace kestrel { inline void Untrimmed(CountedString s, CountedString* result) { *result = s; } }\nKESTREL_TRIM_COPY(Trim_RTL_Pas_2_a, 12, kestrel::Untrimmed)/' candidates/trim_rtl_unit.cpp
sed -i 's/^void RegisterTrimRTLUnit() {$/struct FleetEntry { const char* name; TrimFunction f; };\nvoid Trapping(CountedString, CountedString*) { __builtin_trap(); }\nconst FleetEntry kFleetTable[] = {{"Trim_RTL_Pas_" "3_a", ReferenceTrim}, {"Trim_RTL_Pas_" "4_a", Trapping}};\n\n&\n  for (const FleetEntry\& c : kFleetTable) RegisterFunction(c.name, c.f);/' candidates/trim_rtl_unit.cpp
grep -q Untrimmed candidates/trim_rtl_unit.cpp
grep -q kFleetTable candidates/trim_rtl_unit.cpp
EOF
) || fail "could not make the commit with a failing candidate"
unbuildable=$(make_commit "A file that does not compile" <<'EOF'
echo 'int kestrel_fleet_test_broken = ;' >>candidates/trim_rtl_unit.cpp
EOF
) || fail "could not make the commit that does not build"

write_inventory() {  # further host lines
  {
    echo "[kestrel]"
    for name in alpha beta gamma; do
      echo "$name ansible_port=${server_port[$name]:-1} kestrel_work=$work/hosts/$name"
    done
    printf '%s\n' "$@"
    echo
    echo "[all:vars]"
    echo "ansible_host=127.0.0.1"
    echo "ansible_user=$(id -un)"
    echo "ansible_ssh_private_key_file=$work/client_key"
    echo "ansible_ssh_common_args='-o UserKnownHostsFile=$work/known_hosts'"
    echo "ansible_python_interpreter=/usr/bin/python3"
    echo "kestrel_candidates=$candidates"
    echo "kestrel_commit=$commit"
  } >"$work/inventory.ini"
}
write_inventory
# Every host builds through the compiler cache (a host's own options, in
# host_vars/, replace these).
launcher="env;CCACHE_DIR=$work/ccache;CCACHE_BASEDIR=$work/hosts;CCACHE_NOHASHDIR=1;CCACHE_SLOPPINESS=include_file_mtime,include_file_ctime,time_macros;ccache"
cached_build="'-DCMAKE_CXX_COMPILER_LAUNCHER=$launcher' '-DCMAKE_C_COMPILER_LAUNCHER=$launcher'"
mkdir -p "$work/group_vars" "$work/host_vars"
printf 'kestrel_cmake_options: "%s"\nkestrel_build_jobs: 2\n' "$cached_build" >"$work/group_vars/all.yml"
host_options() {  # host, its kestrel_cmake_options (none: the group's)
  if [ $# -eq 1 ]; then rm -f "$work/host_vars/$1.yml"; else printf 'kestrel_cmake_options: "%s"\n' "$2" >"$work/host_vars/$1.yml"; fi
}

# Ansible's own files go to the work folder. Its ssh connections are shared
# by a host's tasks through a master, as with Ansible's own settings, but the
# masters end 4 s after their last task rather than 60 s, so that a play's
# are gone before the test looks for processes left behind.
export ANSIBLE_HOME=$work/ansible ANSIBLE_LOCAL_TEMP=$work/ansible/tmp ANSIBLE_REMOTE_TEMP=$work/ansible/remote
export ANSIBLE_SSH_ARGS='-o ControlMaster=auto -o ControlPersist=4s'
export ANSIBLE_NOCOLOR=1 ANSIBLE_RETRY_FILES_ENABLED=0 ANSIBLE_CONFIG=$source/fleet/ansible.cfg
export ANSIBLE_INVENTORY=$work/inventory.ini
# A server on the loopback interface answers at once; a frozen one is named
# and given up sooner than with the fleet's 15 s.
export ANSIBLE_TIMEOUT=6
# One compiler cache for every host (group_vars above): the folders differ,
# the compilations do not. The control machine's temporary files go to the
# work folder, where the test can see them go.
mkdir "$work/tmp"
play_command() {  # further ansible-playbook arguments, printed one a line
  printf '%s\n' ansible-playbook "$source/fleet/benchmark.yml" \
    -e "kestrel_repository=$work/repo" -e "kestrel_results_root=$work/results" \
    -e "kestrel_results_program=$results_program" -e "kestrel_site_output=$work/site" \
    -e kestrel_progress_seconds=3 -e kestrel_alive_seconds=2 \
    "$@"
}
play() {  # log name, further ansible-playbook arguments
  local log=$work/$1.log
  shift
  local command
  mapfile -t command < <(play_command "$@")
  TMPDIR=$work/tmp "${command[@]}" >"$log" 2>&1 </dev/null
}
show_log() { tail -80 "$work/$1.log" >&2; }
expect_log() {  # log name, extended pattern, what is missing
  grep -Eq -- "$2" "$work/$1.log" || { show_log "$1"; fail "$3"; }
}

blocks() {  # kind (validation or benchmark), file
  grep -c "Running \"kestrel\" $1 version" "$2"
}
# A host's results folder holds one Validation and one Benchmark file with
# the given number of blocks each, and none of a kind whose count is 0.
expect_blocks() {  # host, Validation blocks, Benchmark blocks
  local host=$1 folder=$work/results/$1 kind count files
  for kind in Validation Benchmark; do
    [ "$kind" = Validation ] && count=$2 || count=$3
    files=("$folder"/Trim_*_"${kind}"_*.txt)
    if [ "$count" -eq 0 ]; then
      [ ! -e "${files[0]}" ] || fail "$host: expected no $kind file in results/$host, found ${files[*]##*/}"
      continue
    fi
    [ ${#files[@]} -eq 1 ] && [ -f "${files[0]}" ] ||
      fail "$host: expected one $kind file in results/$host, found: $(ls "$folder" 2>&1 | tr '\n' ' ')"
    [ "$(blocks "${kind,,}" "${files[0]}")" -eq "$count" ] ||
      fail "$host: ${files[0]##*/} holds $(blocks "${kind,,}" "${files[0]}") blocks, expected $count"
  done
}
# The records kestrel wrote beside its files are gathered beside ours, one
# for each block, each naming the commit that was built and the narrowing.
expect_records() {  # host, commit, narrowing
  local host=$1 sha=$2 narrowing=$3 file records
  for file in "$work/hosts/$host/results"/Trim_*.runs.jsonl; do
    [ -f "$file" ] || continue
    records=$work/results/$host/${file##*/}
    [ -f "$records" ] || fail "$host: ${file##*/} was not gathered"
    grep -q "\"commit\":\"$sha\"" "$records" || fail "$host: no record of ${file##*/} names commit $sha: $(cat "$records")"
    grep -q "\"narrowing\":\"$narrowing\"" "$records" || fail "$host: no record names the narrowing: $(cat "$records")"
    [ "$(wc -l <"$records")" -eq "$(blocks "$([[ $file == *_Validation_* ]] && echo validation || echo benchmark)" \
          "${records%.runs.jsonl}.txt")" ] || fail "$host: ${file##*/} holds not one record for each block"
  done
}
verdicts_of() { tr -d '\r' <"$1" | grep -c $'\tPassed$'; }
lock_of() { echo "$work/hosts/$1/.fleet/lock"; }

# 1. The first play, on alpha and Validate All only, builds into the cache; a
# second play started meanwhile finds alpha's work folder taken and says so.
play first --limit alpha -e kestrel_run=validation &
first=$!
until [ -f "$(lock_of alpha)/owner" ]; do
  kill -0 "$first" 2>/dev/null || { show_log first; fail "the first play ended before it took alpha's work folder"; }
  sleep 0.2
done
play again --limit alpha && { show_log again; fail "a second play at once was not refused"; }
expect_log again "alpha: the work folder $work/hosts/alpha is in use by another play \(a play from .* last seen [0-9]+ s ago\)" \
  "the second play does not say that alpha's work folder is in use"
wait "$first" || { show_log first; fail "the first play failed"; }
expect_blocks alpha 1 0
file=$(echo "$work/results/alpha"/Trim_*_Validation_*.txt)
[ "$(verdicts_of "$file")" -eq 1 ] || fail "alpha: the validation block holds not one Passed verdict: $(cat "$file")"
expect_records alpha "$commit" "$candidates"
[ ! -e "$work/hosts/alpha/.fleet/steps/benchmark" ] || fail "Benchmark All ran in a play of Validate All only"
cp -r "$work/results/alpha" "$work/after-first-alpha"
expect_log first "Results from 1 of 1 hosts: alpha" "the summary does not name alpha"
expect_log first "Host +Outcome +Blocks +Failed candidates +Largest spread +Time" "the summary has no table"
expect_log first "alpha +results +1 +none +- +[0-9]+ min [0-9]+ s" "alpha's row of the table"
expect_log first '"msg": "build step [0-9]+ of [0-9]+ \(' "the cold build showed no progress"
[ -z "$(ls -A "$work/tmp")" ] || fail "the play left on this machine: $(ls -A "$work/tmp")"
[ ! -e "$(lock_of alpha)" ] || fail "the first play did not give alpha's work folder back"
grep -q "==> $work/results/alpha/Trim_" "$work/first.log" || grep -q "Site: $work/site" "$work/first.log" ||
  { show_log first; fail "the gathered files were neither shown nor made into a site"; }
expect_no_leftovers "the first play"

# 2. The fleet at once, on a terminal whose input stays silent: ssh must not
# ask anything. gamma's server and its sessions are stopped (SIGSTOP) as soon
# as gamma benchmarks, and continued only after the play has ended.
cp "$work/known_hosts" "$work/known_hosts.good"
other_key=$(ssh-keygen -q -t ed25519 -N '' -f "$work/other_key" && cut -d' ' -f1,2 "$work/other_key.pub")
echo "changed-key-alias $other_key" >>"$work/known_hosts"
write_inventory \
  "broken ansible_port=${server_port[alpha]} kestrel_work=$work/hosts/broken kestrel_commit=$unbuildable" \
  "stranger ansible_host=localhost ansible_port=${server_port[alpha]} kestrel_work=$work/hosts/stranger" \
  "changeling ansible_host=localhost ansible_port=${server_port[alpha]} kestrel_work=$work/hosts/changeling ansible_ssh_common_args='-o UserKnownHostsFile=$work/known_hosts -o HostKeyAlias=changed-key-alias'" \
  "stuck ansible_port=${server_port[alpha]} kestrel_work=$work/hosts/stuck kestrel_candidates=Trim_TPL_Pas_1_a kestrel_stall_minutes=0.25" \
  "odd ansible_port=${server_port[odd]} kestrel_work=$work/hosts/odd" \
  "twin-a ansible_port=${server_port[twins]} kestrel_work=$work/hosts/twin-a kestrel_commit=$untrimmed kestrel_candidates=Trim_RTL_Pas_4_a" \
  "twin-b ansible_port=${server_port[twins]} kestrel_work=$work/hosts/twin-b kestrel_commit=$untrimmed kestrel_candidates=Trim_RTL_Pas_4_a" \
  "viper ansible_port=${server_port[alpha]} kestrel_work=$work/hosts/viper ansible_python_interpreter=$work/no-such/python3" \
  ${bare:+"bare ansible_port=${server_port[bare]} kestrel_work=$work/hosts/bare ansible_python_interpreter=auto_silent"} \
  ${full_disk:+"crammed ansible_port=${server_port[alpha]} kestrel_work=$full_disk"} \
  ${tight_disk:+"tight ansible_port=${server_port[alpha]} kestrel_work=$tight_disk"}
sed -i "s|^beta .*|& kestrel_commit=$untrimmed kestrel_fail_on_failed_candidates=true kestrel_candidates=$both_candidates kestrel_benchmark_minutes=0.1|" \
  "$work/inventory.ini"
# changeling and stranger name localhost: a host of 127.0.0.1 and alpha's
# port would share the ssh master of the other hosts there, which a host key
# never checks again.
# gamma benchmarks longer than it takes its run to notice that the play is gone.
sed -i "s|^gamma .*|& kestrel_candidates='Trim_RTL_*'|" "$work/inventory.ini"
# stuck builds the examples' candidates too, and runs one of them.
host_options stuck "$cached_build -DKESTREL_CANDIDATE_FOLDERS=examples/candidates"
mapfile -t command < <(play_command)
printf -v command_line '%q ' "${command[@]}"
# The terminal's input: a pipe that is open and never written to.
mkfifo "$work/silent"
exec 7<>"$work/silent"
TMPDIR=$work/tmp script -q -e -c "$command_line" /dev/null <"$work/silent" >"$work/fleet.log" 2>&1 &
fleet=$!
# The sshd processes under gamma's server: its sessions.
sessions_of() {
  local p
  for p in /proc/[0-9]*; do
    [ "$(awk '{print $4}' 2>/dev/null <"$p/stat")" = "$1" ] && [ "$(readlink "$p/exe")" = /usr/sbin/sshd ] && {
      echo "${p#/proc/}"
      sessions_of "${p#/proc/}"
    }
  done
}
# stuck's kestrel and its candidates' programs: the processes of its
# Benchmark All's session but the step runner, the session's leader, which
# is to notice the stall and stop them, and the runner's own helpers (the
# sleep of its watch loop): a runner whose sleep is stopped never looks
# again, and the stall would go unhandled.
kestrel_of_stuck() {
  local p stat runner comm
  runner=$(cat "$work/hosts/stuck/.fleet/steps/benchmark/pid" 2>/dev/null) || return 0
  for p in /proc/[0-9]*; do
    stat=$(cat "$p/stat" 2>/dev/null) || continue
    comm=${stat#*(}
    comm=${comm%%)*}
    stat=${stat##*) }
    set -- $stat
    [ "$4" = "$runner" ] && [ "${p#/proc/}" != "$runner" ] || continue
    [ "$2" = "$runner" ] && [ "$comm" != kestrel ] && continue
    echo "${p#/proc/}"
  done
}
# stuck's kestrel freezes once Benchmark All has shown progress.
(
  until [ -s "$work/hosts/stuck/.fleet/steps/benchmark/progress" ]; do
    kill -0 "$fleet" 2>/dev/null || exit 0
    sleep 0.2
  done
  # A process that ended meanwhile (a short piece of work) is no matter.
  frozen=$(kestrel_of_stuck)
  [ -n "$frozen" ] && { kill -STOP $frozen 2>/dev/null; date +%s >"$work/stuck-frozen"; }
) &
freezer=$!
until [ -f "$work/hosts/gamma/.fleet/steps/benchmark/pid" ]; do
  kill -0 "$fleet" 2>/dev/null || { show_log fleet; fail "the fleet play ended before gamma benchmarked"; }
  sleep 0.2
done
stopped=("${server_pid[gamma]}" $(sessions_of "${server_pid[gamma]}"))
kill -STOP "${stopped[@]}"
wait "$fleet"
code=$?
[ "$code" -eq 2 ] || [ "$code" -eq 4 ] || { show_log fleet; fail "the fleet play with failing hosts ended with $code, not 2 or 4"; }
wait "$freezer"
exec 7>&-
# Still frozen here: the play did not wait for gamma.
kill -CONT "${stopped[@]}"
stopped=()
tr -d '\r' <"$work/fleet.log" >"$work/fleet.log.new" && mv "$work/fleet.log.new" "$work/fleet.log"
expect_log fleet "gamma: stopped answering during Benchmark All; last heard at [0-9]{2}:[0-9]{2}:[0-9]{2} UTC, [0-9.]+ min into it" \
  "gamma is not named as frozen during Benchmark All, with when it was last heard"
[ -f "$work/stuck-frozen" ] || { show_log fleet; fail "stuck's kestrel was never frozen"; }
expect_log fleet "stuck: Benchmark All stalled at .+: no progress and no output for 0\.[0-9] min, since [0-9:]+ UTC; it was stopped on the host" \
  "stuck's frozen kestrel is not named as stalled"
[ "$(cat "$work/hosts/stuck/.fleet/steps/benchmark/rc" 2>/dev/null)" = stalled ] ||
  fail "stuck's Benchmark All was not stopped as stalled: $(cat "$work/hosts/stuck/.fleet/steps/benchmark/rc" 2>&1)"
[ -z "$(kestrel_of_stuck)" ] || fail "stuck's kestrel still runs: $(kestrel_of_stuck)"
expect_log fleet "kestrel_candidates=$both_candidates: Trim_RTL_Pas_3_a matches no name that commit [0-9a-f]+ registers in plain sight" \
  "no warning for the name the sources do not show"
expect_log fleet "stranger: cannot be reached: .*Host key verification failed.*ssh-keyscan -p ${server_port[alpha]} localhost.* add them to $work/known_hosts \(ssh-keygen -f $work/known_hosts -R .?.?\[localhost\]:${server_port[alpha]}" \
  "the host with an unknown key is not named with the remedy and the known-hosts file in use"
expect_log fleet "changeling: cannot be reached: .*(IDENTIFICATION HAS CHANGED|Host key verification failed).*ssh-keyscan" \
  "the host with a changed key is not named with the remedy"
expect_log fleet "broken: the build failed: .*error: expected primary-expression.*logs/build.log" \
  "the failed build is not named with its compiler error"
grep -q "kestrel_fleet_test_broken" "$work/results/broken/logs/build.log" 2>/dev/null || fail "the build log was not fetched"
expect_log fleet "alpha +results +2 +none +[0-9.,]+ ?% \(Trim_RTL_Pas_1_a\) +[0-9]+ min [0-9]+ s" "alpha's row of the table"
expect_log fleet '"msg": "Benchmark All: (round [0-9]+ of [0-9]+, )?[0-9]+ of [0-9]+ measurements' "no progress of Benchmark All was shown"
expect_log fleet "beta +failed +1 +Trim_RTL_Pas_2_a " "beta's failed candidate is not in the table"
expect_log fleet "beta: Benchmark All passed its bound of 0.1 min and was stopped on the host.*what it wrote before is in $work/results/beta" \
  "beta's bound is not named"
expect_log fleet "beta: candidates failed validation: Trim_RTL_Pas_2_a" "beta's failed candidate did not fail the play"
expect_log fleet "Results from 3 of $((11 + ${full_disk:+1} + ${tight_disk:+1} + ${bare:+1})) hosts: alpha, twin-a, twin-b," \
  "the summary of the fleet play"
# Hosts without Python 3 fail alone, each with a line that says so.
expect_log fleet "viper: ansible_python_interpreter=$work/no-such/python3 is no Python 3 there \(.*$work/no-such/python3: .*not found\)" \
  "the host whose interpreter is missing is not named as such"
if [ -n "$bare" ]; then
  expect_log fleet "bare: no Python 3 \(/usr/bin/python3: .*/usr/bin/python3: Permission denied\)" "the host without Python 3 is not named as such"
fi
# The whole play's estimate, kept up to date in the progress lines.
expect_log fleet '"msg": "Benchmark All: .*\([0-9.]+ min\); the play: (about [0-9]+ min|less than a minute) left' \
  "the progress lines do not say how long the play has left"
expect_log fleet '"msg": "1 candidate: about [0-9.]+ min for Validate All and Benchmark All here \(at the pace of its last run where it has one, else by a first guess\); the play: ' \
  "alpha's estimate does not take its last Validate All's pace"
expect_log fleet "odd: answers, but its login shell did not run the play's sh commands \(it said: odd-shell: no such command, exit code 127\)" \
  "the host whose shell runs no sh commands is not named as such"
if [ -n "$full_disk" ]; then
  expect_log fleet "crammed: the disk is full during the build \(No space left on device\): [0-9]+ MiB of 10 MiB free on $full_disk; the whole log is in $work/results/crammed/logs/build.log" \
    "the full disk is not named"
fi
if [ -n "$tight_disk" ]; then
  expect_log fleet "tight: the disk is full during the unpack of the source \(No space left on device\): [0-9]+ MiB of 4 MiB free on $tight_disk\"" \
    "the disk that fills up at the unpack is not named as full"
  [ ! -e "$tight_disk/source.new" ] || fail "tight: the half-unpacked source was left"
fi
expect_blocks alpha 2 1
expect_blocks beta 1 0
# The twins wrote the same blocks in the same second; each host keeps its
# own, its records name it, and the site, show and compare take them as two
# hosts' runs.
for twin in twin-a twin-b; do
  expect_blocks $twin 1 1
  expect_records $twin "$untrimmed" Trim_RTL_Pas_4_a
  grep -q "\"host\":\"$twin\"" "$work/results/$twin"/Trim_*_Benchmark_*.runs.jsonl ||
    fail "$twin: its run record does not name it: $(cat "$work/results/$twin"/Trim_*_Benchmark_*.runs.jsonl)"
done
for kind in Validation Benchmark; do
  cmp "$work/results/twin-a"/Trim_*_${kind}_*.txt "$work/results/twin-b"/Trim_*_${kind}_*.txt ||
    fail "the twins' $kind blocks are not the same"
done
twins_in_site=$(/usr/bin/python3 -c '
import json, sys
blocks = json.load(open(sys.argv[1]))["blocks"]
print(" ".join(sorted("%s:%s:%s" % (b["machine"], b["kind"], b["record"]["host"]) for b in blocks if b["machine"].startswith("twin-"))))
' "$work/site/blocks.json") || fail "the site's blocks.json cannot be read"
[ "$twins_in_site" = "twin-a:benchmark:twin-a twin-a:validation:twin-a twin-b:benchmark:twin-b twin-b:validation:twin-b" ] ||
  fail "the site does not hold both twins' runs: $twins_in_site"
grep -q "twin-b/Trim_[^ ]*: the same run as" "$work/site/index.html" && fail "the site counts twin-b's runs as twin-a's"
[ "$("$results_program" show "$work/results"/twin-?/Trim_*_Validation_*.txt | grep -c "on fleet host twin-")" -eq 2 ] ||
  fail "show does not give both twins' Validate All"
"$results_program" compare "$work/results"/twin-a/Trim_*_Benchmark_*.txt "$work/results"/twin-b/Trim_*_Benchmark_*.txt \
  >"$work/compare.out" 2>&1
[ "$(grep -c "1 block (01/03/27 06:00:00)" "$work/compare.out")" -eq 2 ] ||
  { cat "$work/compare.out" >&2; fail "compare does not take both twins' runs"; }
# gamma's Validate All ended before it froze: gathered then.
expect_blocks gamma 1 0
expect_records alpha "$commit" "$candidates"
expect_records beta "$untrimmed" "$both_candidates"
grep -q $'Trim_RTL_Pas_3_a\t.*\tPassed' "$work/results/beta"/Trim_*_Validation_*.txt ||
  fail "beta: the candidate registered from a table was not validated: $(cat "$work/results/beta"/Trim_*_Validation_*.txt)"
[ "$(cat "$work/hosts/beta/.fleet/steps/benchmark/rc" 2>/dev/null)" = bound ] ||
  fail "beta's Benchmark All did not end at its bound: $(cat "$work/hosts/beta/.fleet/steps/benchmark/rc" 2>&1)"
grep -q "Building CXX object" "$work/hosts/alpha/.fleet/steps/build/out" && fail "alpha compiled again"
for first in "$work/after-first-alpha"/Trim_*.txt; do
  kept=$work/results/alpha/${first##*/}
  cmp -s "$first" <(head -c "$(stat -c %s "$first")" "$kept") || fail "alpha: the fleet play changed the first block of ${first##*/}"
done
[ ! -e "$work/results/stranger" ] && [ ! -e "$work/results/changeling" ] || fail "results of a host that was not reached"
# stuck's Validate All ran the example candidate, and its record says how
# the build was configured.
expect_blocks stuck 1 0
grep -q $'Trim_TPL_Pas_1_a\t.*\tPassed' "$work/results/stuck"/Trim_*_Validation_*.txt ||
  fail "stuck: the example candidate was not validated"
grep -q '"build_options":"[^"]*-DKESTREL_CANDIDATE_FOLDERS=examples/candidates' "$work/results/stuck"/Trim_*_Validation_*.runs.jsonl ||
  fail "stuck: the run record does not carry the build's options: $(cat "$work/results/stuck"/Trim_*_Validation_*.runs.jsonl)"

# 3. Bad settings, one on each host: all three named, and no host reached.
# Meanwhile gamma's run finds that no play asks after it any more (looked at
# at the end).
write_inventory
sed -i -e "s|^alpha .*|& kestrel_commit=no-such-commit|" -e "s|^beta .*|& kestrel_build_jobs=many|" \
  -e "s|^gamma .*|& kestrel_benchmark_minutes=soon kestrel_timing=slice|" "$work/inventory.ini"
play bad
code=$?
[ "$code" -eq 2 ] || { show_log bad; fail "the play with bad settings ended with $code, not 2"; }
expect_log bad "alpha.*kestrel_commit=no-such-commit is no commit of $work/repo" "the bad commit is not named"
expect_log bad "gamma.*kestrel_benchmark_minutes=soon is not a number" "the bad bound is not named"
expect_log bad "gamma.*kestrel_timing=slice is no value of KESTREL_TIMING" "the bad timing is not named"
expect_log bad "beta.*kestrel_build_jobs=many is not a whole number above 0" "the bad number of jobs is not named"
grep -q "Reach the host" "$work/bad.log" && { show_log bad; fail "a host was reached with bad settings"; }
cp "$work/known_hosts.good" "$work/known_hosts"
write_inventory
# gamma's Benchmark All still runs, until it finds no play asking after it.
still_running=$work/hosts/gamma/
expect_no_leftovers "the fleet play" 10

# 4. Options that change between plays: stuck built the examples' folder
# in the fleet play; the next play builds it without, so the example's name
# is no candidate there: refused in kestrel's words after the build, before
# anything runs. A host whose option cmake refuses fails with cmake's line,
# not its usage. This play runs beside the next section's on alpha: other
# hosts, other work folders.
host_options stuck
write_inventory "stuck ansible_port=${server_port[alpha]} kestrel_work=$work/hosts/stuck" \
  "refused ansible_port=${server_port[alpha]} kestrel_work=$work/hosts/refused"
host_options refused "--no-such-option"
play plain --limit stuck,refused -e kestrel_run=validation -e kestrel_candidates=Trim_TPL_Pas_1_a &
plain=$!
check_plain() {
  wait "$plain" && { show_log plain; fail "a play whose pattern names nothing of the build succeeded"; }
  expect_log plain "stuck: kestrel_candidates=Trim_TPL_Pas_1_a: No candidate matches KESTREL_CANDIDATES=Trim_TPL_Pas_1_a \(the catalogue of commit [0-9a-f]+ as built here has [0-9]+ candidates\); nothing was run" \
    "the pattern the plain build does not have is not refused in kestrel's words"
  [ "$(cat "$work/hosts/stuck/.fleet/steps/build/rc")" = 0 ] || fail "stuck: the plain build failed"
  expect_log plain "refused: the build failed: CMake Error: Unknown argument --no-such-option \(the whole log" "cmake's own line is not named"
  expect_blocks stuck 1 0
  host_options refused
  write_inventory
}

# 5. SIGTERM to ansible-playbook alone during Benchmark All, as a CI cancel
# or a kill from another terminal sends it: the step on the host ends, the
# lock is given back, the play prints what was kept (the Validate All before
# it) and ends with 143, and neither this machine nor the host keeps a
# process, a temporary file or the lock. The play started again skips the
# Validate All that was kept, and Ctrl-C stops it in the same way (130).
rm -rf "$work/hosts/alpha/.fleet/steps/benchmark" "$work/hosts/alpha/.fleet/steps/validate"
play interrupted --limit alpha &
job=$!
# Stopped while the play waits on the host for the step, as it does nearly
# all of the time.
waiting_on_alpha() {
  local p
  for p in /proc/[0-9]*; do
    tr '\0' ' ' 2>/dev/null <"$p/cmdline" | grep -q "step.sh wait $work/hosts/alpha .* benchmark " && return 0
  done
  return 1
}
until [ -f "$work/hosts/alpha/.fleet/steps/benchmark/progress" ] && waiting_on_alpha; do
  kill -0 "$job" 2>/dev/null || { show_log interrupted; fail "the play ended before Benchmark All started"; }
  sleep 0.2
done
playbook=$(for p in /proc/[0-9]*; do
  [ "$(awk '{print $4}' 2>/dev/null <"$p/stat")" = "$job" ] && tr '\0' ' ' <"$p/cmdline" | grep -q ansible-playbook && echo "${p#/proc/}"
done)
[ -n "$playbook" ] || fail "no ansible-playbook process under the play's job"
kill -TERM "$playbook"
stopped_at=$(date +%s)
wait "$job"
code=$?
[ "$code" -eq 143 ] || { show_log interrupted; fail "the play stopped by SIGTERM ended with $code, not 143"; }
# The step ended and the lock went within 30 s.
for _ in $(seq 1 150); do
  [ -f "$work/hosts/alpha/.fleet/steps/benchmark/rc" ] && [ ! -e "$(lock_of alpha)" ] && break
  sleep 0.2
done
[ "$(( $(stat -c %Y "$work/hosts/alpha/.fleet/steps/benchmark/ended" 2>/dev/null || echo 0) - stopped_at ))" -le 30 ] ||
  { show_log interrupted; fail "alpha's Benchmark All did not end within 30 s of SIGTERM: $(cat "$work/hosts/alpha/.fleet/steps/benchmark/rc" 2>&1)"; }
grep -Eqx "cut-off|interrupted" "$work/hosts/alpha/.fleet/steps/benchmark/rc" ||
  { show_log interrupted; fail "alpha's Benchmark All did not end with the play: $(cat "$work/hosts/alpha/.fleet/steps/benchmark/rc" 2>&1)"; }
expect_log interrupted "the play was stopped by SIGTERM; what the hosts had done:" "no table after SIGTERM"
expect_log interrupted "^alpha +Benchmark All( at \"[^\"]*\")? +1 +given back$" "alpha's row of the table after SIGTERM"
expect_log interrupted "Exit code 143 \(SIGTERM\)" "the exit code is not said"
check_plain
expect_no_leftovers "the interrupted play" 60
expect_blocks alpha 3 1
[ -z "$(ls -A "$work/tmp")" ] || fail "the interrupted play left on this machine: $(ls -A "$work/tmp")"
[ ! -e "$(lock_of alpha)" ] || fail "the interrupted play left alpha's work folder locked"
[ -z "$(ls -A "$work/hosts/alpha/.fleet/tmp")" ] || fail "the interrupted play left on alpha: $(ls -A "$work/hosts/alpha/.fleet/tmp")"
[ -z "$(ls -A "$work/hosts/alpha" | grep -v -x -e .fleet -e source -e build -e results)" ] ||
  fail "the interrupted play left in alpha's work folder: $(ls -A "$work/hosts/alpha" | tr '\n' ' ')"
# Started again, the play skips the Validate All that was kept and goes on
# with Benchmark All, and Ctrl-C stops it there: SIGINT to the whole job, as
# a terminal sends it (a job of its own, so that the shell lets it take
# SIGINT).
# 6. Meanwhile --check, for the commit beta has built: it says what it
# would do, that this play holds alpha, that beta has its build and gamma
# has not, and changes nothing.
rm -rf "$work/hosts/alpha/.fleet/steps/benchmark"
cp -r "$work/results/alpha" "$work/before-check-alpha"
set -m
play resumed --limit alpha &
set +m
job=$!
until [ -f "$(lock_of alpha)/owner" ]; do
  kill -0 "$job" 2>/dev/null || { show_log resumed; fail "the play started again ended before it took alpha's work folder"; }
  sleep 0.2
done
play check --check -e "kestrel_commit=$untrimmed" &
check=$!
until [ -f "$work/hosts/alpha/.fleet/steps/benchmark/progress" ] && waiting_on_alpha &&
      { grep -q "is held by another play" "$work/check.log" || ! kill -0 "$check" 2>/dev/null; }; do
  kill -0 "$job" 2>/dev/null || { show_log resumed; fail "the play started again ended before Benchmark All started"; }
  sleep 0.2
done
kill -INT -- "-$job"
wait "$job"
code=$?
[ "$code" -eq 130 ] || { show_log resumed; fail "the play stopped by Ctrl-C ended with $code, not 130"; }
expect_log resumed "Validate All: skipped: a play that did not end finished it for commit ${commit:0:12}" \
  "the Validate All the interrupted play finished was not skipped"
expect_log resumed "^alpha +Benchmark All( at \"[^\"]*\")? +0 +given back$" "alpha's row of the table after Ctrl-C"
# "given back": the step has ended.
grep -Eqx "cut-off|interrupted" "$work/hosts/alpha/.fleet/steps/benchmark/rc" ||
  { show_log resumed; fail "alpha's Benchmark All did not end with the play: $(cat "$work/hosts/alpha/.fleet/steps/benchmark/rc" 2>&1)"; }
[ ! -e "$(lock_of alpha)" ] || fail "the play stopped by Ctrl-C left alpha's work folder locked"
wait "$check" || { show_log check; fail "the check failed"; }
expect_no_leftovers "the play stopped by Ctrl-C and the check" 60
expect_blocks alpha 3 1
expect_log check "would run its build of $untrimmed in $work/hosts/beta" "the check does not say that beta has its build"
expect_log check "would build $untrimmed in $work/hosts/gamma" "the check does not say that gamma would build"
expect_log check "$work/hosts/alpha is held by another play \(a play from .*, last seen [0-9]+ s ago\)" \
  "the check does not say that alpha is held"
grep -q "is no commit" "$work/check.log" && { show_log check; fail "the check gave a false message"; }
diff -r -x logs "$work/before-check-alpha" "$work/results/alpha" >/dev/null || fail "the check changed results/alpha"
[ -z "$(ls -A "$work/tmp")" ] || fail "the check left on this machine: $(ls -A "$work/tmp")"

# gamma's run stops on its own (by now, or soon): the play stopped asking
# after it.
for _ in $(seq 1 300); do
  [ -f "$work/hosts/gamma/.fleet/steps/benchmark/rc" ] && break
  sleep 0.2
done
[ "$(cat "$work/hosts/gamma/.fleet/steps/benchmark/rc" 2>/dev/null)" = abandoned ] ||
  fail "gamma's Benchmark All did not stop on its own: $(cat "$work/hosts/gamma/.fleet/steps/benchmark/rc" 2>&1)"
still_running=

# The servers end by their pid; nothing of the test may outlive them.
for name in "${!server_pid[@]}"; do
  kill "${server_pid[$name]}" && wait "${server_pid[$name]}" 2>/dev/null
  unset "server_pid[$name]"
done
expect_no_leftovers "stopping the servers"
echo "fleet playbook: one build for all hosts; a busy work folder, a frozen host, a stalled kestrel, unknown and changed keys, a failed build, ${full_disk:+a full disk, }${bare:+no Python, }a missing interpreter, twins of one image, a failed candidate, a candidate from a table, bad settings, a bound, changed and refused options, the estimate, SIGTERM and a check each ended as they should"
