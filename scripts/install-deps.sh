#!/bin/sh
# Installs everything the project needs to build, run and test, from
# Debian's packages.  Run as root on Debian 12; does nothing that is already
# done.
set -eu

packages="
  cmake g++ make pkg-config
  libpython3-dev python3-pyqt5 python3-pyqt5.sip python3-pytest python3-pytestqt
  libgtest-dev libgmock-dev libbenchmark-dev
  sqlite3 xvfb xauth xdotool x11-utils imagemagick
  clang libclang-rt-14-dev time hyperfine
  dpkg-dev file man-db groff-base
"

missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done

if [ -n "$missing" ]; then
  echo "Installing:$missing"
  if [ "$(id -u)" -ne 0 ]; then
    echo "install-deps: root is needed to install packages (try: sudo $0)" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  # shellcheck disable=SC2086
  apt-get install -y -qq --no-install-recommends $missing
fi
