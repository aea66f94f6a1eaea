// SPDX-License-Identifier: GPL-3.0-or-later
// C++ functions as runtime callables, for the runtime or the toolkit to call
// back: signal handlers, slots, hooks.
#pragma once

#include <exception>
#include <new>

#include "py_object.h"

namespace host {

// The body of a callable: `self` is the object it was made with, `args` the
// tuple of its arguments.  Returns the result, or throws ErrorPending.
using CallableBody = Obj (*)(const Obj& self, const Obj& args);

// The entry the runtime calls (METH_VARARGS): errors of the body become the
// runtime's error, so nothing C++ crosses the runtime.
template <CallableBody Body>
PyObject* CallableEntry(PyObject* self, PyObject* args) {
  try {
    return Body(Obj::Borrow(self), Obj::Borrow(args)).release();
  } catch (const ErrorPending&) {
    return nullptr;
  } catch (const std::bad_alloc&) {
    return PyErr_NoMemory();
  } catch (const std::exception& e) {
    PyErr_SetString(PyExc_RuntimeError, e.what());
    return nullptr;
  }
}

// A callable made from `definition` (static C data: the callable keeps a
// pointer to it) bound to `self`, which it holds for as long as it lives.
inline Obj MakeCallable(PyMethodDef& definition, const Obj& self) {
  return Check(PyCFunction_New(&definition, self.get()));
}

}  // namespace host
