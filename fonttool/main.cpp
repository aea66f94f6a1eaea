// SPDX-License-Identifier: GPL-3.0-or-later
// Refont: rewrites the font declarations of every document in a Tessary
// database.
#include "program_host.h"
#include "refont_main_logic.h"

int main(int argc, char** argv) { host::RunProgram(argc, argv, fonttool::kProgram); }
