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

}  // namespace host
