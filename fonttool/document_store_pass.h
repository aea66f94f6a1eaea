// The pass over every document of the database: each body rewritten,
// written back and committed on its own.
#pragma once

#include "font_rules.h"
#include "py_object.h"

namespace fonttool {

// Prints the loading line, opens the database named by `db_name`, rewrites
// and stores every row of DocObj in the order the SELECT gives them, then
// commits, closes, prints "Done!" and ends the process with status 0.  A
// row whose body is not valid text, or whose key matches no row, is left as
// it was, with a line on standard error.  Other errors after the opening end
// the process; the rows committed before stay rewritten.
[[noreturn]] void RunDocumentStorePass(const host::Obj& ns, const host::Obj& db_name,
                                       const FontChoice& fonts);

}  // namespace fonttool
