// SPDX-License-Identifier: GPL-3.0-or-later
// The application object, its name, icon and style, and the start-up notice.
#pragma once

#include "py_object.h"

namespace launcher {

// Turns on the toolkit's high-DPI scaling, then creates QtTessary from
// sys.argv.  The scaling can only be chosen before the object exists.
void CreateApplication(const host::Obj& ns);

// Takes QtTessaryDT and CurrentPalette; names the application, gives it its
// icon and runs the first style step.
void SetUpApplication(const host::Obj& ns);

// Unless StyleMode is "kde", a new style from QStyleFactory for StyleMode is
// set on the application object (what create() returns is not checked).
void RunStyleStep(const host::Obj& ns);

// `count` calls of the toolkit's static processEvents().
void PumpEvents(const host::Obj& ns, int count);

// Shows the notice qtDialog (with qtLabel in qtLayout) and pumps four times.
void ShowStartupNotice(const host::Obj& ns);

}  // namespace launcher
