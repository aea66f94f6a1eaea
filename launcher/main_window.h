// SPDX-License-Identifier: GPL-3.0-or-later
// The main window: created from the TessaryM component, sized, placed,
// decorated, shown in place of the start-up notice.
#pragma once

#include "py_object.h"

namespace launcher {

// Imports TessaryM and creates Tessary, sized, placed, frameless in widget
// mode and translucent as the options ask.
void CreateMainWindow(const host::Obj& ns);

// Hides the notice, shows Tessary, moves it to its final geometry and hides
// its tree view on request.
void ShowMainWindow(const host::Obj& ns);

}  // namespace launcher
