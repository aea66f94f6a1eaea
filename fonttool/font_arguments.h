// SPDX-License-Identifier: GPL-3.0-or-later
// Checks of the four font arguments.  Their text goes into the stored
// markup as it is, so a value that would break it is refused before the
// user is asked anything.
#pragma once

#include "py_object.h"

namespace fonttool {

// Reads PropFontName, PropFontSize, MonoFontName and MonoFontSize from
// __main__.  Each size must be a positive decimal number (digits, optionally
// a point and more digits); each name must be valid text, not empty and
// free of ' " ; < > { } and control characters.  Every bad argument gets a
// line on standard error that names it; then the process ends with status 2.
void CheckFontArguments(const host::Obj& ns);

}  // namespace fonttool
