// SPDX-License-Identifier: GPL-3.0-or-later
// The fresh __main__ module and the frame of it in which a main logic runs.
#pragma once

#include "program_host.h"

namespace host {

// Must run before the runtime starts: adds the built-in entry module.
void RegisterMainFrameEntry(const Program& program);

// Replaces __main__ with a new module, then, inside a frame of it, imports
// `site`, sets __doc__ and __file__ and runs the main logic.  Returns false
// with the runtime's error pending when the main logic did not return
// normally (an exit request is such an error too).
bool RunInFreshMain(const Program& program);

}  // namespace host
