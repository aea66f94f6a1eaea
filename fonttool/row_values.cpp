#include "row_values.h"

#include <cstring>
#include <string>

#include "py_calls.h"

namespace fonttool {

using host::Obj;

namespace {

PyObject* DecodeStrictOrKeepBytes(PyObject*, PyObject* raw) {
  char* data = nullptr;
  Py_ssize_t size = 0;
  if (PyBytes_AsStringAndSize(raw, &data, &size) < 0) return nullptr;
  PyObject* text = PyUnicode_DecodeUTF8(data, size, nullptr);
  if (text != nullptr || !PyErr_ExceptionMatches(PyExc_UnicodeDecodeError)) return text;
  PyErr_Clear();
  return PyByteArray_FromStringAndSize(data, size);
}

// Static C data, not a runtime object: the function object made from it
// holds a pointer to it for the whole run.
PyMethodDef g_text_factory = {"decode_strict_or_keep_bytes", DecodeStrictOrKeepBytes, METH_O,
                              "UTF-8 text, or a bytearray of bytes that are not valid UTF-8."};

}  // namespace

Obj StrictUtf8TextFactory() { return host::Check(PyCFunction_New(&g_text_factory, nullptr)); }

Obj PrintableName(const Obj& name) {
  if (!PyBytes_Check(name.get()) && !PyByteArray_Check(name.get())) return name;
  return host::Check(PyUnicode_FromEncodedObject(name.get(), "utf-8", "replace"));
}

const char* WhyNotRewritable(const Obj& body) {
  PyObject* raw = body.get();
  if (raw == Py_None) return "its body is NULL";
  if (PyByteArray_Check(raw)) return "its body is not valid UTF-8 text";
  if (PyBytes_Check(raw)) return "its body is a blob, not text";
  if (PyLong_Check(raw) || PyFloat_Check(raw)) return "its body is a number, not text";
  return "its body is not text";
}

Obj RewrittenBody(Obj body, const FontChoice& fonts) {
  // No copy for ASCII text; other text gets its UTF-8 form cached in the
  // object, which goes with it.
  Py_ssize_t size = 0;
  const char* utf8 = PyUnicode_AsUTF8AndSize(body.get(), &size);
  if (utf8 == nullptr) throw host::ErrorPending{};
  std::string rewritten =
      RewriteFontDeclarations(std::string_view(utf8, static_cast<size_t>(size)), fonts);
  if (rewritten.size() == static_cast<size_t>(size) &&
      std::memcmp(rewritten.data(), utf8, rewritten.size()) == 0) {
    return body;
  }
  body = Obj();
  return host::Check(
      PyUnicode_DecodeUTF8(rewritten.data(), static_cast<Py_ssize_t>(rewritten.size()), nullptr));
}

}  // namespace fonttool
