#!/usr/bin/env bash
# The fleet playbook for real, against hosts that are ssh servers of this
# test on the loopback interface: three sshd processes, each with its own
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
#    validation (named, and failing the play as asked) and a Benchmark All
#    past its bound (stopped on the host, no block, its validation kept),
#    gamma frozen during Benchmark All alone (named with what it was doing
#    while still frozen, and its run ends on its own), a host whose build
#    fails (its first compiler error named, the log fetched), a host whose
#    disk fills up during the build (named as full), and hosts with an
#    unknown and a changed host key (named at once with the remedy).
# 3. Bad settings are refused before any host is touched.
# 4. An interrupted play leaves nothing running and nothing behind, on the
#    host and on this machine.
# 5. --check says what it would do and changes nothing.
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
full_disk=
cleanup() {
  local pid
  for pid in "${stopped[@]}"; do kill -CONT "$pid" 2>/dev/null; done
  for pid in "${server_pid[@]}"; do
    kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  done
  [ -n "$full_disk" ] && umount "$full_disk"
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

# Starts the ssh server of one host and waits until it accepts connections.
start_server() {
  local name=$1 dir=$work/servers/$1 attempt port pid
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
EOF
    /usr/sbin/sshd -D -e -f "$dir/sshd_config" 2>>"$dir/sshd.log" &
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
leftovers() {
  local p pid ppid cmd listeners=" ${server_pid[*]} "
  for p in /proc/[0-9]*; do
    pid=${p#/proc/}
    [ "$pid" = $$ ] || [ "$pid" = "$BASHPID" ] && continue
    [[ $listeners == *" $pid "* ]] && continue
    cmd=$(tr '\0' ' ' 2>/dev/null <"$p/cmdline") || continue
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
# 10 MiB: room for the source and its unpacked copy, not for the build.
if [ -n "${KESTREL_FLEET_NAMESPACE:-}" ]; then
  mkdir -p "$work/hosts/crammed"
  mount -t tmpfs -o size=10m kestrel-fleet-test "$work/hosts/crammed" && full_disk=$work/hosts/crammed
fi
[ -n "$full_disk" ] ||
  echo "fleet playbook: no host with a full disk: its small file system needs root and a mount namespace" >&2
# One candidate where a play only has to run: a Benchmark All of it takes
# some 20 s; beta adds the one its commit breaks.
candidates=Trim_RTL_Pas_1_a
both_candidates=Trim_RTL_Pas_1_a,Trim_RTL_Pas_2_a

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
untrimmed=$(make_commit "Trim_RTL_Pas_2_a leaves the string as it is" <<'EOF'
sed -i 's/^KESTREL_TRIM_COPY(Trim_RTL_Pas_2_a, 12, kestrel::ReferenceTrimSteps)$/namespace kestrel { inline void Untrimmed(CountedString s, CountedString* result) { *result = s; } }\nKESTREL_TRIM_COPY(Trim_RTL_Pas_2_a, 12, kestrel::Untrimmed)/' candidates/trim_rtl_unit.cpp
grep -q Untrimmed candidates/trim_rtl_unit.cpp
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
# One compiler cache for every host: the folders differ, the compilations
# do not. The control machine's temporary files go to the work folder, where
# the test can see them go.
launcher="env;CCACHE_DIR=$work/ccache;CCACHE_BASEDIR=$work/hosts;CCACHE_NOHASHDIR=1;CCACHE_SLOPPINESS=include_file_mtime,include_file_ctime,time_macros;ccache"
mkdir "$work/tmp"
play_command() {  # further ansible-playbook arguments, printed one a line
  printf '%s\n' ansible-playbook "$source/fleet/benchmark.yml" \
    -e "kestrel_repository=$work/repo" -e "kestrel_results_root=$work/results" \
    -e "kestrel_results_program=$results_program" -e "kestrel_site_output=$work/site" \
    -e kestrel_build_jobs=2 -e kestrel_progress_seconds=3 -e kestrel_alive_seconds=2 \
    -e "{\"kestrel_cmake_options\": \"'-DCMAKE_CXX_COMPILER_LAUNCHER=$launcher' '-DCMAKE_C_COMPILER_LAUNCHER=$launcher'\"}" \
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
  "changeling ansible_port=${server_port[alpha]} kestrel_work=$work/hosts/changeling ansible_ssh_common_args='-o UserKnownHostsFile=$work/known_hosts -o HostKeyAlias=changed-key-alias'" \
  ${full_disk:+"crammed ansible_port=${server_port[alpha]} kestrel_work=$full_disk"}
sed -i "s|^beta .*|& kestrel_commit=$untrimmed kestrel_fail_on_failed_candidates=true kestrel_candidates=$both_candidates kestrel_benchmark_minutes=0.1|" \
  "$work/inventory.ini"
# gamma benchmarks longer than it takes its run to notice that the play is gone.
sed -i "s|^gamma .*|& kestrel_candidates='Trim_RTL_*' kestrel_run=benchmark|" "$work/inventory.ini"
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
until [ -f "$work/hosts/gamma/.fleet/steps/benchmark/pid" ]; do
  kill -0 "$fleet" 2>/dev/null || { show_log fleet; fail "the fleet play ended before gamma benchmarked"; }
  sleep 0.2
done
stopped=("${server_pid[gamma]}" $(sessions_of "${server_pid[gamma]}"))
kill -STOP "${stopped[@]}"
wait "$fleet" && { show_log fleet; fail "the fleet play succeeded with failing hosts"; }
exec 7>&-
# Still frozen here: the play did not wait for gamma.
kill -CONT "${stopped[@]}"
stopped=()
tr -d '\r' <"$work/fleet.log" >"$work/fleet.log.new" && mv "$work/fleet.log.new" "$work/fleet.log"
expect_log fleet "gamma: stopped answering during Benchmark All, [0-9.]+ min into it" "gamma is not named as frozen during Benchmark All"
expect_log fleet "stranger: cannot be reached: .*Host key verification failed.*ssh-keyscan -p ${server_port[alpha]} localhost" \
  "the host with an unknown key is not named with the remedy"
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
expect_log fleet "Results from 1 of $([ -n "$full_disk" ] && echo 7 || echo 6) hosts: alpha" "the summary of the fleet play"
if [ -n "$full_disk" ]; then
  expect_log fleet "crammed: the disk is full during the build \(No space left on device\): [0-9]+ MiB of 10 MiB free on $full_disk; the whole log is in $work/results/crammed/logs/build.log" \
    "the full disk is not named"
fi
expect_blocks alpha 2 1
expect_blocks beta 1 0
expect_records alpha "$commit" "$candidates"
expect_records beta "$untrimmed" "$both_candidates"
[ "$(cat "$work/hosts/beta/.fleet/steps/benchmark/rc" 2>/dev/null)" = bound ] ||
  fail "beta's Benchmark All did not end at its bound: $(cat "$work/hosts/beta/.fleet/steps/benchmark/rc" 2>&1)"
grep -q "Building CXX object" "$work/hosts/alpha/.fleet/steps/build/out" && fail "alpha compiled again"
for first in "$work/after-first-alpha"/Trim_*.txt; do
  kept=$work/results/alpha/${first##*/}
  cmp -s "$first" <(head -c "$(stat -c %s "$first")" "$kept") || fail "alpha: the fleet play changed the first block of ${first##*/}"
done
[ ! -e "$work/results/stranger" ] && [ ! -e "$work/results/changeling" ] || fail "results of a host that was not reached"
[ ! -e "$work/hosts/gamma/.fleet/steps/validate" ] || fail "Validate All ran on gamma, whose play is Benchmark All only"

# 3. Bad settings, one on each host: all three named, and no host reached.
# Meanwhile gamma's run finds that no play asks after it any more.
write_inventory
sed -i -e "s|^alpha .*|& kestrel_commit=no-such-commit|" -e "s|^beta .*|& kestrel_candidates=Trim_NOPE_*|" \
  -e "s|^gamma .*|& kestrel_benchmark_minutes=soon kestrel_timing=slice|" "$work/inventory.ini"
play bad && { show_log bad; fail "the play ran with bad settings"; }
expect_log bad "alpha.*kestrel_commit=no-such-commit is no commit of $work/repo" "the bad commit is not named"
expect_log bad "beta.*kestrel_candidates=Trim_NOPE_\*: Trim_NOPE_\* matches no candidate" "the bad pattern is not named"
expect_log bad "gamma.*kestrel_benchmark_minutes=soon is not a number" "the bad bound is not named"
expect_log bad "gamma.*kestrel_timing=slice is no value of KESTREL_TIMING" "the bad timing is not named"
grep -q "Reach the host" "$work/bad.log" && { show_log bad; fail "a host was reached with bad settings"; }
# gamma's run stops on its own: the play stopped asking after it.
for _ in $(seq 1 300); do
  [ -f "$work/hosts/gamma/.fleet/steps/benchmark/rc" ] && break
  sleep 0.2
done
[ "$(cat "$work/hosts/gamma/.fleet/steps/benchmark/rc" 2>/dev/null)" = abandoned ] ||
  fail "gamma's Benchmark All did not stop on its own: $(cat "$work/hosts/gamma/.fleet/steps/benchmark/rc" 2>&1)"
cp "$work/known_hosts.good" "$work/known_hosts"
write_inventory
expect_no_leftovers "the fleet play" 10

# 4. Interrupted during Benchmark All, as by Ctrl-C: the play ends, and so do
# kestrel and its candidates' processes on the host; no block is added, and
# neither the control machine nor the host keeps a temporary file or the lock.
# A job of its own, as in a terminal: the shell neither gives it its own
# process group nor lets it take SIGINT otherwise.
rm -rf "$work/hosts/alpha/.fleet/steps/benchmark" "$work/hosts/alpha/.fleet/steps/validate"
cp -r "$work/results/alpha" "$work/before-interrupt-alpha"
set -m
play interrupted --limit alpha -e kestrel_run=benchmark &
set +m
playbook=$!
# Interrupted while the play waits on the host for the step, as it does
# nearly all of the time.
waiting_on_alpha() {
  local p
  for p in /proc/[0-9]*; do
    tr '\0' ' ' 2>/dev/null <"$p/cmdline" | grep -q "step.sh wait $work/hosts/alpha .* benchmark " && return 0
  done
  return 1
}
until [ -f "$work/hosts/alpha/.fleet/steps/benchmark/progress" ] && waiting_on_alpha; do
  kill -0 "$playbook" 2>/dev/null || { show_log interrupted; fail "the play ended before Benchmark All started"; }
  sleep 0.2
done
kill -INT -- "-$playbook"
wait "$playbook" && fail "the interrupted play ended with success"
# The step was cut off with the play's session, not left to time out.
for _ in $(seq 1 100); do
  [ -f "$work/hosts/alpha/.fleet/steps/benchmark/rc" ] && break
  sleep 0.2
done
[ "$(cat "$work/hosts/alpha/.fleet/steps/benchmark/rc" 2>/dev/null)" = cut-off ] ||
  { show_log interrupted; fail "the interrupted Benchmark All did not end with the play: $(cat "$work/hosts/alpha/.fleet/steps/benchmark/rc" 2>&1)"; }
expect_no_leftovers "the interrupted play" 60
diff -r -x logs "$work/before-interrupt-alpha" "$work/results/alpha" >/dev/null || fail "the interrupted run changed results/alpha"
[ ! -e "$work/hosts/alpha/.fleet/steps/validate" ] || fail "Validate All ran in a play of Benchmark All only"
[ -z "$(ls -A "$work/tmp")" ] || fail "the interrupted play left on this machine: $(ls -A "$work/tmp")"
[ ! -e "$(lock_of alpha)" ] || fail "the interrupted play left alpha's work folder locked"
[ -z "$(ls -A "$work/hosts/alpha/.fleet/tmp")" ] || fail "the interrupted play left on alpha: $(ls -A "$work/hosts/alpha/.fleet/tmp")"
[ -z "$(ls -A "$work/hosts/alpha" | grep -v -x -e .fleet -e source -e build -e results)" ] ||
  fail "the interrupted play left in alpha's work folder: $(ls -A "$work/hosts/alpha")"

# 5. --check: what each host would do, and nothing done.
play check --check || { show_log check; fail "the check failed"; }
expect_log check "would build $commit in $work/hosts/alpha" "the check does not say what it would do"
grep -q "is no commit" "$work/check.log" && { show_log check; fail "the check gave a false message"; }
diff -r -x logs "$work/before-interrupt-alpha" "$work/results/alpha" >/dev/null || fail "the check changed results/alpha"
[ -z "$(ls -A "$work/tmp")" ] || fail "the check left on this machine: $(ls -A "$work/tmp")"

# The servers end by their pid; nothing of the test may outlive them.
for name in "${!server_pid[@]}"; do
  kill "${server_pid[$name]}" && wait "${server_pid[$name]}" 2>/dev/null
  unset "server_pid[$name]"
done
expect_no_leftovers "stopping the servers"
echo "fleet playbook: one build for all hosts; a busy work folder, a frozen host, unknown and changed keys, a failed build, ${full_disk:+a full disk, }a failed candidate, bad settings, a bound, an interruption and a check each ended as they should"
