// SPDX-License-Identifier: GPL-3.0-or-later
// Refont's command line: the options, the argument counts and the usage
// text.
#pragma once

#include "py_object.h"

namespace fonttool {

// What the command line asks for.
enum class Task {
  kPass,     // DBName and four font values: the pass, after the question
  kPreview,  // --preview [--diff], the same five: what the pass would change
  kUndo,     // --undo DBName: the last pass taken back
};

struct Request {
  Task task = Task::kPass;
  bool diff = false;    // --diff: the preview shows each change
  bool backup = true;   // --no-backup turns the copy before the pass off
  host::Obj arguments;  // the positional arguments, a list of texts
};

// Reads sys.argv.  Options come first; "--" ends them.  With no arguments
// at all, or --help, prints the usage text and ends with status 0; an
// unknown option, options that do not go together or a wrong number of
// arguments print the usage text and a sentence on standard error that
// says what is wrong, and end with status 2.
Request ReadCommandLine(const host::Obj& argv);

}  // namespace fonttool
