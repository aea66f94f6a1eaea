// SPDX-License-Identifier: GPL-3.0-or-later
#include "refont_main_logic.h"

#include "consent.h"
#include "document_store_pass.h"
#include "font_arguments.h"
#include "font_rules.h"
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

// Four print statements, one text each; they make twelve lines.
constexpr const char* kUsage[] = {
    "\nCommand line util to change all documents and notes",
    "to specified fontname and fontsize.",
    "\nUsage is:\n    Refont DBName NewPropFontName NewPropFontSize NewMonoFontName "
    "NewMonoFontSize",
    "\nNote:\n    Use surrounding double quotes if fontname contains spaces.\n\n\n",
};

// The UTF-8 form of a font argument.  The argument checks have made sure
// that it has one; the text is cached in the argument object, which
// __main__ keeps alive for the whole run.
std::string_view Utf8Of(const Obj& text) {
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(text.get(), &size);
  if (data == nullptr) throw host::ErrorPending{};
  return {data, static_cast<size_t>(size)};
}

// The tool's steps, given the five arguments: a database file to work on,
// the user's consent, then the pass over every document.  Never returns:
// every way through ends the process.
[[noreturn]] void RewriteAllDocumentsOnceConfirmed(const Obj& ns, const Obj& db_name,
                                                   const Obj& prop_font_name,
                                                   const Obj& prop_font_size,
                                                   const Obj& mono_font_name,
                                                   const Obj& mono_font_size) {
  // No question about a change that cannot happen: a missing file, a
  // folder or a file that cannot be read is said at once, with status 1.
  CheckDatabaseFile(db_name);

  // Nothing is touched unless the user replies Yes.
  AskForConsent();

  // Every row of the document table, rewritten and committed one by one.
  FontChoice fonts{Utf8Of(prop_font_name), Utf8Of(prop_font_size), Utf8Of(mono_font_name),
                   Utf8Of(mono_font_size)};
  RunDocumentStorePass(ns, db_name, fonts);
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

}  // namespace

void RunRefont(const Obj& ns) {
  // The modules the tool works with.
  host::SetGlobal(ns, "sys", host::Import("sys", ns));
  host::SetGlobal(ns, "sqlite3", host::Import("sqlite3", ns));

  try {
    // Exactly five arguments, or the usage text and status 0.
    Obj argv = host::Attr(host::Global(ns, "sys"), "argv");
    if (host::CheckStatus(static_cast<int>(PyObject_Length(argv.get()))) != 6) {
      for (const char* text : kUsage) host::Print({host::ToPy(text)});
      host::RequestExit(0);
    }

    // The five arguments as module-level values, exactly as given.
    for (Py_ssize_t i = 0; i < 5; ++i) {
      host::SetGlobal(ns, kArgumentValues[i], host::Check(PySequence_GetItem(argv.get(), i + 1)));
    }

    // Font arguments that would break the stored markup end the run with
    // status 2 before anything is asked or opened.
    CheckFontArguments(ns);

    // The tool itself.
    RewriteAllDocumentsOnceConfirmed(
        ns, host::Global(ns, "DBName"), host::Global(ns, "PropFontName"),
        host::Global(ns, "PropFontSize"), host::Global(ns, "MonoFontName"),
        host::Global(ns, "MonoFontSize"));
  } catch (const host::ErrorPending&) {
    StopOnStreamFailure();
  }
}

}  // namespace fonttool
