// SPDX-License-Identifier: GPL-3.0-or-later
// A start-up failure shown on the screen, for a Tessary started from the
// desktop's menu, where nobody reads standard error.
#pragma once

#include "py_object.h"

namespace launcher {

// Called with the runtime's error pending, after the application object
// exists.  With the launch setting ShowErrors on and an error (not an exit
// request or an interrupt) pending, the report goes to standard error and
// into a message box; when the box is closed the run ends with status 1
// (Ctrl+C while it is up ends the run at once).
// Otherwise, or when the box cannot be made, the error goes on unchanged to
// the host's error path.  Never returns.
[[noreturn]] void ShowStartupFailure(const host::Obj& ns);

}  // namespace launcher
