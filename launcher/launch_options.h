// SPDX-License-Identifier: GPL-3.0-or-later
// The launch settings: module-level values of __main__ that the later steps
// and the main-window component read.
#pragma once

#include "py_object.h"

namespace launcher {

// Imports sys, sip and the three toolkit modules into __main__.
void ImportModules(const host::Obj& ns);

// Gives the launch settings their defaults, then scans every item of
// sys.argv (the start name included) for options and a database name.
void ReadLaunchOptions(const host::Obj& ns);

}  // namespace launcher
