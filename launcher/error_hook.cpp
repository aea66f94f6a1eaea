// SPDX-License-Identifier: GPL-3.0-or-later
#include "error_hook.h"

#include "error_box.h"
#include "py_calls.h"
#include "py_function.h"

namespace launcher {

using host::Obj;

namespace {

constexpr const char kHeadline[] = "An error occurred in the main window: ";
constexpr const char kNext[] =
    "Tessary keeps running. Errors of this kind are not shown again until Tessary is "
    "restarted; the full report is under Details and on standard error.";

bool EventLoopRunning(const Obj& ns) {
  Obj thread = host::Attr(host::Global(ns, "QtCore"), "QThread");
  return host::AsLong(host::CallMethod(host::CallMethod(thread, "currentThread"), "loopLevel")) > 0;
}

// What tells one error from another: its type and the file and line of the
// innermost call, where it was raised.
Obj KindOf(const Obj& type, const Obj& traceback) {
  Obj file = host::None();
  Obj line = host::None();
  for (Obj entry = traceback; entry.get() != Py_None;) {
    Obj next = host::Attr(entry, "tb_next");
    if (next.get() == Py_None) {
      file = host::Attr(host::Attr(host::Attr(entry, "tb_frame"), "f_code"), "co_filename");
      line = host::Attr(entry, "tb_lineno");
    }
    entry = next;
  }
  return host::Tuple(type, file, line);
}

// sys.excepthook(type, value, traceback); `state` is (__main__'s
// namespace, the set of kinds already shown).
Obj ReportError(const Obj& state, const Obj& args) {
  Obj ns = host::Check(PySequence_GetItem(state.get(), 0));
  Obj shown = host::Check(PySequence_GetItem(state.get(), 1));

  // The runtime's own report first, whatever follows.
  Obj sys = host::Global(ns, "sys");
  host::Check(PyObject_Call(host::Attr(sys, "__excepthook__").get(), args.get(), nullptr));

  // Without a running loop nobody would see the box (during the shutdown).
  if (!EventLoopRunning(ns)) return host::None();
  PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;  // borrowed
  if (!PyArg_UnpackTuple(args.get(), "excepthook", 3, 3, &type, &value, &traceback)) {
    throw host::ErrorPending{};
  }
  Obj kind = KindOf(Obj::Borrow(type), Obj::Borrow(traceback));
  if (host::CheckStatus(PySet_Contains(shown.get(), kind.get())) == 1) return host::None();
  host::CheckStatus(PySet_Add(shown.get(), kind.get()));

  ErrorReport report =
      DescribeError(ns, Obj::Borrow(type), Obj::Borrow(value), Obj::Borrow(traceback));
  PyObject* window = PyDict_GetItemString(ns.get(), "Tessary");  // borrowed
  Obj box = MakeErrorBox(ns, window ? Obj::Borrow(window) : host::None(), kHeadline, report, kNext);
  // Shown beside the window, not over it: the window goes on working.
  Obj qt = host::Attr(host::Global(ns, "QtCore"), "Qt");
  host::CallMethod(box, "setWindowModality", host::Attr(qt, "NonModal"));
  host::CallMethod(box, "setAttribute", host::Attr(qt, "WA_DeleteOnClose"), true);
  host::CallMethod(box, "show");
  return host::None();
}

// Static C data: the hook made from it keeps a pointer to it for the run.
PyMethodDef g_report_error = {"report_error", host::CallableEntry<ReportError>, METH_VARARGS,
                              "Report an error that escaped the main window's code."};

}  // namespace

void InstallErrorHook(const Obj& ns) {
  Obj state = host::Tuple(ns, host::Check(PySet_New(nullptr)));
  Obj sys = host::Global(ns, "sys");
  host::SetAttr(sys, "excepthook", host::MakeCallable(g_report_error, state));
}

}  // namespace launcher
