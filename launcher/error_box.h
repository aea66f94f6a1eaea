// SPDX-License-Identifier: GPL-3.0-or-later
// The message box in which Tessary shows an error to someone who has no
// terminal: a one-line summary, a sentence on what happens next, and the
// full report under "Details".
#pragma once

#include "py_object.h"

namespace launcher {

struct ErrorReport {
  host::Obj summary;  // one line, such as "KeyError: 'ui'", shortened if long
  host::Obj full;     // the traceback, as the runtime writes it to stderr
};

// The report of an error given by its type, value and traceback.
ErrorReport DescribeError(const host::Obj& ns, const host::Obj& type, const host::Obj& value,
                          const host::Obj& traceback);

// A new box, not yet shown, with the application's name as its title:
// `headline` followed by the summary, then `next` as its second paragraph.
// `parent` is None for a box of its own, or the window it belongs to.
host::Obj MakeErrorBox(const host::Obj& ns, const host::Obj& parent, const char* headline,
                       const ErrorReport& report, const char* next);

}  // namespace launcher
