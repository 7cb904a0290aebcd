#!/usr/bin/env bash
# The fleet playbook for real, against hosts that are ssh servers of this
# test on the loopback interface: three sshd processes, each with its own
# configuration, host key, port and pid file, accepting a key the test makes;
# each inventory host has its own work folder, so the three build and run
# apart. Host keys are checked against a known_hosts file the test writes.
#
# 1. A first run leaves in results/<host>/ one Validation and one Benchmark
#    file per host, each of one block.
# 2. A second run adds one block to each file and fetches nothing twice, also
#    for a host whose own files were removed; the hosts' source is not
#    unpacked again.
# 3. With one server stopped and a host whose name does not resolve, the play
#    names both with their reason and fails, and the other two add their block.
# 4. A host whose run fails is named with kestrel's own message (--limit to it).
# 5. A play interrupted during Benchmark All leaves nothing running on the host.
# After every run no process of the test is left but the servers, whose
# sessions have all ended; at the end the servers are stopped by their pid.
#
# Usage: fleet_playbook.sh <source folder> <kestrel-results program>
set -uo pipefail
source=$(cd "$1" && pwd)
results_program=$(realpath "$2")
work=$(mktemp -d /tmp/kestrel-fleet-XXXXXX)
cd /

declare -A server_pid server_port
made_privsep=
cleanup() {
  local pid
  for pid in "${server_pid[@]}"; do
    kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  done
  [ -n "$made_privsep" ] && rmdir /run/sshd 2>/dev/null
  # KESTREL_FLEET_KEEP=1 keeps the logs and the hosts' folders to look at.
  if [ -n "${KESTREL_FLEET_KEEP:-}" ]; then echo "fleet playbook: kept $work" >&2; else rm -rf "$work"; fi
}
trap cleanup EXIT

fail() {
  echo "fleet playbook: $*" >&2
  exit 1
}
for tool in ansible-playbook /usr/sbin/sshd ssh-keygen git; do
  command -v "$tool" >/dev/null || fail "$tool is missing (./scripts/install-deps installs it)"
done

# sshd run by root checks its privilege separation folder first.
if [ "$(id -u)" -eq 0 ] && [ ! -d /run/sshd ]; then
  mkdir -m 0755 /run/sshd && made_privsep=1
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
expect_no_leftovers() {
  local left
  left=$(leftovers)
  [ -z "$left" ] || fail "processes left after $1:"$'\n'"$left"
}

for name in alpha beta gamma; do start_server "$name"; done
candidates='Trim_RTL_Pas_1_a,Trim_RTL_Pas_2_a'

# The last step builds the site when kestrel-results has a site command and
# shows the files otherwise. The first runs take a kestrel-results without
# one (the real program, whose site command answers as an unknown one does);
# the run with unreachable hosts takes the real program as it is.
cat >"$work/results-without-site" <<SCRIPT
#!/bin/sh
[ "\$1" = site ] && exec "$results_program" --help
exec "$results_program" "\$@"
SCRIPT
chmod +x "$work/results-without-site"
real_results_program=$results_program
results_program=$work/results-without-site

write_inventory() {  # further host lines
  {
    echo "[kestrel]"
    for name in alpha beta gamma; do
      echo "$name ansible_port=${server_port[$name]} kestrel_work=$work/hosts/$name"
    done
    printf '%s\n' "$@"
    echo
    echo "[all:vars]"
    echo "ansible_host=127.0.0.1"
    echo "ansible_user=$(id -un)"
    echo "ansible_ssh_private_key_file=$work/client_key"
    echo "ansible_ssh_common_args='-o UserKnownHostsFile=$work/known_hosts -o BatchMode=yes'"
    echo "ansible_python_interpreter=/usr/bin/python3"
    echo "kestrel_candidates=$candidates"
  } >"$work/inventory.ini"
}
write_inventory

