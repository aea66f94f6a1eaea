// SPDX-License-Identifier: GPL-3.0-or-later
// Refont's main logic: the argument count and the usage text, the five
// module-level values, the argument checks, then the tool's steps (the
// database file checked, consent, and the pass over the document store).
#pragma once

#include "program_host.h"

namespace fonttool {

void RunRefont(const host::Obj& ns);

inline constexpr host::Program kProgram = {REFONT_MAIN_FILE, &RunRefont};

}  // namespace fonttool
