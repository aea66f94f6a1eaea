// SPDX-License-Identifier: GPL-3.0-or-later
// Short forms for the runtime operations that the main logics are made of:
// building values, attributes, calls, comparisons, module-level values.
// Each throws ErrorPending when the runtime reports an error.
#pragma once

#include <initializer_list>
#include <string_view>
#include <utility>

#include "py_object.h"

namespace host {

inline Obj ToPy(const Obj& o) { return o; }
inline Obj ToPy(PyObject* borrowed) { return Obj::Borrow(borrowed); }
inline Obj ToPy(bool b) { return Obj::Borrow(b ? Py_True : Py_False); }
inline Obj ToPy(int v) { return Check(PyLong_FromLong(v)); }
inline Obj ToPy(long v) { return Check(PyLong_FromLong(v)); }
inline Obj ToPy(double v) { return Check(PyFloat_FromDouble(v)); }
inline Obj ToPy(std::string_view s) {
  return Check(PyUnicode_FromStringAndSize(s.data(), static_cast<Py_ssize_t>(s.size())));
}
inline Obj ToPy(const char* s) { return ToPy(std::string_view(s)); }

inline Obj None() { return Obj::Borrow(Py_None); }

inline Obj Attr(const Obj& o, const char* name) {
  return Check(PyObject_GetAttrString(o.get(), name));
}

template <typename V>
void SetAttr(const Obj& o, const char* name, const V& value) {
  CheckStatus(PyObject_SetAttrString(o.get(), name, ToPy(value).get()));
}

template <typename... Args>
Obj Tuple(const Args&... items) {
  Obj tuple = Check(PyTuple_New(sizeof...(Args)));
  Py_ssize_t i = 0;
  // PyTuple_SET_ITEM steals the reference that release() hands over.
  (PyTuple_SET_ITEM(tuple.get(), i++, ToPy(items).release()), ...);
  return tuple;
}

template <typename... Args>
Obj Call(const Obj& callable, const Args&... args) {
  return Check(PyObject_Call(callable.get(), Tuple(args...).get(), nullptr));
}

// callable(*args, **keywords): `keywords` is a dict of the keyword arguments.
template <typename... Args>
Obj CallWithKeywords(const Obj& callable, const Obj& keywords, const Args&... args) {
  return Check(PyObject_Call(callable.get(), Tuple(args...).get(), keywords.get()));
}

// A new dict with text keys, in the order given.
inline Obj Dict(std::initializer_list<std::pair<const char*, Obj>> items) {
  Obj dict = Check(PyDict_New());
  for (const auto& [key, value] : items) {
    CheckStatus(PyDict_SetItemString(dict.get(), key, value.get()));
  }
  return dict;
}

template <typename... Args>
Obj CallMethod(const Obj& o, const char* name, const Args&... args) {
  return Call(Attr(o, name), args...);
}

// a == b as the runtime compares them.
template <typename V>
bool Equals(const Obj& a, const V& b) {
  return CheckStatus(PyObject_RichCompareBool(a.get(), ToPy(b).get(), Py_EQ)) == 1;
}

inline bool IsTrue(const Obj& o) { return CheckStatus(PyObject_IsTrue(o.get())) == 1; }

inline long AsLong(const Obj& o) {
  long v = PyLong_AsLong(o.get());
  if (v == -1 && PyErr_Occurred()) throw ErrorPending{};
  return v;
}

// Module-level values of __main__: `ns` is its namespace dictionary.
template <typename V>
Obj SetGlobal(const Obj& ns, const char* name, const V& value) {
  Obj v = ToPy(value);
  CheckStatus(PyDict_SetItemString(ns.get(), name, v.get()));
  return v;
}

// The value of a module-level name; NameError, as the runtime words it,
// when the name is not bound.
inline Obj Global(const Obj& ns, const char* name) {
  PyObject* v = PyDict_GetItemString(ns.get(), name);
  if (v == nullptr) {
    PyErr_Format(PyExc_NameError, "name '%s' is not defined", name);
    throw ErrorPending{};
  }
  return Obj::Borrow(v);
}

// Lets the runtime run pending calls (signal handlers) as its own
// interpreter loop does; call it once per pass of a main logic's loop.
inline void PeriodicTurn() { CheckStatus(PyErr_CheckSignals()); }

// for item in iterable: the loop of a main logic, with the runtime's
// periodic turn on every pass.  `body(item)` returns false to break.
template <typename Body>
void ForEach(const Obj& iterable, Body&& body) {
  Obj items = Check(PyObject_GetIter(iterable.get()));
  while (PyObject* next = PyIter_Next(items.get())) {
    Obj item = Obj::Steal(next);
    PeriodicTurn();
    if (!body(std::move(item))) return;
  }
  if (PyErr_Occurred()) throw ErrorPending{};
}

}  // namespace host
