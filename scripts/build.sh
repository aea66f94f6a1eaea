#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Configures and builds into ./build (or $BUILD_DIR) with the given extra
# CMake options.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" "$@" >/dev/null
cmake --build "$build" -j"$(nproc)"
