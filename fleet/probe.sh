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
echo "python3=$(has python3)"
echo "tar=$(has tar)"
if [ "$(id -u)" = 0 ]; then
  echo "sudo=root"
elif command -v sudo >/dev/null 2>&1 && sudo -n true >/dev/null 2>&1; then
  echo "sudo=yes"
else
  echo "sudo=no"
fi