# Ansible's own files go to the work folder, and its ssh connections are not
# kept open after a task (ControlPersist would leave ssh masters behind).
export ANSIBLE_HOME=$work/ansible ANSIBLE_LOCAL_TEMP=$work/ansible/tmp ANSIBLE_REMOTE_TEMP=$work/ansible/remote
export ANSIBLE_SSH_ARGS='-o ControlMaster=no -o ControlPersist=no'
export ANSIBLE_NOCOLOR=1 ANSIBLE_RETRY_FILES_ENABLED=0 ANSIBLE_CONFIG=$work/ansible.cfg
: >"$work/ansible.cfg"
# The commit is fixed at the start, so that a commit made meanwhile in the
# checkout does not change what the hosts build; the control machine's
# temporary files go to the work folder, where the test can see them go.
commit=$(git -C "$source" rev-parse HEAD) || fail "$source is not a git checkout"
mkdir "$work/tmp"
play() {  # log name, further ansible-playbook arguments
  local log=$work/$1.log
  shift
  TMPDIR=$work/tmp ansible-playbook -i "$work/inventory.ini" "$source/fleet/benchmark.yml" --forks 10 \
    -e "kestrel_results_root=$work/results" -e "kestrel_results_program=$results_program" \
    -e "kestrel_site_output=$work/site" -e kestrel_build_jobs=4 -e "kestrel_commit=$commit" \
    "$@" >"$log" 2>&1
}
show_log() { tail -60 "$work/$1.log" >&2; }

