// SPDX-License-Identifier: GPL-3.0-or-later
// The start-up and exit frame shared by both programs: it starts the
// embedded runtime, prepares sys and a fresh __main__, runs the program's
// main logic once inside a __main__ frame, and turns the way the main logic
// ended into the process exit status.
#pragma once

#include "py_object.h"

namespace host {

// A program's main logic: runs top to bottom with the __main__ namespace
// as its module-level values; leaves by returning or by throwing
// ErrorPending with the runtime's error set (exit requests included).
using MainLogic = void (*)(const Obj& main_namespace);

struct Program {
  const char* main_file;  // __file__ of __main__; shown in error reports
  MainLogic main_logic;
};

// Never returns: the process ends with the status the main logic earned.
[[noreturn]] void RunProgram(int argc, char** argv, const Program& program);

}  // namespace host
