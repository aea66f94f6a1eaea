#include "launcher_main_logic.h"

#include "application_setup.h"
#include "launch_options.h"
#include "main_window.h"
#include "py_calls.h"
#include "runtime_builtins.h"

namespace launcher {

namespace {

bool AnyWindowVisible(const host::Obj& ns) {
  bool visible = false;
  host::ForEach(host::CallMethod(host::Global(ns, "QtTessary"), "topLevelWidgets"),
                [&](host::Obj window) {
                  visible = host::IsTrue(host::CallMethod(window, "isVisible"));
                  return !visible;
                });
  return visible;
}

}  // namespace

void RunLauncher(const host::Obj& ns) {
  // The modules the launcher works with.
  ImportModules(ns);

  // The launch settings from the command line.
  ReadLaunchOptions(ns);

  // The application object, its name and style.
  SetUpApplication(ns);

  // The notice that tells the user the application is starting.
  ShowStartupNotice(ns);

  // The main window, placed and decorated, in place of the notice.
  CreateAndShowMainWindow(ns);

  // The event loop, until the window is closed; its result is not used.
  // A window already closed during the event pumps (a quick Ctrl+Q) would
  // leave the loop waiting forever with nothing on screen: then there is
  // no loop to run.
  if (AnyWindowVisible(ns)) host::CallMethod(host::Global(ns, "QtTessary"), "exec_");

  // Destroy the window while the toolkit is still fully alive.
  host::CallMethod(host::Global(ns, "sip"), "delete", host::Global(ns, "Tessary"));

  host::Print({host::ToPy("Quit OK")});
  host::RequestExit(0);
}

}  // namespace launcher
