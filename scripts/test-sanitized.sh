#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer
# into ./build-sanitize (or $BUILD_DIR) and runs every test against it.
#
# Leak checks are off: the embedded runtime and the toolkit keep much of
# what they allocate (interned texts, type objects, plugin caches) until the
# process ends, by design, and LeakSanitizer would report all of it.  Any
# other finding aborts the program under test and fails its test.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-sanitize}
"$root/scripts/install-deps.sh" build test
BUILD_DIR=$build "$root/scripts/build.sh" -DTESSARY_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# The package test builds and installs a release package; it has nothing to
# add under the sanitizers.
ctest --test-dir "$build" --output-on-failure -j2 --timeout 900 -LE package
