#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# install-deps.sh [GROUP...]
# Installs from Debian's packages what a job needs.  Run as root on Debian
# 12; does nothing that is already done.  Groups (all of them when none is
# named):
#   build    building and running both programs
#   package  making the Debian package (cpack -G DEB)
#   display  a virtual X server, a window manager and screenshots (the demo
#            without a display, the user guide's pictures)
#   test     what the tests add (with package and display)
#   bench    what the benchmarks add (with display)
#   fuzz     what fuzzing adds
set -eu

# The fonts show what people write in notes: Chinese, Japanese and Korean
# (fonts-noto-cjk) and emoji in colour, beside the toolkit's Latin fonts.
# python3-nacl encrypts a sync folder; python3-keyring keeps its passphrase.
# Pygments colours the code blocks of notes.  btrfs-progs (tests and
# benchmarks) makes a file system whose files share blocks, for backups.
build="cmake g++ make pkg-config libpython3-dev python3-pyqt5 python3-pyqt5.sip python3-merge3 python3-nacl
  librsvg2-bin libqt5svg5 python3-enchant hunspell-en-us fonts-noto-cjk fonts-noto-color-emoji python3-keyring
  python3-pygments"
package="dpkg-dev file"
display="xvfb xauth xdotool imagemagick xclip openbox x11-utils"
# Test-only packages go here.
test="python3-pytest python3-pytestqt pandoc libgtest-dev libgmock-dev sqlite3 x11-utils lintian desktop-file-utils
  syncthing apache2 rclone
  man-db groff-base time btrfs-progs"
bench="libbenchmark-dev hyperfine time btrfs-progs"
fuzz="clang libclang-rt-14-dev"

[ $# -gt 0 ] || set -- build package display test bench fuzz
packages=""
for group in "$@"; do
  case $group in
    build) packages="$packages $build" ;;
    package) packages="$packages $package" ;;
    display) packages="$packages $display" ;;
    test) packages="$packages $test $package $display" ;;
    bench) packages="$packages $bench $display" ;;
    fuzz) packages="$packages $fuzz" ;;
    *)
      echo "install-deps: no group '$group' (build, package, display, test, bench, fuzz)" >&2
      exit 2
      ;;
  esac
done

missing=""
for p in $packages; do
  case " $missing " in *" $p "*) continue ;; esac
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done

if [ -n "$missing" ]; then
  echo "Installing:$missing"
  if [ "$(id -u)" -ne 0 ]; then
    echo "install-deps: root is needed to install packages (try: sudo $0 $*)" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  # shellcheck disable=SC2086
  apt-get install -y -qq --no-install-recommends $missing
fi
