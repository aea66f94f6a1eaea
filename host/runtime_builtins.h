// SPDX-License-Identifier: GPL-3.0-or-later
// The runtime's own built-ins as the main logics use them: import, the
// print statement, the line reader and the exit request.  All of them look
// the built-in up at the time of the call, in the built-ins of the current
// frame (the __main__ frame while a main logic runs), so they behave as they
// would in a script.
#pragma once

#include <initializer_list>
#include <string_view>

#include "py_object.h"

namespace host {

// The built-in called `name`; NameError when it is not there.
Obj Builtin(const char* name);

// __import__(name, ns, ns, fromlist, 0): the top-level package for a dotted
// name with an empty from-list, the named module itself otherwise.
Obj Import(const char* name, const Obj& ns, std::initializer_list<const char*> fromlist = {});

// One print statement: the items, separated by the soft-space rule (a blank
// before every item but the first, unless the item before is a text ending
// in a line break or other whitespace that is not a blank), then a line end,
// handed to the stream whole: a stop (Ctrl+C) comes before the line or after
// it, never inside.  Written through the runtime's print, so a missing
// sys.stdout is the runtime's "lost sys.stdout" error and a None one prints
// nothing.
void Print(std::initializer_list<Obj> items);

// The same, written to sys.stderr; nothing when sys.stderr is None.
void PrintError(std::initializer_list<Obj> items);

// input(prompt): one line without its line end; EOFError at end of input.
Obj ReadLine(std::string_view prompt);

// exit(code) through the built-in that `site` installs: always leaves with
// the runtime's exit request pending, so it never returns.
[[noreturn]] void RequestExit(long code);

}  // namespace host
