// SPDX-License-Identifier: GPL-3.0-or-later
// Errors that escape the main window's code in the event pumps of the
// start-up and in the event loop.
#pragma once

#include "py_object.h"

namespace launcher {

// Installs the runtime's exception hooks for the rest of the run.  Without
// one, the toolkit's bindings abort the whole process on an error that
// escapes a slot or a virtual method, and a single bug in the main window
// would throw away everything not yet saved.  With it, each such error is
// reported on standard error as the runtime reports errors and, while an
// event loop runs, shown in a message box that does not block the window:
// once per kind of error (its type and the line that raised it), so that a
// bug in a repeated event does not bury the window in boxes.  The
// application keeps running.  Errors of other threads (a slot of an
// object that lives in a worker thread, or the function of a thread of the
// runtime) are reported the same way: the box is shown from the window's
// thread, since widgets made elsewhere bring the process down.
void InstallErrorHook(const host::Obj& ns);

}  // namespace launcher
