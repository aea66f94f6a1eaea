// SPDX-License-Identifier: GPL-3.0-or-later
#include "refont_main_logic.h"

#include "command_line.h"
#include "consent.h"
#include "document_store_pass.h"
#include "font_arguments.h"
#include "font_rules.h"
#include "pass_undo.h"
#include "preview.h"
#include "py_calls.h"
#include "run_stops.h"
#include "runtime_builtins.h"
#include "store_opening.h"

namespace fonttool {

using host::Obj;

namespace {

// The module-level values of the five arguments, in command-line order.
constexpr const char* kArgumentValues[] = {"DBName", "PropFontName", "PropFontSize", "MonoFontName",
                                           "MonoFontSize"};

// The UTF-8 form of a font argument.  The argument checks have made sure
// that it has one; the text is cached in the argument object, which
// __main__ keeps alive for the whole run.
std::string_view Utf8Of(const Obj& text) {
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(text.get(), &size);
  if (data == nullptr) throw host::ErrorPending{};
  return {data, static_cast<size_t>(size)};
}

FontChoice FontsOf(const Obj& ns) {
  return {Utf8Of(host::Global(ns, "PropFontName")), Utf8Of(host::Global(ns, "PropFontSize")),
          Utf8Of(host::Global(ns, "MonoFontName")), Utf8Of(host::Global(ns, "MonoFontSize"))};
}

// The tool's steps for what the command line asks.  Never returns: every
// way through ends the process.
[[noreturn]] void RunTask(const Obj& ns, const Request& request) {
  // The arguments as module-level values, exactly as given.
  const Py_ssize_t count = PyList_GET_SIZE(request.arguments.get());
  for (Py_ssize_t i = 0; i < count; ++i) {
    host::SetGlobal(ns, kArgumentValues[i],
                    Obj::Borrow(PyList_GET_ITEM(request.arguments.get(), i)));
  }
  const Obj db_name = host::Global(ns, "DBName");
  const Obj sqlite3 = host::Global(ns, "sqlite3");

  // Font arguments that would break the stored markup end the run with
  // status 2 before anything is asked or opened.
  if (request.task != Task::kUndo) CheckFontArguments(ns);

  // No question about a change that cannot happen: a missing file, a
  // folder, a file that cannot be read, or one that holds no notes is said
  // at once, with status 1.
  CheckDatabaseFile(db_name);
  CheckNotesDatabase(sqlite3, db_name);

  switch (request.task) {
    case Task::kPreview:
      RunPreview(ns, db_name, FontsOf(ns), request.diff);
    case Task::kUndo:
      UndoLastPass(ns, db_name);
    case Task::kPass:
      break;
  }

  // Nothing is touched unless the user replies Yes.
  AskForConsent();

  // Every row of the document table, rewritten and committed one by one,
  // after a checked copy of the database unless the user makes their own.
  RunDocumentStorePass(ns, db_name, FontsOf(ns), request.backup);
}

// A standard stream that fails (output into a pipe whose reader has gone,
// or onto a full disk) ends the run with a sentence too.  The tool's other
// stops are sentences already, and the pass says its own with how many
// documents it rewrote: an OSError that comes this far was raised before
// the pass began, so nothing was changed.  (Or by standard error itself,
// and then nothing can be said at all.)
[[noreturn]] void StopOnStreamFailure() {
  host::PendingError error = host::PendingError::Take();
  if (!error.Is(PyExc_OSError)) error.Raise();
  StopRun(host::Check(
      PyUnicode_FromFormat("Stopped: %U; nothing was changed.", DescribeError(error).get())));
}

// Termination (a shutdown, kill) and hang-up (the terminal closed) stop the
// run as Ctrl+C does, with the same sentence and status, instead of ending
// the process with nothing said and a pass's count unknown.  A signal that
// was ignored when Refont started (nohup) stays ignored, as Ctrl+C does.
void StopOnTerminationAsOnInterrupt(const Obj& ns) {
  const Obj signal = host::Import("signal", ns);
  const Obj as_interrupt = host::Attr(signal, "default_int_handler");
  const Obj default_action = host::Attr(signal, "SIG_DFL");
  for (const char* name : {"SIGTERM", "SIGHUP"}) {
    const Obj number = host::Attr(signal, name);
    if (host::Equals(host::CallMethod(signal, "getsignal", number), default_action)) {
      host::CallMethod(signal, "signal", number, as_interrupt);
    }
  }
}

}  // namespace

void RunRefont(const Obj& ns) {
  // The modules the tool works with.
  host::SetGlobal(ns, "sys", host::Import("sys", ns));
  host::SetGlobal(ns, "sqlite3", host::Import("sqlite3", ns));

  // SIGTERM and SIGHUP are read as Ctrl+C.
  StopOnTerminationAsOnInterrupt(ns);

  try {
    RunTask(ns, ReadCommandLine(host::Attr(host::Global(ns, "sys"), "argv")));
  } catch (const host::ErrorPending&) {
    StopOnStreamFailure();
  }
}

}  // namespace fonttool
