// SPDX-License-Identifier: GPL-3.0-or-later
#include "event_loop.h"

#include "py_calls.h"

namespace launcher {

using host::Obj;

namespace {

// Enters the toolkit's event loop only if some top-level widget is still visible; otherwise
// returns at once.
bool AnyWindowVisible(const Obj& ns) {
  bool visible = false;
  host::ForEach(host::CallMethod(host::Global(ns, "QtTessary"), "topLevelWidgets"),
                [&](Obj window) {
                  visible = host::IsTrue(host::CallMethod(window, "isVisible"));
                  // False ends the walk, so a later hidden window cannot overwrite the result.
                  return !visible;
                });
  return visible;
}

}  // namespace

void RunEventLoop(const Obj& ns) {
  if (AnyWindowVisible(ns)) host::CallMethod(host::Global(ns, "QtTessary"), "exec_");
}

}  // namespace launcher
