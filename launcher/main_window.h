// The main window: created from the TessaryM component, sized, placed,
// decorated, shown in place of the start-up notice.
#pragma once

#include "py_object.h"

namespace launcher {

// Imports TessaryM, creates Tessary and shows it at its final geometry.
void CreateAndShowMainWindow(const host::Obj& ns);

}  // namespace launcher
