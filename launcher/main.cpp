// SPDX-License-Identifier: GPL-3.0-or-later
// Tessary: the launcher of the notes application.
#include "launcher_main_logic.h"
#include "program_host.h"

int main(int argc, char** argv) { host::RunProgram(argc, argv, launcher::kProgram); }
