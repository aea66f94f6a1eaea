// SPDX-License-Identifier: GPL-3.0-or-later
// Turns the way a main logic ended into the process exit status.
#pragma once

namespace host {

// `ok`: the main logic returned normally (status 0).  Otherwise the
// runtime's error is pending: an exit request ends the process with its
// code (text written to stderr and 1 for a non-integer), any other error
// is reported with its traceback and gives 1.  Never returns.
[[noreturn]] void ExitWithOutcome(bool ok);

// Ends the process at once with status 1, without finalising the runtime:
// for a program asked to stop while it is already closing down.
[[noreturn]] void EndAtOnce();

}  // namespace host
