// SPDX-License-Identifier: GPL-3.0-or-later
#include "main_frame.h"

#include <string>

#include "py_calls.h"
#include "py_function.h"
#include "runtime_builtins.h"

namespace host {
namespace {

// The running program; set once, before the runtime starts.  A plain
// pointer to static C++ data, never a runtime object.
const Program* g_program = nullptr;

// The entry module is built in, so no file on sys.path can stand in for it.
constexpr const char kEntryModule[] = "_programhost";

// The one line that the __main__ frame executes.  Evaluated in the
// __main__ namespace, it binds no name there.
constexpr const char kEntryLine[] = "__import__('_programhost').run()\n";

// Everything that happens inside the __main__ frame.
void RunMainLogic(const Program& program) {
  Obj ns = Obj::Borrow(PyEval_GetGlobals());

  // Import site inside __main__ and discard the module: it sets up
  // site-packages (where the toolkit is found) and the built-in exit.
  Import("site", ns);

  // The module's own attributes, as the program's main logic sees them.
  SetGlobal(ns, "__doc__", None());
  SetGlobal(ns, "__file__", program.main_file);

  program.main_logic(ns);
}

Obj EntryRun(const Obj&, const Obj&) {
  RunMainLogic(*g_program);
  return None();
}

PyMethodDef g_entry_methods[] = {
    {"run", CallableEntry<EntryRun>, METH_VARARGS, "Run the program's main logic once."},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef g_entry_module = {
    PyModuleDef_HEAD_INIT,
    kEntryModule,
    "Entry of the program's main logic.",
    -1,
    g_entry_methods,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

PyObject* InitEntryModule() { return PyModule_Create(&g_entry_module); }

// A new, empty __main__ in sys.modules, with the built-ins module bound.
Obj FreshMainNamespace() {
  PyObject* modules = PyImport_GetModuleDict();  // borrowed
  if (PyDict_GetItemString(modules, "__main__") != nullptr) {
    CheckStatus(PyDict_DelItemString(modules, "__main__"));
  }
  PyObject* main_module = PyImport_AddModule("__main__");  // borrowed, new module
  if (main_module == nullptr) throw ErrorPending{};
  Obj ns = Obj::Borrow(PyModule_GetDict(main_module));
  if (PyDict_GetItemString(ns.get(), "__builtins__") == nullptr) {
    PyObject* builtins = PyImport_AddModule("builtins");  // borrowed
    if (builtins == nullptr) throw ErrorPending{};
    CheckStatus(PyDict_SetItemString(ns.get(), "__builtins__", builtins));
  }
  return ns;
}

}  // namespace

void RegisterMainFrameEntry(const Program& program) {
  g_program = &program;
  if (PyImport_AppendInittab(kEntryModule, &InitEntryModule) < 0) {
    std::fputs("Fatal: cannot register the program's entry module\n", stderr);
    std::exit(1);
  }
}

bool RunInFreshMain(const Program& program) {
  Obj ns = FreshMainNamespace();
  // The code object carries the __file__ text as its file name, so error
  // reports name it for the main logic's entries.
  Obj code = Check(Py_CompileString(kEntryLine, program.main_file, Py_file_input));
  PyObject* result = PyEval_EvalCode(code.get(), ns.get(), ns.get());
  Py_XDECREF(result);
  return result != nullptr;
}

}  // namespace host
