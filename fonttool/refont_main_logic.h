// SPDX-License-Identifier: GPL-3.0-or-later
// Refont's main logic: the command line and the usage text, the
// module-level values of the arguments, the argument checks, then the
// tool's steps (the database checked, then the preview, the undo, or
// consent and the pass over the document store).
#pragma once

#include "program_host.h"

namespace fonttool {

void RunRefont(const host::Obj& ns);

inline constexpr host::Program kProgram = {REFONT_MAIN_FILE, &RunRefont};

}  // namespace fonttool
