#!/bin/sh
# Runs on a fleet host before anything else, without Python: one key=value a
# line saying who we are there and what the host has, so that the play can
# name what is missing before it copies or builds anything.
echo "user=$(id -un)"
echo "uid=$(id -u)"
echo "home=$HOME"
if [ -r /etc/os-release ]; then
  (. /etc/os-release; echo "os_id=${ID:-}"; echo "os_version=${VERSION_ID:-}"; echo "os_name=${PRETTY_NAME:-${ID:-}}")
else
  echo "os_id="
  echo "os_version="
  echo "os_name=$(uname -sr) without /etc/os-release"
fi
has() { if command -v "$1" >/dev/null 2>&1; then echo yes; else echo no; fi; }
# The Python that Ansible's modules will run with: the one the inventory
# names (kestrel_python, set by the play before this script), or else the
# one Ansible's discovery takes on Debian: /usr/bin/python3 where there is
# one, else python3 on the PATH. It must start and be Python 3.
python=${kestrel_python:-}
if [ -z "$python" ]; then
  if [ -e /usr/bin/python3 ]; then python=/usr/bin/python3; else python=$(command -v python3 2>/dev/null); fi
fi
if [ -z "$python" ]; then
  echo "python3=no"
  echo "python_said=no python3 on the PATH ($PATH) nor /usr/bin/python3"
elif version=$("$python" -c 'import sys; print("%d.%d" % sys.version_info[:2])' 2>&1) &&
     [ "${version%%.*}" = 3 ]; then
  echo "python3=yes"
  echo "python=$python $version"
else
  echo "python3=no"
  echo "python_said=$python: $(printf '%s' "$version" | tr '\n' ' ' | cut -c 1-200)"
fi
echo "tar=$(has tar)"
if [ "$(id -u)" = 0 ]; then
  echo "sudo=root"
elif command -v sudo >/dev/null 2>&1 && sudo -n true >/dev/null 2>&1; then
  echo "sudo=yes"
else
  echo "sudo=no"
fi
