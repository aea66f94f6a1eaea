// SPDX-License-Identifier: GPL-3.0-or-later
#include "error_hook.h"

#include "error_box.h"
#include "py_calls.h"
#include "py_function.h"
#include "runtime_builtins.h"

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

// What the hooks share: (__main__'s namespace, the set of kinds already
// shown, the errors of other threads waiting to be shown, the timer of
// the window's thread that shows them, the threading module).
enum StateItem : Py_ssize_t { kNamespace, kShown, kWaiting, kRelay, kThreading };

Obj StateAt(const Obj& state, StateItem item) {
  return host::Check(PySequence_GetItem(state.get(), item));
}

bool InMainThread(const Obj& state) {
  Obj threading = StateAt(state, kThreading);
  return host::CallMethod(threading, "current_thread").get() ==
         host::CallMethod(threading, "main_thread").get();
}

// The box of one error, in the window's thread.
void ShowError(const Obj& state, const Obj& type, const Obj& value, const Obj& traceback) {
  Obj ns = StateAt(state, kNamespace);
  Obj shown = StateAt(state, kShown);
  // Without a running loop nobody would see the box (during the shutdown).
  if (!EventLoopRunning(ns)) return;
  Obj kind = KindOf(type, traceback);
  if (host::CheckStatus(PySet_Contains(shown.get(), kind.get())) == 1) return;
  host::CheckStatus(PySet_Add(shown.get(), kind.get()));

  ErrorReport report = DescribeError(ns, type, value, traceback);
  PyObject* window = PyDict_GetItemString(ns.get(), "Tessary");  // borrowed
  Obj box = MakeErrorBox(ns, window ? Obj::Borrow(window) : host::None(), kHeadline, report, kNext);
  // Shown beside the window, not over it: the window goes on working.
  Obj qt = host::Attr(host::Global(ns, "QtCore"), "Qt");
  host::CallMethod(box, "setWindowModality", host::Attr(qt, "NonModal"));
  host::CallMethod(box, "setAttribute", host::Attr(qt, "WA_DeleteOnClose"), true);
  host::CallMethod(box, "show");
}

// An error of another thread: widgets belong to the window's thread, so
// the error waits there for the relay timer, which is started through the
// window thread's event queue (a timer cannot be started from another
// thread).
void HandOver(const Obj& state, const Obj& type, const Obj& value, const Obj& traceback) {
  Obj ns = StateAt(state, kNamespace);
  host::CheckStatus(PyList_Append(StateAt(state, kWaiting).get(),
                                  host::Tuple(type, value, traceback).get()));
  Obj core = host::Global(ns, "QtCore");
  host::CallMethod(host::Attr(core, "QMetaObject"), "invokeMethod", StateAt(state, kRelay),
                   "start", host::Attr(host::Attr(core, "Qt"), "QueuedConnection"));
}

void Report(const Obj& state, const Obj& type, const Obj& value, const Obj& traceback) {
  if (InMainThread(state)) {
    ShowError(state, type, value, traceback);
  } else {
    HandOver(state, type, value, traceback);
  }
}

// sys.excepthook(type, value, traceback): errors of the window's code, and
// of the slots that run in threads of the toolkit.
Obj ReportError(const Obj& state, const Obj& args) {
  // The runtime's own report first, whatever follows.
  Obj sys = host::Global(StateAt(state, kNamespace), "sys");
  host::Check(PyObject_Call(host::Attr(sys, "__excepthook__").get(), args.get(), nullptr));

  PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;  // borrowed
  if (!PyArg_UnpackTuple(args.get(), "excepthook", 3, 3, &type, &value, &traceback)) {
    throw host::ErrorPending{};
  }
  Report(state, Obj::Borrow(type), Obj::Borrow(value), Obj::Borrow(traceback));
  return host::None();
}

// threading.excepthook(args): an error that ends a thread of the runtime.
Obj ReportThreadError(const Obj& state, const Obj& args) {
  Obj hook_args = host::Check(PySequence_GetItem(args.get(), 0));
  // The runtime's own report (silent for SystemExit, as it always is).
  host::Call(host::Attr(StateAt(state, kThreading), "__excepthook__"), hook_args);
  Obj type = host::Attr(hook_args, "exc_type");
  if (PyErr_GivenExceptionMatches(type.get(), PyExc_SystemExit)) return host::None();
  Report(state, type, host::Attr(hook_args, "exc_value"), host::Attr(hook_args, "exc_traceback"));
  return host::None();
}

// The relay timer's slot, in the window's thread: the waiting errors' boxes.
Obj ShowWaiting(const Obj& state, const Obj&) {
  Obj waiting = StateAt(state, kWaiting);
  while (PyList_GET_SIZE(waiting.get()) > 0) {
    Obj error = host::CallMethod(waiting, "pop", 0);
    ShowError(state, StateAt(error, StateItem(0)), StateAt(error, StateItem(1)),
              StateAt(error, StateItem(2)));
  }
  return host::None();
}

// Static C data: the hooks made from it keep a pointer to it for the run.
PyMethodDef g_report_error = {"report_error", host::CallableEntry<ReportError>, METH_VARARGS,
                              "Report an error that escaped the main window's code."};
PyMethodDef g_report_thread_error = {"report_thread_error",
                                     host::CallableEntry<ReportThreadError>, METH_VARARGS,
                                     "Report an error that ended a thread of the main window."};
PyMethodDef g_show_waiting = {"show_waiting_errors", host::CallableEntry<ShowWaiting>,
                              METH_VARARGS, "Show the errors that other threads reported."};

}  // namespace

void InstallErrorHook(const Obj& ns) {
  Obj threading = host::Import("threading", ns);
  Obj core = host::Global(ns, "QtCore");
  // Made in the window's thread, and owned by the application.
  Obj relay = host::Call(host::Attr(core, "QTimer"),
                         host::CallMethod(host::Attr(core, "QCoreApplication"), "instance"));
  host::CallMethod(relay, "setSingleShot", true);
  host::CallMethod(relay, "setInterval", 0L);
  Obj state = host::Tuple(ns, host::Check(PySet_New(nullptr)), host::Check(PyList_New(0)), relay,
                          threading);
  host::CallMethod(host::Attr(relay, "timeout"), "connect",
                   host::MakeCallable(g_show_waiting, state));
  host::SetAttr(host::Global(ns, "sys"), "excepthook", host::MakeCallable(g_report_error, state));
  host::SetAttr(threading, "excepthook",
                host::MakeCallable(g_report_thread_error, state));
}

}  // namespace launcher
