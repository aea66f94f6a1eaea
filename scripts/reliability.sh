#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# reliability.sh [PYTEST_ARGS...]
# The full reliability set of both programs, with its figures at the end:
# 30 SIGKILL and 30 Ctrl+C trials on 2,000 notes, other writers' locks,
# read-only places, 25 MB and 100 MB bodies, 10,000 and 100,000 rows,
# Tessary's odd command lines and database names, and 40 kills of Tessary
# while the user types (tests/notes_app/test_kill_trials.py).  Builds into ./build (or
# $BUILD_DIR) first.  CI runs the smaller set through ctest
# (reliability_refont, reliability_tessary).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
"$root/scripts/install-deps.sh" build test
BUILD_DIR=$build "$root/scripts/build.sh"
export REFONT="$build/fonttool/Refont" TESSARY="$build/launcher/Tessary"
export TESSARY_RELIABILITY_FULL=1 TESSARY_SANITIZED=0 PYTHONDONTWRITEBYTECODE=1
# Every run inside has its own timeout; this bounds the whole set.
timeout 3600 /usr/bin/python3 -m pytest -q -rfEsxX -p no:cacheprovider "$@" \
  "$root/tests/reliability"
exec timeout 1800 /usr/bin/python3 -m pytest -q -rfEsxX -p no:cacheprovider "$@" \
  "$root/tests/notes_app/test_kill_trials.py"
