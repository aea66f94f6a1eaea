// SPDX-License-Identifier: GPL-3.0-or-later
#include "close_on_signal.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <optional>

#include "exit_status.h"
#include "py_calls.h"
#include "py_function.h"
#include "runtime_builtins.h"

namespace launcher {

using host::Obj;

namespace {

constexpr const char* kSignals[] = {"SIGINT", "SIGTERM", "SIGHUP"};

using Clock = std::chrono::steady_clock;

// Signals that come within this time of the one that asked for the close
// belong to the same request: the end of a session sends SIGTERM and SIGHUP
// together, and the window must still get its chance to save.
constexpr Clock::duration kSameRequest = std::chrono::seconds(1);

// Plain data of the one main thread, never runtime objects: whether the
// main window has been asked to close (or is closed, or the loop is over),
// and since when.
bool g_closing = false;
Clock::time_point g_close_asked;

constexpr const char kEndedAtOnce[] =
    "Tessary: stopped at once by a further signal while the main window was closing.\n";

// Runs from the event loop: the main window's close(), as its close button
// does it.  A component that refuses keeps its window open.
Obj CloseMainWindow(const Obj& ns, const Obj&) {
  Obj closed = host::CallMethod(host::Global(ns, "Tessary"), "close");
  if (!host::IsTrue(closed)) g_closing = false;
  return host::None();
}

PyMethodDef g_close_main_window = {"close_main_window", host::CallableEntry<CloseMainWindow>,
                                   METH_VARARGS, "Close the main window as its close button does."};

// The runtime's handler of the three signals: `ns` is __main__'s namespace.
Obj OnSignal(const Obj& ns, const Obj&) {
  if (g_closing) {
    if (Clock::now() - g_close_asked < kSameRequest) return host::None();
    // Straight to the file: nothing buffered may stand in the way.
    ssize_t written = write(2, kEndedAtOnce, sizeof kEndedAtOnce - 1);
    (void)written;
    host::EndAtOnce();
  }
  g_closing = true;
  g_close_asked = Clock::now();
  // Not from inside the handler, which runs wherever the runtime happens to
  // be: the close is posted to the event loop.
  Obj timer = host::Attr(host::Global(ns, "QtCore"), "QTimer");
  host::CallMethod(timer, "singleShot", 0, host::MakeCallable(g_close_main_window, ns));
  return host::None();
}

PyMethodDef g_on_signal = {"close_on_signal", host::CallableEntry<OnSignal>, METH_VARARGS,
                           "Close the main window; end at once if it is closing already."};

// The loop's end of the wake-up pipe became readable: one byte per signal.
// The bytes only wake the loop; the handlers themselves run now.
Obj OnWakeUp(const Obj& reader, const Obj&) {
  char bytes[512];
  int fd = static_cast<int>(host::AsLong(reader));
  while (read(fd, bytes, sizeof bytes) > 0) {
  }
  host::CheckStatus(PyErr_CheckSignals());
  return host::None();
}

PyMethodDef g_on_wake_up = {"run_signal_handlers", host::CallableEntry<OnWakeUp>, METH_VARARGS,
                            "Let the runtime run the handlers of the signals just received."};

}  // namespace

// The runtime's end must not block, as set_wakeup_fd demands; nor may the
// loop's, so that draining it never blocks the window.  Neither end goes
// to programs that the main window starts.
CloseOnSignal::WakeUpPipe::WakeUpPipe() {
  int ends[2];
  if (pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0) {
    PyErr_SetFromErrno(PyExc_OSError);
    throw host::ErrorPending{};
  }
  reader = ends[0];
  writer = ends[1];
}

CloseOnSignal::WakeUpPipe::~WakeUpPipe() {
  close(reader);
  close(writer);
}

CloseOnSignal::CloseOnSignal(const Obj& ns) {
  g_closing = false;
  signal_module_ = host::Import("signal", ns);

  Obj notifier_class = host::Attr(host::Global(ns, "QtCore"), "QSocketNotifier");
  notifier_ = host::Call(notifier_class, pipe_.reader, host::Attr(notifier_class, "Read"));
  host::CallMethod(host::Attr(notifier_, "activated"), "connect",
                   host::MakeCallable(g_on_wake_up, host::ToPy(pipe_.reader)));

  // A signal that the starting process ignored stays ignored (nohup, a
  // background job): its user does not want it to end the run.
  Obj handler = host::MakeCallable(g_on_signal, ns);
  Obj ignored = host::Attr(signal_module_, "SIG_IGN");
  for (const char* name : kSignals) {
    Obj number = host::Attr(signal_module_, name);
    if (host::Equals(host::CallMethod(signal_module_, "getsignal", number), ignored)) continue;
    host::CallMethod(signal_module_, "signal", number, handler);
  }

  // Last, so that a failure above never leaves the runtime writing to a
  // pipe that is about to close.  A full pipe only means that the loop has
  // not caught up yet.
  host::CallWithKeywords(host::Attr(signal_module_, "set_wakeup_fd"),
                         host::Dict({{"warn_on_full_buffer", host::ToPy(false)}}), pipe_.writer);
}

CloseOnSignal::~CloseOnSignal() {
  // The loop is over (or failed): from now on a signal ends the run at
  // once, unless it belongs to the request that closed the window.
  if (!g_closing) g_close_asked = Clock::now() - kSameRequest;
  g_closing = true;
  // The wake-up pipe closes with this object; the runtime must stop
  // writing to it first, whatever error is on its way out.
  std::optional<host::PendingError> leaving;
  if (PyErr_Occurred()) leaving = host::PendingError::Take();
  try {
    host::CallMethod(signal_module_, "set_wakeup_fd", -1);
    host::CallMethod(notifier_, "setEnabled", false);
  } catch (const host::ErrorPending&) {
    PyErr_Clear();
  }
  if (leaving) leaving->Restore();
}

}  // namespace launcher
