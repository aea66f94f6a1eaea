// SPDX-License-Identifier: GPL-3.0-or-later
// Tessary --help and --version: the usage text or the version on standard
// output, printed before the toolkit starts, so that both need no display.
#pragma once

#include "py_object.h"

namespace launcher {

// True when the command line asked for the usage or the version
// (InfoRequest is set; the last of --help and --version wins).
bool InfoRequested(const host::Obj& ns);

// Prints what InfoRequest names: "usage" or "version".
void PrintInfo(const host::Obj& ns);

}  // namespace launcher
