// SPDX-License-Identifier: GPL-3.0-or-later
#include "command_line.h"

#include <string_view>

#include "py_calls.h"
#include "runtime_builtins.h"

namespace fonttool {

using host::Obj;

namespace {

// Print statements, one text each.  The first three and the last make the
// usage text as it always was; the others are put between them.
constexpr const char* kUsage[] = {
    "\nCommand line util to change all documents and notes",
    "to specified fontname and fontsize.",
    "\nUsage is:\n    Refont DBName NewPropFontName NewPropFontSize NewMonoFontName "
    "NewMonoFontSize",
    "    Refont --preview [--diff] DBName NewPropFontName NewPropFontSize NewMonoFontName "
    "NewMonoFontSize\n"
    "    Refont --undo DBName",
    "\nOptions:\n"
    "    --preview    show what the pass would change, note by note and font by font;\n"
    "                 nothing is asked and nothing is written\n"
    "    --diff       with --preview: show each changed declaration, before and after\n"
    "    --no-backup  make no copy of the database before the pass\n"
    "    --undo       put back what the last pass on DBName changed, from the copy made\n"
    "                 before it; notes changed since then are left as they are\n"
    "    --help       show this text",
    "\nBefore its first change the pass copies the database into\n"
    "$XDG_DATA_HOME/tessary/backups/ (by default ~/.local/share/tessary/backups/)\n"
    "and prints the copy's path after \"Done!\".",
    "\nNote:\n    Use surrounding double quotes if fontname contains spaces.\n\n\n",
};

void PrintUsage() {
  for (const char* text : kUsage) host::Print({host::ToPy(text)});
}

// Usage goes out through Print and the sentence through PrintError after it, so the reason is the
// last thing shown. Callers rely on this not returning: the checks below have no return or else
// after it.
[[noreturn]] void Refuse(const Obj& sentence) {
  PrintUsage();
  host::PrintError({sentence});
  host::RequestExit(2);
}

[[noreturn]] void Refuse(const char* sentence) { Refuse(host::ToPy(sentence)); }

bool IsOption(const Obj& item, const char* option) { return host::Equals(item, option); }

}  // namespace

Request ReadCommandLine(const Obj& argv) {
  // PyObject_Length gives -1 on failure, so the status check must come before the comparison, or
  // an error would pass for an empty command line.
  const Py_ssize_t count = host::CheckStatus(static_cast<int>(PyObject_Length(argv.get())));
  // argv[0] is the program itself, so a count of 1 means that no argument was given.
  if (count <= 1) {
    PrintUsage();
    host::RequestExit(0);
  }

  Request request;
  bool preview = false, undo = false, no_backup = false;
  Py_ssize_t first = 1;
  for (; first < count; ++first) {
    Obj item = host::Check(PySequence_GetItem(argv.get(), first));
    // The length test must precede the reads, as PyUnicode_READ_CHAR checks no bounds. A text with
    // a single dash, such as "-x", is no option: it ends the loop and becomes the first positional
    // argument.
    if (!PyUnicode_Check(item.get()) || PyUnicode_GET_LENGTH(item.get()) < 2 ||
        PyUnicode_READ_CHAR(item.get(), 0) != '-' || PyUnicode_READ_CHAR(item.get(), 1) != '-') {
      break;
    }
    // Stepping past "--" keeps it out of the slice, so a database name may itself begin with two
    // dashes: in "Refont -- --db A 10 B 10" first becomes 2 and 7 - 2 leaves the five arguments.
    if (IsOption(item, "--")) {
      ++first;
      break;
    }
    // Acts as soon as it is met: options after it are not read, but an unknown one before it has
    // already been refused.
    if (IsOption(item, "--help")) {
      PrintUsage();
      host::RequestExit(0);
    }
    if (IsOption(item, "--preview")) {
      preview = true;
    } else if (IsOption(item, "--diff")) {
      // Implies --preview, so --diff alone writes nothing, and together with --undo it is refused
      // below.
      preview = request.diff = true;
    } else if (IsOption(item, "--undo")) {
      undo = true;
    } else if (IsOption(item, "--no-backup")) {
      no_backup = true;
    } else {
      Refuse(host::Check(PyUnicode_FromFormat("Refont: there is no option %R.", item.get())));
    }
  }
  if (undo && (preview || no_backup)) {
    Refuse("Refont: --undo goes with no other option.");
  }
  if (preview && no_backup) {
    Refuse("Refont: --no-backup has no meaning with --preview, which writes nothing.");
  }

  request.task = undo ? Task::kUndo : preview ? Task::kPreview : Task::kPass;
  // Also true for a preview or an undo, since neither accepts --no-backup.
  request.backup = !no_backup;
  request.arguments = host::Check(PySequence_GetSlice(argv.get(), first, count));
  const Py_ssize_t given = count - first;
  // An unquoted name with a blank is caught here: "Refont --undo My Notes" has count 4 and first
  // 2, so 2 are given where 1 is wanted.
  const Py_ssize_t wanted = undo ? 1 : 5;
  if (given != wanted) {
    Refuse(host::Check(PyUnicode_FromFormat(
        undo ? "Refont: --undo takes one argument, the database; %zd %s given."
             : "Refont: a database and four font values are needed, 5 arguments; %zd %s given.",
        given, given == 1 ? "was" : "were")));
  }
  return request;
}

}  // namespace fonttool
