// SPDX-License-Identifier: GPL-3.0-or-later
#include "runtime_builtins.h"

#include "py_calls.h"

namespace host {

Obj Builtin(const char* name) {
  PyObject* builtins = PyEval_GetBuiltins();  // borrowed; never NULL inside a frame
  PyObject* found = builtins ? PyDict_GetItemString(builtins, name) : nullptr;
  if (found == nullptr) {
    PyErr_Format(PyExc_NameError, "name '%s' is not defined", name);
    throw ErrorPending{};
  }
  return Obj::Borrow(found);
}

Obj Import(const char* name, const Obj& ns, std::initializer_list<const char*> fromlist) {
  Obj names = Check(PyTuple_New(static_cast<Py_ssize_t>(fromlist.size())));
  Py_ssize_t i = 0;
  for (const char* item : fromlist) PyTuple_SET_ITEM(names.get(), i++, ToPy(item).release());
  return Call(Builtin("__import__"), name, ns, ns, names, 0);
}

namespace {

// After writing `item`, does the print statement owe a blank before the
// next one?  Only a text whose last character is whitespace other than the
// blank itself clears the mark.
bool SetsSoftSpace(const Obj& item) {
  if (!PyUnicode_Check(item.get())) return true;
  Py_ssize_t len = PyUnicode_GET_LENGTH(item.get());
  if (len == 0) return true;
  Py_UCS4 last = PyUnicode_READ_CHAR(item.get(), len - 1);
  return last == ' ' || !Py_UNICODE_ISSPACE(last);
}

void PrintTo(const char* stream, std::initializer_list<Obj> items) {
  // The whole line, its end included, goes to the stream in one write.  The
  // runtime runs pending signal handlers each time print() turns an item
  // (or the line end) into text: printed piece by piece, a Ctrl+C could
  // stop the program between a line and its line end, and the sentence it
  // says next would be glued to that line.  Turned into text here, before
  // anything is written, an interrupt comes before the line or after it.
  Obj parts = Check(PyList_New(0));
  bool soft_space = false;
  for (const Obj& item : items) {
    if (soft_space) CheckStatus(PyList_Append(parts.get(), ToPy(" ").get()));
    CheckStatus(PyList_Append(parts.get(), Check(PyObject_Str(item.get())).get()));
    soft_space = SetsSoftSpace(item);
  }
  CheckStatus(PyList_Append(parts.get(), ToPy("\n").get()));
  Obj line = Check(PyUnicode_Join(ToPy("").get(), parts.get()));
  Obj kwargs = Dict({{"end", ToPy("")}});
  if (std::string_view(stream) != "stdout") {
    PyObject* target = PySys_GetObject(stream);  // borrowed
    if (target == nullptr) {
      PyErr_Format(PyExc_RuntimeError, "lost sys.%s", stream);
      throw ErrorPending{};
    }
    // As for the runtime's own reports: no stream, no output.  Handing None
    // to print() would send the text to standard output instead.
    if (target == Py_None) return;
    CheckStatus(PyDict_SetItemString(kwargs.get(), "file", target));
  }
  Check(PyObject_Call(Builtin("print").get(), Tuple(line).get(), kwargs.get()));
}

}  // namespace

void Print(std::initializer_list<Obj> items) { PrintTo("stdout", items); }
void PrintError(std::initializer_list<Obj> items) { PrintTo("stderr", items); }

Obj ReadLine(std::string_view prompt) { return Call(Builtin("input"), prompt); }

void RequestExit(long code) {
  Call(Builtin("exit"), code);
  // exit() raises; reaching here means something replaced it with a callable
  // that returned: ask for the exit directly.
  PyErr_SetObject(PyExc_SystemExit, ToPy(code).get());
  throw ErrorPending{};
}

}  // namespace host
