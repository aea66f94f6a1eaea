// SPDX-License-Identifier: GPL-3.0-or-later
#include "program_host.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "exit_status.h"
#include "main_frame.h"
#include "py_calls.h"

#ifndef TESSARY_PYTHON_EXECUTABLE
#error "TESSARY_PYTHON_EXECUTABLE must name the interpreter of the embedded runtime"
#endif

namespace host {
namespace {

// A program started with standard input, output or error closed (as some
// desktop launchers do) gets /dev/null in its place.  Otherwise the next
// file it opens takes the free number, and whatever the runtime or the
// toolkit writes to standard error lands in that file; reports now go
// nowhere instead.  Should /dev/null itself fail to open, the runtime sees
// the stream as missing, as it would have anyway.
void OpenMissingStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number: `fd` itself, unless a lower one was missing
    // too and could not be opened.
    int null = open("/dev/null", O_RDWR);
    if (null < 0) return;
    if (null != fd) {
      dup2(null, fd);
      close(null);
    }
  }
}

// Runtime configuration: the interpreter's defaults (environment variables
// honoured, user site directory on, byte-code cache written, no
// optimisation, signal handlers installed), except that the command line is
// not parsed for interpreter options and `site` is not imported during
// initialisation: the host imports it itself, inside __main__.
void StartRuntime(int argc, char** argv) {
  PyConfig config;
  PyConfig_InitPythonConfig(&config);
  config.parse_argv = 0;
  config.site_import = 0;
  config.install_signal_handlers = 1;
  PyStatus status = PyConfig_SetBytesArgv(&config, argc, argv);
  // sys.executable names the interpreter that matches this runtime.  It must
  // be absolute: a relative one makes `site` look for pyvenv.cfg and .pth
  // files relative to the current directory.
  if (!PyStatus_Exception(status)) {
    status = PyConfig_SetBytesString(&config, &config.executable, TESSARY_PYTHON_EXECUTABLE);
  }
  if (!PyStatus_Exception(status) && argc > 0) {
    status = PyConfig_SetBytesString(&config, &config.program_name, argv[0]);
  }
  if (!PyStatus_Exception(status)) status = Py_InitializeFromConfig(&config);
  PyConfig_Clear(&config);
  if (PyStatus_Exception(status)) Py_ExitStatusException(status);
}

// The directory that holds the program file itself, symbolic links
// followed.  Never the current directory: modules planted there must not
// shadow the program's own.
Obj ProgramDirectory() {
  char path[PATH_MAX];
  ssize_t len = readlink("/proc/self/exe", path, sizeof path - 1);
  if (len <= 0) {
    PyErr_SetFromErrnoWithFilename(PyExc_OSError, "/proc/self/exe");
    throw ErrorPending{};
  }
  std::string exe(path, static_cast<size_t>(len));
  std::string dir = exe.substr(0, exe.rfind('/'));
  if (dir.empty()) dir = "/";
  return Check(PyUnicode_DecodeFSDefaultAndSize(dir.data(), static_cast<Py_ssize_t>(dir.size())));
}

void PutProgramDirectoryFirstOnPath() {
  PyObject* path = PySys_GetObject("path");  // borrowed
  if (path == nullptr || !PyList_Check(path)) {
    PyErr_SetString(PyExc_RuntimeError, "lost sys.path");
    throw ErrorPending{};
  }
  CheckStatus(PyList_Insert(path, 0, ProgramDirectory().get()));
}

// `site` does nothing while sys.flags says no_site; initialisation recorded
// 1 there because the host imports `site` itself.
void ClearNoSiteFlag() {
  PyObject* flags = PySys_GetObject("flags");  // borrowed
  if (flags == nullptr) {
    PyErr_SetString(PyExc_RuntimeError, "lost sys.flags");
    throw ErrorPending{};
  }
  Obj fields = Attr(Obj::Borrow(reinterpret_cast<PyObject*>(Py_TYPE(flags))), "__match_args__");
  Py_ssize_t index = PySequence_Index(fields.get(), ToPy("no_site").get());
  if (index < 0) throw ErrorPending{};
  PyObject* old = PyStructSequence_GetItem(flags, index);
  PyStructSequence_SetItem(flags, index, ToPy(0).release());
  Py_XDECREF(old);
}

}  // namespace

void RunProgram(int argc, char** argv, const Program& program) {
  // Standard streams that were closed at start lead to /dev/null.
  OpenMissingStandardStreams();

  // Register the entry module that lets a __main__ frame call the main logic.
  RegisterMainFrameEntry(program);

  // Start the runtime with the process's argument vector as sys.argv.
  StartRuntime(argc, argv);

  bool ok = true;
  try {
    // Head of sys.path: the program's own directory.
    PutProgramDirectoryFirstOnPath();

    // sys.flags reports that site is in use.
    ClearNoSiteFlag();

    // Run the main logic once, inside a fresh __main__ and a frame of it.
    ok = RunInFreshMain(program);
  } catch (const ErrorPending&) {
    ok = false;
  }

  // Map the outcome to the exit status; every handle above is gone by now.
  ExitWithOutcome(ok);
}

}  // namespace host
