// SPDX-License-Identifier: GPL-3.0-or-later
#include "run_stops.h"

#include "py_calls.h"
#include "runtime_builtins.h"
#include "store_opening.h"

namespace fonttool {

using host::Obj;

namespace {

int PrimaryCodeOf(const Obj& error) {
  // Errors that do not come from SQLite lack this attribute and get -1, which matches no result
  // code.
  if (!error || !PyObject_HasAttrString(error.get(), "sqlite_errorcode")) return -1;
  Obj code = host::Attr(error, "sqlite_errorcode");
  if (!PyLong_Check(code.get())) return -1;
  // The low byte of an extended code is its primary code: 261 (SQLITE_BUSY_RECOVERY) & 0xFF gives
  // 5, SQLITE_BUSY.
  return static_cast<int>(host::AsLong(code) & 0xFF);
}

// What an SQLite error means to the user, by its primary result code; null
// for the others.
const char* SqliteMeaning(const Obj& error) {
  switch (PrimaryCodeOf(error)) {
    case 5:  // SQLITE_BUSY
      return kBusyMeaning;
    case 8:  // SQLITE_READONLY
      return "the database cannot be written: the file, its folder or its disk is read-only";
    case 13:  // SQLITE_FULL
      return "the disk is full";
    case 26:  // SQLITE_NOTADB
      return "the file is not an SQLite database";
    default:
      return nullptr;
  }
}

}  // namespace

host::PendingError TakeStop() {
  host::PendingError error = host::PendingError::Take();
  // The first error is taken before the check, so that a pending interrupt can be raised and taken
  // in its place. A SystemExit is never replaced.
  if (!error.Is(PyExc_SystemExit) && PyErr_CheckSignals() < 0) return host::PendingError::Take();
  return error;
}

Obj DescribeError(const host::PendingError& error) {
  // A KeyboardInterrupt usually carries no message, so it gets words of its own.
  if (error.Is(PyExc_KeyboardInterrupt)) return host::ToPy("interrupted (Ctrl+C)");
  Obj traceback = host::Check(PyImport_ImportModule("traceback"));
  Obj lines = host::CallMethod(traceback, "format_exception_only", error.value());
  // The formatted lines end in newlines; rstrip removes the last so that the text fits inside a
  // sentence.
  Obj words = host::CallMethod(host::CallMethod(host::ToPy(""), "join", lines), "rstrip");
  const char* meaning = SqliteMeaning(error.value());
  if (meaning == nullptr) return words;
  return host::Check(PyUnicode_FromFormat("%s (%U)", meaning, words.get()));
}

int SqlitePrimaryCode(const host::PendingError& error) { return PrimaryCodeOf(error.value()); }

std::string WithThousands(std::size_t n) {
  std::string digits = std::to_string(n);
  // Works from the right, so positions still to come do not shift: 1234567 becomes 1234,567 and
  // then 1,234,567. Three digits or fewer get no comma.
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

std::string DocumentsDone(std::size_t done, std::size_t total) {
  // The verb follows `done`, not `total`: "1 of 2,000 documents was rewritten".
  return WithThousands(done) + " of " + WithThousands(total) + " documents " +
         (done == 1 ? "was" : "were") + " rewritten";
}

void StopRun(const Obj& sentence) {
  host::PrintError({sentence});
  host::RequestExit(1);
}

}  // namespace fonttool
