// The confirmation that the user has a copy of the database.
#pragma once

namespace fonttool {

// Asks for "Yes" on standard input.  Any other reply ends the process with
// status 0; the end of input is the runtime's EOFError, left uncaught.
void AskForConsent();

}  // namespace fonttool
