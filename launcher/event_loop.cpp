// SPDX-License-Identifier: GPL-3.0-or-later
#include "event_loop.h"

#include "close_on_signal.h"
#include "error_hook.h"
#include "py_calls.h"

namespace launcher {

using host::Obj;

namespace {

bool AnyWindowVisible(const Obj& ns) {
  bool visible = false;
  host::ForEach(host::CallMethod(host::Global(ns, "QtTessary"), "topLevelWidgets"),
                [&](Obj window) {
                  visible = host::IsTrue(host::CallMethod(window, "isVisible"));
                  return !visible;
                });
  return visible;
}

}  // namespace

void RunEventLoop(const Obj& ns) {
  // From here on an error in the main window's code is reported and shown,
  // and the application goes on.
  InstallErrorHook(ns);

  // Ctrl+C, SIGTERM and SIGHUP close the window for the time of the loop.
  CloseOnSignal close_on_signal(ns);

  if (AnyWindowVisible(ns)) host::CallMethod(host::Global(ns, "QtTessary"), "exec_");
}

}  // namespace launcher
