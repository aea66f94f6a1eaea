// SPDX-License-Identifier: GPL-3.0-or-later
#include "error_box.h"

#include "py_calls.h"
#include "runtime_builtins.h"

namespace launcher {

using host::Obj;

namespace {

// A summary longer than this is cut: the box must fit on the screen, and
// the whole text is under "Details" anyway.
constexpr Py_ssize_t kSummaryLength = 300;

Obj Joined(const Obj& lines) { return host::CallMethod(host::ToPy(""), "join", lines); }

Obj Shortened(Obj line) {
  if (PyUnicode_GetLength(line.get()) <= kSummaryLength) return line;
  Obj head = host::Check(PyUnicode_Substring(line.get(), 0, kSummaryLength));
  return host::Check(PyUnicode_Concat(head.get(), host::ToPy("\u2026").get()));
}

// The line "Type: message" of the error's own part of a report: its first
// line that is not indented.  A syntax error's indented lines before it
// show the source; the further lines of a message (the toolkit's list of
// overloads that did not match, say) and the error's notes follow it.
Obj OwnLine(const Obj& own) {
  Obj lines = host::CallMethod(own, "splitlines");
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(lines.get()); ++i) {
    PyObject* line = PyList_GET_ITEM(lines.get(), i);  // borrowed
    if (PyUnicode_GET_LENGTH(line) > 0 && !Py_UNICODE_ISSPACE(PyUnicode_READ_CHAR(line, 0))) {
      return Obj::Borrow(line);
    }
  }
  return own;
}

}  // namespace

ErrorReport DescribeError(const Obj& ns, const Obj& type, const Obj& value, const Obj& traceback) {
  Obj module = host::Import("traceback", ns);
  Obj full = Joined(host::CallMethod(module, "format_exception", type, value, traceback));
  Obj own = Joined(host::CallMethod(module, "format_exception_only", type, value));
  return {Shortened(host::CallMethod(OwnLine(own), "strip")), full};
}

Obj MakeErrorBox(const Obj& ns, const Obj& parent, const char* headline, const ErrorReport& report,
                 const char* next) {
  Obj widgets = host::Global(ns, "QtWidgets");
  Obj qt = host::Attr(host::Global(ns, "QtCore"), "Qt");
  Obj box_class = host::Attr(widgets, "QMessageBox");
  Obj box = host::Call(box_class, parent);
  host::CallMethod(box, "setIcon", host::Attr(box_class, "Critical"));
  host::CallMethod(box, "setWindowTitle", "Tessary");
  // The error's text is shown as it is: markup in it must not become
  // formatting or a link.
  host::CallMethod(box, "setTextFormat", host::Attr(qt, "PlainText"));
  Obj text = host::Check(PyUnicode_Concat(host::ToPy(headline).get(), report.summary.get()));
  host::CallMethod(box, "setText", text);
  host::CallMethod(box, "setInformativeText", next);
  host::CallMethod(box, "setDetailedText", report.full);
  return box;
}

}  // namespace launcher
