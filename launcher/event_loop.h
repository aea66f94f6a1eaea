// SPDX-License-Identifier: GPL-3.0-or-later
// The event loop.
#pragma once

#include "py_object.h"

namespace launcher {

// Runs the application's event loop until the main window is closed (its
// result is not used).  A window already closed during the start-up's
// event pumps (a quick Ctrl+Q, a signal) would leave the loop waiting
// forever with nothing on screen: then there is no loop to run.
void RunEventLoop(const host::Obj& ns);

}  // namespace launcher
