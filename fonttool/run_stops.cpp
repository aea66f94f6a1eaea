// SPDX-License-Identifier: GPL-3.0-or-later
#include "run_stops.h"

#include "py_calls.h"
#include "runtime_builtins.h"
#include "store_opening.h"

namespace fonttool {

using host::Obj;

namespace {

// What an SQLite error means to the user, by its primary result code
// (sqlite3.Error.sqlite_errorcode); null for the others.
const char* SqliteMeaning(const Obj& error) {
  if (!PyObject_HasAttrString(error.get(), "sqlite_errorcode")) return nullptr;
  Obj code = host::Attr(error, "sqlite_errorcode");
  if (!PyLong_Check(code.get())) return nullptr;
  switch (host::AsLong(code) & 0xFF) {
    case 5:  // SQLITE_BUSY
      return kBusyMeaning;
    case 8:  // SQLITE_READONLY
      return "the database cannot be written: the file, its folder or its disk is read-only";
    case 13:  // SQLITE_FULL
      return "the disk is full";
    default:
      return nullptr;
  }
}

}  // namespace

host::PendingError TakeStop() {
  host::PendingError error = host::PendingError::Take();
  if (!error.Is(PyExc_SystemExit) && PyErr_CheckSignals() < 0) return host::PendingError::Take();
  return error;
}

Obj DescribeError(const host::PendingError& error) {
  if (error.Is(PyExc_KeyboardInterrupt)) return host::ToPy("interrupted (Ctrl+C)");
  Obj traceback = host::Check(PyImport_ImportModule("traceback"));
  Obj lines = host::CallMethod(traceback, "format_exception_only", error.value());
  Obj words = host::CallMethod(host::CallMethod(host::ToPy(""), "join", lines), "rstrip");
  const char* meaning = SqliteMeaning(error.value());
  if (meaning == nullptr) return words;
  return host::Check(PyUnicode_FromFormat("%s (%U)", meaning, words.get()));
}

std::string DocumentsDone(std::size_t done, std::size_t total) {
  auto grouped = [](std::size_t n) {
    std::string digits = std::to_string(n);
    for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
    return digits;
  };
  return grouped(done) + " of " + grouped(total) + " documents " + (done == 1 ? "was" : "were") +
         " rewritten";
}

void StopRun(const Obj& sentence) {
  host::PrintError({sentence});
  host::RequestExit(1);
}

}  // namespace fonttool
