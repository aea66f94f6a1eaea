// SPDX-License-Identifier: GPL-3.0-or-later
// The preview: what a pass with these fonts would change, note by note and
// font by font, with nothing asked and nothing written.
#pragma once

#include "font_rules.h"
#include "py_object.h"

namespace fonttool {

// Opens the database for reading only and reads every document as the
// pass would.  Prints, for each note that would change, its name and how
// many declarations change (with `diff`, each run of changed declarations
// before and after); then how many notes would change and how many would
// be left as they are, and each font family that changes with its count
// and the font it becomes.  Ends with status 0; a stop (Ctrl+C, an error)
// is one sentence on standard error and status 1.  The database file is
// never written.
[[noreturn]] void RunPreview(const host::Obj& ns, const host::Obj& db_name, const FontChoice& fonts,
                             bool diff);

}  // namespace fonttool
