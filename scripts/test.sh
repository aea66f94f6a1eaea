#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds, and runs every test.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
"$root/scripts/install-deps.sh" build test
BUILD_DIR=$build "$root/scripts/build.sh" -DTESSARY_BUILD_TESTS=ON
ctest --test-dir "$build" --output-on-failure -j2 --timeout 900
