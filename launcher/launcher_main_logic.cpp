// SPDX-License-Identifier: GPL-3.0-or-later
#include "launcher_main_logic.h"

#include <optional>

#include "application_setup.h"
#include "close_on_signal.h"
#include "error_hook.h"
#include "event_loop.h"
#include "export_run.h"
#include "launch_options.h"
#include "main_window.h"
#include "py_calls.h"
#include "runtime_builtins.h"
#include "startup_failure.h"
#include "usage.h"

namespace launcher {

void RunLauncher(const host::Obj& ns) {
  // The modules the launcher works with.
  ImportModules(ns);

  // The launch settings from the command line.
  ReadLaunchOptions(ns);

  // --help and --version print their text and end the run before the
  // toolkit starts: they need no display.
  if (InfoRequested(ns)) {
    PrintInfo(ns);
    host::RequestExit(0);
  }

  // An export runs without a notice or a window, and ends the run.
  if (ExportRequested(ns)) host::RequestExit(RunExport(ns));
  // So does a sync run.
  if (SyncRequested(ns)) host::RequestExit(RunSync(ns));

  // The application object, scaled for the screen.
  CreateApplication(ns);

  std::optional<CloseOnSignal> close_on_signal;
  // From here on a failure can be shown on the screen (--ShowErrors).
  try {
    // Before the first event pump: an error in an event handler of the
    // main window's code is reported and the application goes on.
    InstallErrorHook(ns);

    // The application's name, icon and style.
    SetUpApplication(ns);

    // The notice that tells the user the application is starting.
    ShowStartupNotice(ns);

    // The main window, placed and decorated.
    CreateMainWindow(ns);

    // Before anything can reach the window: Ctrl+C, SIGTERM or SIGHUP
    // close it as its close button does.
    close_on_signal.emplace(ns);

    // The window in place of the notice.
    ShowMainWindow(ns);
  } catch (const host::ErrorPending&) {
    ShowStartupFailure(ns);
  }

  // The event loop, until the window is closed.
  RunEventLoop(ns);

  // The window is closed: from now on a signal ends the run at once.
  close_on_signal.reset();

  // Destroy the window while the toolkit is still fully alive.
  host::CallMethod(host::Global(ns, "sip"), "delete", host::Global(ns, "Tessary"));

  host::Print({host::ToPy("Quit OK")});
  host::RequestExit(0);
}

}  // namespace launcher
