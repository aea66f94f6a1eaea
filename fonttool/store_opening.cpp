#include "store_opening.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "py_calls.h"
#include "row_values.h"
#include "runtime_builtins.h"

namespace fonttool {

using host::Obj;

namespace {

constexpr const char kSelectSql[] = "select docID, docDisplayName, docData from DocObj";
constexpr const char kUpdateSql[] = "update DocObj set docData=:docData where docID=:docID";
constexpr const char kOpeningFailed[] =
    "Error opening DB: Might be wrong DB name, no permissions or the DB just does not exist.";

// The name's bytes as the file system sees them: the runtime's file-system
// encoding, with undecodable bytes of the command line restored.  A NUL is
// refused (ValueError), as for any file name.
std::string FileSystemBytes(const Obj& db_name) {
  PyObject* raw = nullptr;
  if (!PyUnicode_FSConverter(db_name.get(), &raw)) throw host::ErrorPending{};
  Obj bytes = Obj::Steal(raw);
  return std::string(PyBytes_AS_STRING(raw), static_cast<size_t>(PyBytes_GET_SIZE(raw)));
}

// Made absolute against the current directory without resolving anything,
// so the file opened is the one the name gives.
std::string AbsolutePath(std::string path) {
  if (!path.empty() && path.front() == '/') return path;
  std::unique_ptr<char, decltype(&std::free)> cwd(getcwd(nullptr, 0), &std::free);
  if (!cwd) {
    PyErr_SetFromErrno(PyExc_OSError);
    throw host::ErrorPending{};
  }
  std::string absolute(cwd.get());
  if (absolute.back() != '/') absolute += '/';
  return absolute + path;
}

bool IsUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~' || c == '/';
}

// A file: URI for the path that opens it for reading and writing and never
// creates it.  Every byte but the unreserved ones is percent-encoded, so
// '?', '#' and '%' in a file name stay part of the path; the empty
// authority keeps a path that starts with "//" a path.
Obj ReadWriteUri(const Obj& db_name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  for (unsigned char c : AbsolutePath(FileSystemBytes(db_name))) {
    if (IsUnreserved(c)) {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 0xF];
    }
  }
  uri += "?mode=rw";
  return host::ToPy(uri);
}

// The error's own one-line report, as the runtime words it.
Obj DescribeError(const Obj& error) {
  Obj traceback = host::Check(PyImport_ImportModule("traceback"));
  Obj lines = host::CallMethod(traceback, "format_exception_only", error);
  Obj text = host::CallMethod(host::ToPy(""), "join", lines);
  return host::CallMethod(text, "rstrip");
}

[[noreturn]] void ReportOpeningFailure() {
  PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
  PyErr_Fetch(&type, &value, &traceback);
  PyErr_NormalizeException(&type, &value, &traceback);
  Obj error = Obj::Steal(value);
  Py_XDECREF(type);
  Py_XDECREF(traceback);

  host::Print({host::ToPy(kOpeningFailed)});
  host::PrintError({host::ToPy("Cause:"), DescribeError(error)});
  host::RequestExit(1);
}

}  // namespace

DocumentStore OpenDocumentStore(const Obj& sqlite3, const Obj& db_name) {
  try {
    DocumentStore store;
    // Every other setting stays at the module's defaults: the busy timeout,
    // the transaction handling.
    store.connection =
        host::CallWithKeywords(host::Attr(sqlite3, "connect"),
                               host::Dict({{"uri", host::ToPy(true)}}), ReadWriteUri(db_name));
    // Text that is not valid UTF-8 must not end the pass in the middle.
    host::SetAttr(store.connection, "text_factory", StrictUtf8TextFactory());
    store.select_cursor = host::CallMethod(store.connection, "cursor");
    Obj select_sql = host::ToPy(kSelectSql);
    store.update_cursor = host::CallMethod(store.connection, "cursor");
    store.update_sql = host::ToPy(kUpdateSql);
    host::CallMethod(store.select_cursor, "execute", select_sql);
    return store;
  } catch (const host::ErrorPending&) {
    ReportOpeningFailure();
  }
}

}  // namespace fonttool
