// SPDX-License-Identifier: GPL-3.0-or-later
// Tessary --Export=FORMAT:FOLDER DATABASE: the notes written into a folder
// by the main-window component, with no notice and no window.
#pragma once

#include "py_object.h"

namespace launcher {

// True when the command line asked for an export (ExportRequest is set).
bool ExportRequested(const host::Obj& ns);

// Creates the application object on the display-less platform, has the
// component export every note of DBName, and returns the exit status it
// gives (0, or 1 after its sentence on standard error).
long RunExport(const host::Obj& ns);

// True when the command line asked for a sync run (SyncRequest is set).
bool SyncRequested(const host::Obj& ns);

// Has the component sync DBName with the folder of --Sync= (AllowTrash
// from --AllowTrash), and returns the exit status it gives.
long RunSync(const host::Obj& ns);

}  // namespace launcher
