// The application object, its style, and the start-up notice.
#pragma once

#include "py_object.h"

namespace launcher {

// Creates QtTessary, QtTessaryDT and CurrentPalette; names the application
// and runs the first style step.
void SetUpApplication(const host::Obj& ns);

// Unless StyleMode is "kde", a new style from QStyleFactory for StyleMode is
// set on the application object (what create() returns is not checked).
void RunStyleStep(const host::Obj& ns);

// `count` calls of the toolkit's static processEvents().
void PumpEvents(const host::Obj& ns, int count);

// Shows the notice qtDialog (with qtLabel in qtLayout) and pumps four times.
void ShowStartupNotice(const host::Obj& ns);

}  // namespace launcher