blocks() {  # kind (validation or benchmark), file
  grep -c "Running \"kestrel\" $1 version" "$2"
}
# Each host's results folder holds one Validation and one Benchmark file,
# with the given number of blocks each.
expect_blocks() {
  local host=$1 count=$2 folder=$work/results/$1 kind files
  for kind in Validation Benchmark; do
    files=("$folder"/Trim_*_"${kind}"_*.txt)
    [ ${#files[@]} -eq 1 ] && [ -f "${files[0]}" ] ||
      fail "$host: expected one $kind file in results/$host, found: $(ls "$folder" 2>&1 | tr '\n' ' ')"
    [ "$(blocks "${kind,,}" "${files[0]}")" -eq "$count" ] ||
      fail "$host: ${files[0]##*/} holds $(blocks "${kind,,}" "${files[0]}") blocks, expected $count"
  done
}
verdicts_of() { tr -d '\r' <"$1" | grep -c $'\tPassed$'; }

# 1. The first run.
play first || { show_log first; fail "the first run failed"; }
for host in alpha beta gamma; do
  expect_blocks "$host" 1
  file=$(echo "$work/results/$host"/Trim_*_Validation_*.txt)
  [ "$(verdicts_of "$file")" -eq 2 ] || fail "$host: the validation block holds not two Passed verdicts: $(cat "$file")"
  cp -r "$work/results/$host" "$work/after-first-$host"
done
grep -q "Results from 3 of 3 hosts: alpha, beta, gamma" "$work/first.log" ||
  { show_log first; fail "the summary does not name the three hosts"; }
[ -z "$(ls -A "$work/tmp")" ] || fail "the play left on this machine: $(ls -A "$work/tmp")"
# This kestrel-results has no site command: the play shows the files instead.
grep -q "==> $work/results/gamma/Trim_" "$work/first.log" || { show_log first; fail "the gathered files were not shown"; }
expect_no_leftovers "the first run"

# 2. The second run: one more block each, the first one kept as it was,
# also on gamma, whose own files are emptied before.
source_inode=$(stat -c %i "$work/hosts/alpha/source")
rm "$work/hosts/gamma/results"/Trim_*.txt
play second || { show_log second; fail "the second run failed"; }
for host in alpha beta gamma; do
  expect_blocks "$host" 2
  for first in "$work/after-first-$host"/*; do
    kept=$work/results/$host/${first##*/}
    cmp -s "$first" <(head -c "$(stat -c %s "$first")" "$kept") ||
      fail "$host: the second run changed the first block of ${first##*/}"
  done
  cp -r "$work/results/$host" "$work/after-second-$host"
done
[ "$(stat -c %i "$work/hosts/alpha/source")" = "$source_inode" ] || fail "the second run unpacked the source again"
expect_no_leftovers "the second run"

# 3. beta's server stopped, and a host whose name does not resolve.
kill "${server_pid[beta]}" && wait "${server_pid[beta]}" 2>/dev/null
unset 'server_pid[beta]'
write_inventory "ghost ansible_host=kestrel-fleet-ghost.invalid kestrel_work=$work/hosts/ghost"
play unreachable -e "kestrel_results_program=$real_results_program" &&
  { show_log unreachable; fail "the play succeeded with two hosts unreachable"; }
if "$real_results_program" site --help 2>/dev/null | grep -q "kestrel-results site"; then
  [ -f "$work/site/index.html" ] || { show_log unreachable; fail "kestrel-results has a site command, and no site was built"; }
else
  grep -q "==> $work/results/gamma/Trim_" "$work/unreachable.log" || { show_log unreachable; fail "the gathered files were not shown"; }
fi
for host in alpha gamma; do expect_blocks "$host" 3; done
diff -r "$work/after-second-beta" "$work/results/beta" >/dev/null || fail "the run without beta changed results/beta"
[ ! -e "$work/results/ghost" ] || fail "results/ghost was made"
grep -q "Results from 2 of 4 hosts: alpha, gamma" "$work/unreachable.log" ||
  { show_log unreachable; fail "the summary does not say that alpha and gamma gave results"; }
grep -Eq "beta: cannot be reached: .*Connection refused" "$work/unreachable.log" ||
  { show_log unreachable; fail "beta is not named with its reason"; }
grep -Eq "ghost: cannot be reached: .*(resolve|Name or service not known)" "$work/unreachable.log" ||
  { show_log unreachable; fail "ghost is not named with its reason"; }
expect_no_leftovers "the run with unreachable hosts"

# 4. A run that fails on its host, alone through --limit: kestrel's own
# message names what went wrong, and the other hosts' results stay. This
# time kestrel-results has a site command (a stand-in that notes its
# arguments), and the play builds the site from results/ with it.
write_inventory "broken ansible_port=${server_port[alpha]} kestrel_work=$work/hosts/alpha kestrel_results_dir=$work/hosts/broken kestrel_candidates=Trim_NOPE_*"
cat >"$work/results-with-site" <<SCRIPT
#!/bin/sh
[ "\$1 \$2" = "site --help" ] && { echo "Usage: kestrel-results site [OPTIONS] FOLDER..."; exit 0; }
[ "\$1" = site ] && { echo "\$*" >"$work/site-call"; exit 0; }
exit 2
SCRIPT
chmod +x "$work/results-with-site"
play broken --limit broken -e "kestrel_results_program=$work/results-with-site" &&
  { show_log broken; fail "the play succeeded with a failing run"; }
[ "$(cat "$work/site-call" 2>/dev/null)" = "site $work/results --output=$work/site" ] ||
  { show_log broken; fail "the site was not built from results/: $(cat "$work/site-call" 2>&1)"; }
grep -q "broken: validate all failed: kestrel: No candidate matches KESTREL_CANDIDATES=Trim_NOPE_\*" "$work/broken.log" ||
  { show_log broken; fail "the failing run is not named with kestrel's message"; }
grep -q "Results from 0 of 1 hosts: none" "$work/broken.log" || { show_log broken; fail "the summary of the failing run"; }
[ ! -e "$work/results/broken" ] || fail "results/broken was made"
for host in alpha gamma; do expect_blocks "$host" 3; done
expect_no_leftovers "the failing run"

# 5. Interrupted during Benchmark All, as by Ctrl-C: the play ends, and so do
# kestrel and its candidates' processes on the host; no block is added.
candidates='Trim_*_a'
write_inventory
cp -r "$work/results/gamma" "$work/before-interrupt-gamma"
# A job of its own, as in a terminal: the shell neither gives it its own
# process group nor lets it take SIGINT otherwise.
set -m
play interrupted --limit gamma &
set +m
playbook=$!
benchmarking() {
  local p
  for p in /proc/[0-9]*; do
    [ "$(readlink "$p/exe" 2>/dev/null)" = "$work/hosts/gamma/build/kestrel" ] &&
      tr '\0' ' ' 2>/dev/null <"$p/cmdline" | grep -q -- ' -B' && return 0
  done
  return 1
}
until benchmarking; do
  kill -0 "$playbook" 2>/dev/null || { show_log interrupted; fail "the play ended before Benchmark All started"; }
  sleep 0.2
done
kill -INT -- "-$playbook"
wait "$playbook" && fail "the interrupted play ended with success"
# The host's processes end when their session goes; give them time to go.
for _ in $(seq 1 300); do
  [ -z "$(leftovers)" ] && break
  sleep 0.2
done
expect_no_leftovers "the interrupted run"
diff -r "$work/before-interrupt-gamma" "$work/results/gamma" >/dev/null || fail "the interrupted run changed results/gamma"

# The servers end by their pid; nothing of the test may outlive them.
for name in "${!server_pid[@]}"; do
  kill "${server_pid[$name]}" && wait "${server_pid[$name]}" 2>/dev/null
  unset "server_pid[$name]"
done
expect_no_leftovers "stopping the servers"
echo "fleet playbook: three hosts gave one block per file and run, an unreachable and a failing host were named, nothing was left running"
