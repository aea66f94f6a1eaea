// SPDX-License-Identifier: GPL-3.0-or-later
// Owning handle for runtime objects, and the one way an error crosses C++.
//
// Every runtime call that fails leaves the runtime's error indicator set and
// returns NULL or -1.  `Check` turns that into a C++ exception
// (`ErrorPending`) so that the main logics read as straight sequences of
// steps; the host's entry point catches it and hands the pending error back
// to the runtime unchanged.  Nothing in here may live in a static: every
// handle dies before the runtime is finalised.
#pragma once

#include <Python.h>

#include <utility>

namespace host {

// Thrown when the runtime's error indicator is set.  Carries nothing: the
// error itself stays in the runtime, where its report comes from.
struct ErrorPending {};

class Obj {
 public:
  Obj() = default;
  // Takes over a new reference (or NULL).
  static Obj Steal(PyObject* p) { return Obj(p); }
  // Adds a reference to a borrowed one.
  static Obj Borrow(PyObject* p) {
    Py_XINCREF(p);
    return Obj(p);
  }
  Obj(const Obj& o) : p_(o.p_) { Py_XINCREF(p_); }
  Obj(Obj&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  Obj& operator=(Obj o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~Obj() { Py_XDECREF(p_); }

  PyObject* get() const { return p_; }
  PyObject* release() { return std::exchange(p_, nullptr); }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  explicit Obj(PyObject* p) : p_(p) {}
  PyObject* p_ = nullptr;
};

// A new reference from a runtime call, or ErrorPending when it failed.
inline Obj Check(PyObject* result) {
  if (result == nullptr) throw ErrorPending{};
  return Obj::Steal(result);
}

// A status code from a runtime call (-1 means failure).
inline int CheckStatus(int status) {
  if (status < 0) throw ErrorPending{};
  return status;
}

// The runtime's pending error, taken out of the runtime so that other
// runtime calls can be made before it is raised again (or dropped).
class PendingError {
 public:
  // Takes the pending error, normalised, with its traceback attached (None
  // when it has none).  There must be one.
  static PendingError Take() {
    PyObject* type = nullptr;
    PyObject* value = nullptr;
    PyObject* traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    PyErr_NormalizeException(&type, &value, &traceback);
    if (traceback == nullptr) traceback = Py_NewRef(Py_None);
    PyException_SetTraceback(value, traceback);
    return PendingError(Obj::Steal(type), Obj::Steal(value), Obj::Steal(traceback));
  }

  const Obj& type() const { return type_; }
  const Obj& value() const { return value_; }
  const Obj& traceback() const { return traceback_; }
  bool Is(PyObject* kind) const { return type_ && PyErr_GivenExceptionMatches(type_.get(), kind); }

  // Makes the error pending again, in place of any other.
  void Restore() { PyErr_Restore(type_.release(), value_.release(), traceback_.release()); }

  // The same, as a main logic leaves with it.
  [[noreturn]] void Raise() {
    Restore();
    throw ErrorPending{};
  }

 private:
  PendingError(Obj type, Obj value, Obj traceback)
      : type_(std::move(type)), value_(std::move(value)), traceback_(std::move(traceback)) {}
  Obj type_, value_, traceback_;
};

}  // namespace host
