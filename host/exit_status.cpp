// SPDX-License-Identifier: GPL-3.0-or-later
#include "exit_status.h"

#include <Python.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "py_object.h"

namespace host {
namespace {

// The status that the pending exit request asks for, worked out as the
// interpreter does it: no code or None gives 0, an integer gives itself,
// anything else is written to sys.stderr (nowhere when there is none) and
// gives 1.  The host does this itself because the runtime stops honouring
// exit requests when PYTHONINSPECT is set in the environment.
int ExitRequestStatus() {
  PendingError exit_request = PendingError::Take();
  const Obj& request = exit_request.value();
  Obj code = request;
  if (request && PyExceptionInstance_Check(request.get())) {
    code = Obj::Steal(PyObject_GetAttrString(request.get(), "code"));
    if (!code) {
      PyErr_Clear();
      code = request;
    }
  }
  if (!code || code.get() == Py_None) return 0;
  if (PyLong_Check(code.get())) {
    long status = PyLong_AsLong(code.get());
    if (status == -1 && PyErr_Occurred()) PyErr_Clear();  // too large: -1, as ever
    return static_cast<int>(status);
  }
  PyObject* stream = PySys_GetObject("stderr");  // borrowed
  if (stream != nullptr && stream != Py_None) {
    if (PyFile_WriteObject(code.get(), stream, Py_PRINT_RAW) < 0 ||
        PyFile_WriteString("\n", stream) < 0) {
      PyErr_Clear();
    }
  }
  return 1;
}

}  // namespace

void ExitWithOutcome(bool ok) {
  int status = ok ? 0 : 1;
  if (!ok) {
    if (PyErr_ExceptionMatches(PyExc_SystemExit)) {
      status = ExitRequestStatus();
    } else {
      // With 0, the runtime records no last error in sys.
      PyErr_PrintEx(0);
    }
  }
  // Finalising flushes the runtime's streams; a stream that cannot be
  // flushed turns the status into 120, as for the interpreter itself.
  Py_Exit(status);
}

void EndAtOnce() { _exit(1); }

}  // namespace host
