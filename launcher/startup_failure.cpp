// SPDX-License-Identifier: GPL-3.0-or-later
#include "startup_failure.h"

#include "error_box.h"
#include "py_calls.h"
#include "runtime_builtins.h"

namespace launcher {

using host::Obj;

namespace {

constexpr const char kHeadline[] = "Tessary could not start: ";
constexpr const char kNext[] =
    "The full report is under Details and on standard error. Tessary ends when you close "
    "this message.";

// The report as the host would have written it, to sys.stderr (if any).
void WriteToStandardError(const Obj& report) {
  PyObject* stream = PySys_GetObject("stderr");  // borrowed
  if (stream == nullptr || stream == Py_None) return;
  Obj error_stream = Obj::Borrow(stream);
  host::CallMethod(error_stream, "write", report);
  host::CallMethod(error_stream, "flush");
}

// The failure's traceback with the entry of the __main__ frame in front,
// which the error only gets on its way out of that frame: the report then
// reads as the host would have written it.
Obj TracebackFromMainFrame(const Obj& ns, const Obj& traceback) {
  PyFrameObject* current = PyEval_GetFrame();  // borrowed
  if (current == nullptr) return traceback;
  Obj frame = Obj::Borrow(reinterpret_cast<PyObject*>(current));
  Obj entry_type = host::Attr(host::Import("types", ns), "TracebackType");
  return host::Call(entry_type, traceback, frame, host::Attr(frame, "f_lasti"),
                    host::Attr(frame, "f_lineno"));
}

// While the box is up the toolkit runs, where the runtime's Ctrl+C handler
// never gets a turn: Ctrl+C would do nothing until the box is closed and
// then end the run with a traceback of its own.  With the signal's default
// action it ends the run at once; the report is out already.  A Ctrl+C
// that the starting process ignored, or that closes the main window, is
// left as it is.
void LetCtrlCEndTheRun(const Obj& ns) {
  Obj signal_module = host::Import("signal", ns);
  Obj number = host::Attr(signal_module, "SIGINT");
  Obj handler = host::CallMethod(signal_module, "getsignal", number);
  if (handler.get() == host::Attr(signal_module, "default_int_handler").get()) {
    host::CallMethod(signal_module, "signal", number, host::Attr(signal_module, "SIG_DFL"));
  }
}

}  // namespace

void ShowStartupFailure(const Obj& ns) {
  host::PendingError failure = host::PendingError::Take();
  // Exit requests and interrupts are not failures: the run ends as they ask.
  if (!failure.Is(PyExc_Exception) || host::Global(ns, "ShowErrors").get() != Py_True) {
    failure.Raise();
  }
  Obj box;
  ErrorReport report;
  try {
    Obj traceback = TracebackFromMainFrame(ns, failure.traceback());
    report = DescribeError(ns, failure.type(), failure.value(), traceback);
    box = MakeErrorBox(ns, host::None(), kHeadline, report, kNext);
  } catch (const host::ErrorPending&) {
    // No box to be had: the failure takes the path it takes without it.
    PyErr_Clear();
    failure.Raise();
  }
  // From here on, a step that fails is left out: the other one still tells
  // the user, and the status is the same.
  try {
    WriteToStandardError(report.full);
  } catch (const host::ErrorPending&) {
    PyErr_Clear();
  }
  try {
    // The notice would claim that the start is still going on.
    if (PyObject* notice = PyDict_GetItemString(ns.get(), "qtDialog")) {
      host::CallMethod(Obj::Borrow(notice), "hide");
    }
    LetCtrlCEndTheRun(ns);
    host::CallMethod(box, "exec_");
  } catch (const host::ErrorPending&) {
    PyErr_Clear();
  }
  host::RequestExit(1);
}

}  // namespace launcher
