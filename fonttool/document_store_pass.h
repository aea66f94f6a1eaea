// SPDX-License-Identifier: GPL-3.0-or-later
// The pass over every document of the database: each body rewritten and
// written back, committed in short batches, with the database shared.
#pragma once

#include "font_rules.h"
#include "py_object.h"

namespace fonttool {

// Prints the loading line, opens the database named by `db_name` and reads
// the keys of DocObj's rows in the order the table gives them.  With
// `make_copy`, copies the database into its backup folder and checks the
// copy before anything is changed (see MakePassCopy).  Then, for each:
// reads the row by its key, prints its Updating line, rewrites the body and
// writes it back only when it changed, checking that exactly that row was
// written.  The documents go in batches, each one write transaction of
// about 75 ms of work (waiting for another writer as long as the busy
// timeout), and at least every second the database is let go long enough
// for a waiting writer to get its turn.  Ends with "Done!", the copy's path
// and how to take the pass back, and status 0.
// A row whose body is not valid text, or whose key no longer matches
// exactly one row, is left as it was, with a line on standard error.  Any
// other stop (an interrupt, termination or hang-up, another program's lock
// held past the timeout, an error) takes back the batch under way and is
// one sentence on standard error, with how many documents the committed
// batches rewrote (and how to take them back), and status 1.
[[noreturn]] void RunDocumentStorePass(const host::Obj& ns, const host::Obj& db_name,
                                       const FontChoice& fonts, bool make_copy);

}  // namespace fonttool
