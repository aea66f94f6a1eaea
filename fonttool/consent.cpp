// SPDX-License-Identifier: GPL-3.0-or-later
#include "consent.h"

#include "py_calls.h"
#include "run_stops.h"
#include "runtime_builtins.h"

namespace fonttool {

using host::Obj;

namespace {

constexpr const char kPrompt[] =
    "This will modify your DB and you should have made a copy first. \n"
    "Reply with Yes to continue (anything else will quit):";

// input() removes the LF only: a reply ended by CR LF (a console that sends
// it, a reply file written on Windows) still carries its CR.
Obj WithoutCarriageReturn(const Obj& reply) {
  Py_ssize_t length = PyUnicode_GET_LENGTH(reply.get());
  if (length == 0 || PyUnicode_READ_CHAR(reply.get(), length - 1) != '\r') return reply;
  return host::Check(PyUnicode_Substring(reply.get(), 0, length - 1));
}

}  // namespace

void AskForConsent() {
  Obj reply;
  try {
    reply = host::ReadLine(kPrompt);
  } catch (const host::ErrorPending&) {
    host::PendingError error = host::PendingError::Take();
    if (error.Is(PyExc_KeyboardInterrupt)) StopRun(host::ToPy("Interrupted: nothing was changed."));
    if (error.Is(PyExc_EOFError)) {
      StopRun(host::ToPy("No reply was read (the input ended): nothing was changed."));
    }
    error.Raise();
  }
  if (!PyUnicode_Check(reply.get())) {
    PyErr_SetString(PyExc_TypeError, "the reply read from standard input is not text");
    throw host::ErrorPending{};
  }
  // Exactly the three characters Yes: no other case, no blanks around it.
  if (!host::Equals(WithoutCarriageReturn(reply), "Yes")) {
    host::Print({host::ToPy("Nothing was changed: the reply was not Yes.")});
    host::RequestExit(0);
  }
}

}  // namespace fonttool
