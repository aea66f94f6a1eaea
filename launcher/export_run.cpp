// SPDX-License-Identifier: GPL-3.0-or-later
#include "export_run.h"

#include <cstdlib>

#include "application_setup.h"
#include "py_calls.h"
#include "runtime_builtins.h"

namespace launcher {

using host::Obj;

bool ExportRequested(const Obj& ns) { return host::Global(ns, "ExportRequest").get() != Py_None; }

long RunExport(const Obj& ns) {
  // An export shows nothing: it needs no display and runs where there is
  // none (a script, a cron job, a server).
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  CreateApplication(ns);
  host::CallMethod(host::Global(ns, "QtTessary"), "setApplicationName", "Tessary");

  Obj component = host::SetGlobal(ns, "TessaryM", host::Import("TessaryM", ns));
  PyObject* database = PyDict_GetItemString(ns.get(), "DBName");
  Obj status = host::CallMethod(component, "ExportNotes", host::Global(ns, "ExportRequest"),
                                database != nullptr ? host::ToPy(database) : host::None());
  return host::AsLong(status);
}

bool SyncRequested(const Obj& ns) { return host::Global(ns, "SyncRequest").get() != Py_None; }

long RunSync(const Obj& ns) {
  // A sync shows nothing and creates no application object: it runs where
  // there is no display.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  Obj component = host::SetGlobal(ns, "TessaryM", host::Import("TessaryM", ns));
  PyObject* database = PyDict_GetItemString(ns.get(), "DBName");
  Obj status = host::CallMethod(component, "SyncNotes", host::Global(ns, "SyncRequest"),
                                database != nullptr ? host::ToPy(database) : host::None(),
                                host::Global(ns, "AllowTrash"));
  return host::AsLong(status);
}

}  // namespace launcher
