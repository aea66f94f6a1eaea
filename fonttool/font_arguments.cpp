// SPDX-License-Identifier: GPL-3.0-or-later
#include "font_arguments.h"

#include "py_calls.h"
#include "runtime_builtins.h"

namespace fonttool {

using host::Obj;

namespace {

enum class Kind { kName, kSize };

struct FontArgument {
  const char* value;       // module-level value in __main__
  const char* usage_name;  // its name in the usage text
  Kind kind;
};

constexpr FontArgument kFontArguments[] = {
    {"PropFontName", "NewPropFontName", Kind::kName},
    {"PropFontSize", "NewPropFontSize", Kind::kSize},
    {"MonoFontName", "NewMonoFontName", Kind::kName},
    {"MonoFontSize", "NewMonoFontSize", Kind::kSize},
};

bool IsAsciiDigit(Py_UCS4 c) { return c >= '0' && c <= '9'; }

// Digits, optionally followed by a point and more digits, not all zero.
// Only ASCII digits: the size is written into the markup as it is.
bool IsPositiveDecimal(PyObject* text) {
  Py_ssize_t length = PyUnicode_GET_LENGTH(text);
  Py_ssize_t i = 0;
  bool non_zero = false;
  auto digits = [&] {
    Py_ssize_t start = i;
    for (; i < length && IsAsciiDigit(PyUnicode_READ_CHAR(text, i)); ++i) {
      non_zero = non_zero || PyUnicode_READ_CHAR(text, i) != '0';
    }
    return i > start;
  };
  if (!digits()) return false;
  if (i < length && PyUnicode_READ_CHAR(text, i) == '.') {
    ++i;
    if (!digits()) return false;
  }
  return i == length && non_zero;
}

// Characters that end a quoted family name, a declaration, a tag or a style
// block, or that have no place in a name at all.
bool BreaksMarkup(Py_UCS4 c) {
  switch (c) {
    case '\'':
    case '"':
    case ';':
    case '<':
    case '>':
    case '{':
    case '}':
      return true;
    default:
      return c < 0x20 || (c >= 0x7F && c <= 0x9F);
  }
}

bool IsSurrogate(Py_UCS4 c) { return c >= 0xD800 && c <= 0xDFFF; }

// What is wrong with a font name, as the end of a message; empty when
// nothing is.
Obj NameProblem(PyObject* name) {
  Py_ssize_t length = PyUnicode_GET_LENGTH(name);
  if (length == 0) return host::ToPy("must not be empty");
  for (Py_ssize_t i = 0; i < length; ++i) {
    Py_UCS4 c = PyUnicode_READ_CHAR(name, i);
    // Bytes that the system's encoding could not decode arrive as lone
    // surrogates: no valid text to store.
    if (IsSurrogate(c)) return host::ToPy("is not valid text in the system's encoding");
    if (BreaksMarkup(c)) {
      Obj character = host::Check(PyUnicode_FromOrdinal(static_cast<int>(c)));
      return host::Check(
          PyUnicode_FromFormat("holds %R, which would break the stored markup", character.get()));
    }
  }
  return Obj();
}

Obj SizeProblem(PyObject* size) {
  if (IsPositiveDecimal(size)) return Obj();
  return host::ToPy("must be a positive number of points, such as 10 or 10.5");
}

}  // namespace

void CheckFontArguments(const Obj& ns) {
  bool refused = false;
  for (const FontArgument& argument : kFontArguments) {
    Obj value = host::Global(ns, argument.value);
    if (!PyUnicode_Check(value.get())) {
      PyErr_Format(PyExc_TypeError, "%s is not text", argument.value);
      throw host::ErrorPending{};
    }
    Obj problem =
        argument.kind == Kind::kName ? NameProblem(value.get()) : SizeProblem(value.get());
    if (!problem) continue;
    refused = true;
    host::PrintError({host::Check(PyUnicode_FromFormat(
        "Refont: bad argument %s %R: %U", argument.usage_name, value.get(), problem.get()))});
  }
  if (refused) host::RequestExit(2);
}

}  // namespace fonttool
