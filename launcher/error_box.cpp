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

}  // namespace

ErrorReport DescribeError(const Obj& ns, const Obj& type, const Obj& value, const Obj& traceback) {
  Obj module = host::Import("traceback", ns);
  Obj full = Joined(host::CallMethod(module, "format_exception", type, value, traceback));
  // The last line of the error's own part: "Type: message" (a syntax
  // error's lines before it show the source).
  Obj own = Joined(host::CallMethod(module, "format_exception_only", type, value));
  Obj lines = host::CallMethod(host::CallMethod(own, "strip"), "splitlines");
  Obj last = host::Check(PySequence_GetItem(lines.get(), -1));
  return {Shortened(host::CallMethod(last, "strip")), full};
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
