#include "exit_status.h"

#include <Python.h>

#include <cstdio>
#include <cstdlib>

namespace host {

void ExitWithOutcome(bool ok) {
  if (!ok) {
    // With 0, the runtime records no last error in sys.  For an exit
    // request this call finalises the runtime and ends the process itself.
    PyErr_PrintEx(0);
  }
  // Finalising flushes the runtime's streams; a stream that cannot be
  // flushed turns the status into 120, as for the interpreter itself.
  Py_Exit(ok ? 0 : 1);
}

}  // namespace host
