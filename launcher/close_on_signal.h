// SPDX-License-Identifier: GPL-3.0-or-later
// Ctrl+C in the terminal, the session ending (SIGTERM) and a hang-up
// (SIGHUP) close the main window the way its close button does.
#pragma once

#include "py_object.h"

namespace launcher {

// For as long as it lives (from the main window's creation to the end of
// the event loop): SIGINT, SIGTERM or SIGHUP asks the main window to close,
// as its close button would, so that the component can save or ask first;
// the run then ends as a closed window ends.  A component that refuses to
// close keeps the window, and a later signal asks again.  A further signal
// while the window is closing (a question of the component still open, say)
// ends the process at once with status 1; one that comes within a second
// of the first belongs to the same request (the end of a session sends
// SIGTERM and SIGHUP together) and changes nothing.  Once this object is
// gone, the window is closed or the run is failing: any of the three
// signals then ends the process at once.  A signal that the starting
// process ignored (nohup, a background job) stays ignored.
//
// The event loop runs in the toolkit, where the runtime's signal handlers
// never get a turn on their own: the runtime writes each signal's number
// into a pipe whose other end wakes the loop, which then lets the runtime
// run the handlers.
class CloseOnSignal {
 public:
  explicit CloseOnSignal(const host::Obj& ns);
  ~CloseOnSignal();
  CloseOnSignal(const CloseOnSignal&) = delete;
  CloseOnSignal& operator=(const CloseOnSignal&) = delete;

 private:
  // Both ends non-blocking, closed with it.
  struct WakeUpPipe {
    WakeUpPipe();
    ~WakeUpPipe();
    WakeUpPipe(const WakeUpPipe&) = delete;
    WakeUpPipe& operator=(const WakeUpPipe&) = delete;
    int reader = -1;  // the loop's end
    int writer = -1;  // the runtime's end
  };

  WakeUpPipe pipe_;
  host::Obj signal_module_;
  host::Obj notifier_;
};

}  // namespace launcher
