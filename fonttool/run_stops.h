// SPDX-License-Identifier: GPL-3.0-or-later
// How Refont tells a user why it stopped: one sentence on standard error,
// never a traceback, and status 1.
#pragma once

#include <cstddef>
#include <string>

#include "py_object.h"

namespace fonttool {

// Takes the pending error that stops the run, for a handler that reports
// it.  A Ctrl+C that came while SQLite waited for a lock or worked is seen
// by the runtime only at its next check, which the report would make: it
// is checked for here, and the interrupt is what the run stops for.
host::PendingError TakeStop();

// The error in one line: the runtime's own words ("sqlite3.OperationalError:
// database is locked"), and for the causes a user can act on, what they
// mean first.
host::Obj DescribeError(const host::PendingError& error);

// The primary result code of an SQLite error (sqlite3.Error's
// sqlite_errorcode), or -1 for any other error.
int SqlitePrimaryCode(const host::PendingError& error);

// 1,234: the number with its thousands set apart.
std::string WithThousands(std::size_t n);

// "1,234 of 2,000 documents were rewritten" (or "was", for one).
std::string DocumentsDone(std::size_t done, std::size_t total);

// Writes `sentence` to standard error and ends the run with status 1.
[[noreturn]] void StopRun(const host::Obj& sentence);

}  // namespace fonttool
