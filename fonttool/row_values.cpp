// SPDX-License-Identifier: GPL-3.0-or-later
#include "row_values.h"

#include <cstring>
#include <string>
#include <utility>

#include "printable_text.h"
#include "py_calls.h"
#include "py_function.h"
#include "runtime_builtins.h"

namespace fonttool {

using host::Obj;

namespace {

// Called by the database module for each text value, so it signals errors by returning null, as
// the C API expects, and never throws. The four bytes "caf\xe9" come back as a bytearray of the
// same four bytes.
PyObject* DecodeStrictOrKeepBytes(PyObject*, PyObject* raw) {
  char* data = nullptr;
  Py_ssize_t size = 0;
  if (PyBytes_AsStringAndSize(raw, &data, &size) < 0) return nullptr;
  PyObject* text = PyUnicode_DecodeUTF8(data, size, nullptr);
  // Only bad UTF-8 is turned into a bytearray; another error, such as running out of memory, goes
  // on to the caller.
  if (text != nullptr || !PyErr_ExceptionMatches(PyExc_UnicodeDecodeError)) return text;
  // A value returned while an error is still set would itself be an error to the runtime.
  PyErr_Clear();
  return PyByteArray_FromStringAndSize(data, size);
}

// Static C data, not a runtime object: the function object made from it
// holds a pointer to it for the whole run.
PyMethodDef g_text_factory = {"decode_strict_or_keep_bytes", DecodeStrictOrKeepBytes, METH_O,
                              "UTF-8 text, or a bytearray of bytes that are not valid UTF-8."};

}  // namespace

Obj StrictUtf8TextFactory() { return host::MakeCallable(g_text_factory, Obj()); }

// Works on UTF-8 bytes because EscapeControls does, and returns the object it was given when there
// is nothing to decode or escape.
Obj PrintableName(const Obj& name) {
  Obj text = name;
  if (PyBytes_Check(name.get()) || PyByteArray_Check(name.get())) {
    text = host::Check(PyUnicode_FromEncodedObject(name.get(), "utf-8", "replace"));
  }
  // None and numbers have no characters to escape.
  if (!PyUnicode_Check(text.get())) return text;
  // surrogatepass: a lone surrogate goes through as it came.
  Obj utf8 = host::Check(PyUnicode_AsEncodedString(text.get(), "utf-8", "surrogatepass"));
  const std::string escaped = EscapeControls(std::string_view(
      PyBytes_AS_STRING(utf8.get()), static_cast<std::size_t>(PyBytes_GET_SIZE(utf8.get()))));
  // An escape is longer than what it replaces (ESC, one byte, becomes the four characters \x1b),
  // so equal sizes mean that nothing was escaped.
  if (escaped.size() == static_cast<std::size_t>(PyBytes_GET_SIZE(utf8.get()))) return text;
  // Needs surrogatepass as well: the bytes of a lone surrogate are still in the escaped text, and
  // a strict decoder would refuse them.
  return host::Check(PyUnicode_DecodeUTF8(escaped.data(), static_cast<Py_ssize_t>(escaped.size()),
                                          "surrogatepass"));
}

Obj BodyText(const Obj& kind, const Obj& stored, const Obj& encoding, const char** why) {
  // The storage class is tested first, since `stored` holds bytes for a number too and could
  // decode as if it were text.
  if (!host::Equals(kind, "text")) {
    if (host::Equals(kind, "null")) {
      *why = "its body is NULL";
    } else if (host::Equals(kind, "blob")) {
      *why = "its body is a blob, not text";
    } else if (host::Equals(kind, "integer") || host::Equals(kind, "real")) {
      *why = "its body is a number, not text";
    } else {
      *why = "its body is not text";
    }
    return Obj();
  }
  char* data = nullptr;
  Py_ssize_t size = 0;
  if (PyBytes_AsStringAndSize(stored.get(), &data, &size) < 0) throw host::ErrorPending{};
  const char* codec = PyUnicode_AsUTF8(encoding.get());
  if (codec == nullptr) throw host::ErrorPending{};
  // Strict, so that damage is noticed instead of replaced: a UTF-16 body of 5 bytes fails here, as
  // its last unit is cut short.
  PyObject* text = PyUnicode_Decode(data, size, codec, "strict");
  if (text != nullptr) return Obj::Steal(text);
  // Other errors say nothing about the document, so they stop the run instead of becoming a reason
  // to skip it.
  if (!PyErr_ExceptionMatches(PyExc_UnicodeDecodeError)) throw host::ErrorPending{};
  PyErr_Clear();
  *why = host::Equals(encoding, "utf-8") ? "its body is not valid UTF-8 text"
                                         : "its body is not valid UTF-16 text";
  return Obj();
}

// `body` is taken by value, so a caller must move it in: a reference kept outside would keep the
// old text alive.
Obj RewrittenBody(Obj body, const FontChoice& fonts) {
  // No copy for ASCII text; other text gets its UTF-8 form cached in the
  // object, which goes with it.
  Py_ssize_t size = 0;
  const char* utf8 = PyUnicode_AsUTF8AndSize(body.get(), &size);
  if (utf8 == nullptr) throw host::ErrorPending{};
  std::string rewritten =
      RewriteFontDeclarations(std::string_view(utf8, static_cast<size_t>(size)), fonts);
  // The comparison has to be done before `body` is released, because `utf8` points into it.
  if (rewritten.size() == static_cast<size_t>(size) &&
      std::memcmp(rewritten.data(), utf8, rewritten.size()) == 0) {
    return Obj();
  }
  body = Obj();
  return host::Check(
      PyUnicode_DecodeUTF8(rewritten.data(), static_cast<Py_ssize_t>(rewritten.size()), nullptr));
}

// The answer comes from comparing the texts, not from what `listener` heard, so a change that it
// was not told of counts too. `body` must not be null.
bool RulesChange(const Obj& body, const FontChoice& fonts, RewriteListener* listener) {
  Py_ssize_t size = 0;
  const char* utf8 = PyUnicode_AsUTF8AndSize(body.get(), &size);
  if (utf8 == nullptr) throw host::ErrorPending{};
  const std::string_view text(utf8, static_cast<size_t>(size));
  return RewriteFontDeclarations(text, fonts, listener) != text;
}

// With no rows the other fields stay null, so callers test `matches` first. With two, the first
// row's values are kept, which is enough to name the document in a report.
DocumentRow TakeDocumentRow(Obj rows) {
  DocumentRow document;
  document.matches = host::CheckStatus(static_cast<int>(PyList_Size(rows.get())));
  if (document.matches == 0) return document;
  Obj row = host::Check(PySequence_GetItem(rows.get(), 0));
  rows = Obj();
  // The positions follow the column order of sql::SelectDocument; the two must change together.
  auto item = [&](Py_ssize_t i) { return host::Check(PySequence_GetItem(row.get(), i)); };
  document.doc_id = item(0);
  document.name = item(1);
  document.kind = item(2);
  document.stored = item(3);
  return document;
}

// Empties `document.stored` whatever the outcome, so it can be called once per row. Callers have
// already dealt with a row count of 0.
Obj DocumentText(DocumentRow& document, const Obj& encoding, const char** why) {
  Obj stored = std::move(document.stored);
  // With a shared docID it is unknown which row is meant, so neither body is looked at.
  if (document.matches > 1) {
    *why = "its docID is not unique";
    return Obj();
  }
  return BodyText(document.kind, stored, encoding, why);
}

void ReplaceUnencodableOutput(const Obj& sys) {
  Obj out = host::Attr(sys, "stdout");
  if (out.get() == Py_None || !PyObject_HasAttrString(out.get(), "reconfigure")) return;
  // Changes only the error handling, not the encoding: a character that ASCII output lacks is
  // printed as "?".
  host::CallWithKeywords(host::Attr(out, "reconfigure"),
                         host::Dict({{"errors", host::ToPy("replace")}}));
}

// %R puts the name in quotes and doubles the backslash of an escape from PrintableName, so an ESC
// in a name shows as \\x1b here.
void ReportLeftAlone(const char* prefix, const Obj& doc_id, const Obj& name, const char* why) {
  host::PrintError({host::Check(PyUnicode_FromFormat(
      "%s: document %R, %R: %s", prefix, doc_id.get(), PrintableName(name).get(), why))});
}

}  // namespace fonttool
