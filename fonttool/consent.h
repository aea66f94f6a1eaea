// SPDX-License-Identifier: GPL-3.0-or-later
// The confirmation that the user has a copy of the database.
#pragma once

namespace fonttool {

// Asks for "Yes" on standard input.  Any other reply ends the process with
// status 0 and a line saying that nothing was changed; the end of the input
// and an interrupt end it with a sentence on standard error and status 1.
void AskForConsent();

}  // namespace fonttool
