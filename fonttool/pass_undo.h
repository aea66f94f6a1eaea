// SPDX-License-Identifier: GPL-3.0-or-later
// Refont --undo: the last pass on a database taken back, from the copy
// made before it.
#pragma once

#include "py_object.h"

namespace fonttool {

// Finds the copy of the last pass on the database (none: a sentence and
// status 1; one already taken back: said, status 0).  Then, in one write
// transaction, for each document of the copy that the pass's rules change:
// where the database holds exactly what the rules made of it, the copy's
// body is put back; where it holds the copy's body, the pass never got to
// it; otherwise it was changed since (or deleted): it is listed and left as
// it is.  Then the copy's record is marked taken back, and how many notes
// were put back is said.  A stop (Ctrl+C, another program's lock, an error)
// rolls everything back: one sentence, status 1.
[[noreturn]] void UndoLastPass(const host::Obj& ns, const host::Obj& db_name);

}  // namespace fonttool
