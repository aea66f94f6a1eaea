// SPDX-License-Identifier: GPL-3.0-or-later
// Tessary's main logic: launch options, the application object, the
// start-up notice, the main window from the TessaryM component, the event
// loop and the shutdown.
#pragma once

#include "program_host.h"

namespace launcher {

void RunLauncher(const host::Obj& ns);

inline constexpr host::Program kProgram = {TESSARY_MAIN_FILE, &RunLauncher};

}  // namespace launcher
