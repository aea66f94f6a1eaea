// SPDX-License-Identifier: GPL-3.0-or-later
#include "backup_copies.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>

#include "document_sql.h"
#include "py_calls.h"
#include "run_stops.h"
#include "runtime_builtins.h"
#include "store_opening.h"

namespace fonttool {

using host::Obj;

namespace {

constexpr std::string_view kKind = "before-refont";
constexpr std::size_t kNameBytes = 64;  // of the database's file name, in its folder's name

// ------------------------------------------------------------ file names

Obj TextOf(const std::string& path) {
  return host::Check(
      PyUnicode_DecodeFSDefaultAndSize(path.data(), static_cast<Py_ssize_t>(path.size())));
}

[[noreturn]] void RaiseFileError(const std::string& path) {
  PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, TextOf(path).get());
  throw host::ErrorPending{};
}

// The database's real path, symbolic links resolved.
std::string RealPath(const Obj& db_name) {
  const std::string name = FileSystemBytes(db_name);
  std::unique_ptr<char, decltype(&std::free)> real(realpath(name.c_str(), nullptr), &std::free);
  if (!real) RaiseFileError(name);
  return real.get();
}

// $XDG_DATA_HOME/tessary/backups when that is an absolute path, otherwise
// ~/.local/share/tessary/backups.
std::string BackupRoot(const Obj& ns) {
  const char* data_home = std::getenv("XDG_DATA_HOME");
  if (data_home != nullptr && data_home[0] == '/') {
    return std::string(data_home) + "/tessary/backups";
  }
  Obj os_path = host::Attr(host::Import("os", ns), "path");
  return FileSystemBytes(host::CallMethod(os_path, "expanduser", "~")) +
         "/.local/share/tessary/backups";
}

// <file name>-<16 hex digits>: the last part of the real path, cut to its
// first 64 bytes at a character boundary, and the start of the SHA-256 of
// the real path.
std::string FolderName(const Obj& ns, const std::string& real) {
  std::string name = real.substr(real.rfind('/') + 1);
  if (name.size() > kNameBytes) {
    std::size_t cut = kNameBytes;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
  }
  Obj bytes =
      host::Check(PyBytes_FromStringAndSize(real.data(), static_cast<Py_ssize_t>(real.size())));
  Obj digest =
      host::CallMethod(host::CallMethod(host::Import("hashlib", ns), "sha256", bytes), "hexdigest");
  const char* hex = PyUnicode_AsUTF8(digest.get());
  if (hex == nullptr) throw host::ErrorPending{};
  return name + "-" + std::string(hex, 16);
}

std::string FolderOf(const Obj& ns, const Obj& db_name) {
  return BackupRoot(ns) + "/" + FolderName(ns, RealPath(db_name));
}

// Every missing folder of `path`, made with mode 0700: they will hold the
// user's notes.
void MakeFolders(const std::string& path) {
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string part = path.substr(0, slash);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) RaiseFileError(part);
    if (slash == std::string::npos) break;
  }
  struct stat folder;
  if (stat(path.c_str(), &folder) != 0) RaiseFileError(path);
  if (!S_ISDIR(folder.st_mode)) {
    errno = ENOTDIR;
    RaiseFileError(path);
  }
}

bool Exists(const std::string& path) {
  struct stat file;
  return lstat(path.c_str(), &file) == 0;
}

// ---------------------------------------------------------------- records

struct Stamp {
  std::string stem_time;  // 20261215-154241
  std::string made;       // 2026-12-15T15:42:41Z
};

Stamp StampNow() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char stem[32], made[32];
  std::strftime(stem, sizeof stem, "%Y%m%d-%H%M%S", &utc);
  std::strftime(made, sizeof made, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return {stem, made};
}

// Writes `record` as the JSON text of `path`: under a temporary name, made
// durable, then renamed, so that a reader sees the whole record or none.
void WriteRecord(const Obj& ns, const std::string& path, const Obj& record) {
  Obj text = host::CallWithKeywords(
      host::Attr(host::Import("json", ns), "dumps"),
      host::Dict({{"ensure_ascii", host::ToPy(false)}, {"indent", host::ToPy(2)}}), record);
  Py_ssize_t size = 0;
  const char* utf8 = PyUnicode_AsUTF8AndSize(text.get(), &size);
  if (utf8 == nullptr) throw host::ErrorPending{};
  const std::string content = std::string(utf8, static_cast<std::size_t>(size)) + "\n";
  const std::string temporary = path + ".tmp";
  const int fd =
      open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) RaiseFileError(temporary);
  std::size_t written = 0;
  while (written < content.size()) {
    const ssize_t n = write(fd, content.data() + written, content.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || fsync(fd) != 0) {
      const int error = errno;
      close(fd);
      unlink(temporary.c_str());
      errno = error;
      RaiseFileError(temporary);
    }
    written += static_cast<std::size_t>(n);
  }
  if (fsync(fd) != 0 || close(fd) != 0 || rename(temporary.c_str(), path.c_str()) != 0) {
    const int error = errno;
    unlink(temporary.c_str());
    errno = error;
    RaiseFileError(path);
  }
}

Obj ReadRecord(const Obj& ns, const std::string& path) {
  Obj file = host::CallWithKeywords(host::Builtin("open"),
                                    host::Dict({{"encoding", host::ToPy("utf-8")}}), TextOf(path));
  Obj record;
  try {
    record = host::CallMethod(host::Import("json", ns), "load", file);
  } catch (const host::ErrorPending&) {
    host::PendingError error = host::PendingError::Take();
    host::CallMethod(file, "close");
    error.Raise();
  }
  host::CallMethod(file, "close");
  return record;
}

// ------------------------------------------------------------- the copy

Obj FetchOne(const Obj& connection, const char* sql) {
  return host::CallMethod(host::CallMethod(connection, "execute", sql), "fetchone");
}

long CountNotes(const Obj& connection) {
  return host::AsLong(host::Check(
      PySequence_GetItem(FetchOne(connection, sql::kCountDocuments).get(), 0)));
}

// The stem for a copy made now, its .db claimed: the time, with -2, -3 ...
// where a copy of the same second has it already.
std::string ClaimStem(const std::string& folder, const std::string& time) {
  for (int n = 1;; ++n) {
    const std::string stem =
        time + (n == 1 ? std::string() : "-" + std::to_string(n)) + "-" + std::string(kKind);
    const std::string db = folder + "/" + stem + ".db";
    if (Exists(folder + "/" + stem + ".json") || Exists(folder + "/aside/" + stem + ".db")) {
      continue;
    }
    const int fd = open(db.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
      close(fd);
      return stem;
    }
    if (errno != EEXIST) RaiseFileError(db);
  }
}

// The first finding of quick_check and the count of notes: null when the
// copy holds exactly what the database held.
Obj CheckCopy(const Obj& sqlite3, const std::string& path, long notes) {
  Obj copy = ConnectTo(sqlite3, DatabaseUri(TextOf(path), Access::kReadOnly));
  Obj problem;
  try {
    Obj findings =
        host::CallMethod(host::CallMethod(copy, "execute", sql::kQuickCheck), "fetchall");
    Obj first = host::Check(PySequence_GetItem(findings.get(), 0));
    Obj verdict = host::Check(PySequence_GetItem(first.get(), 0));
    if (PyList_GET_SIZE(findings.get()) != 1 || !host::Equals(verdict, "ok")) {
      problem = host::Check(PyUnicode_FromFormat("quick_check found: %S", verdict.get()));
    } else if (const long copied = CountNotes(copy); copied != notes) {
      problem =
          host::Check(PyUnicode_FromFormat("it holds %ld notes, the database %ld", copied, notes));
    }
  } catch (const host::ErrorPending&) {
    CloseQuietly(copy);
    throw;
  }
  host::CallMethod(copy, "close");
  return problem;
}

// Before the pass nothing was changed: said so, status 1.
[[noreturn]] void StopBeforeThePass(const Obj& what) {
  StopRun(host::Check(PyUnicode_FromFormat("Stopped: %U; nothing was changed.", what.get())));
}

}  // namespace

Obj BackupFolderOf(const Obj& ns, const Obj& db_name) { return TextOf(FolderOf(ns, db_name)); }

Obj UtcNow() { return host::ToPy(StampNow().made); }

Obj MakePassCopy(const Obj& ns, const Obj& connection, const Obj& db_name, const Obj& fonts) {
  const Obj sqlite3 = host::Global(ns, "sqlite3");
  std::string folder, stem, path;
  Obj target, problem;
  try {
    const std::string real = RealPath(db_name);
    folder = BackupRoot(ns) + "/" + FolderName(ns, real);
    MakeFolders(folder);
    const Stamp stamp = StampNow();
    stem = ClaimStem(folder, stamp.stem_time);
    path = folder + "/" + stem + ".db";
    target = host::Call(host::Attr(sqlite3, "connect"), TextOf(path));
    // The count and the copy from one snapshot of the database.
    host::CallMethod(connection, "execute", sql::kBegin);
    const long notes = CountNotes(connection);
    host::CallMethod(connection, "backup", target);
    host::CallMethod(connection, "execute", sql::kCommit);
    // The copy of a database in WAL mode is one too: made a single file,
    // so that reading it leaves nothing beside it.
    host::CallMethod(target, "execute", sql::kSingleFileJournal);
    host::CallMethod(target, "close");
    target = Obj();

    problem = CheckCopy(sqlite3, path, notes);
    if (!problem) {
      struct stat copy;
      if (stat(path.c_str(), &copy) != 0) RaiseFileError(path);
      Obj database = host::Check(
          PyUnicode_DecodeUTF8(real.data(), static_cast<Py_ssize_t>(real.size()), "replace"));
      Obj record = host::Dict({
          {"database", database},
          {"kind", host::ToPy(kKind)},
          {"made", host::ToPy(stamp.made)},
          {"notes", host::ToPy(notes)},
          {"size", host::Check(PyLong_FromLongLong(static_cast<long long>(copy.st_size)))},
          {"check", host::ToPy("ok")},
          {"refont", host::Dict({{"fonts", fonts}, {"undone", host::None()}})},
      });
      WriteRecord(ns, folder + "/" + stem + ".json", record);
      return TextOf(path);
    }
  } catch (const host::ErrorPending&) {
    host::PendingError error = TakeStop();
    CloseQuietly(target);
    if (PyObject* ignored = PyObject_CallMethod(connection.get(), "rollback", nullptr)) {
      Py_DECREF(ignored);
    }
    PyErr_Clear();        // the connection is closed as the run stops
    if (!path.empty()) {  // a copy that does not count goes
      unlink(path.c_str());
      unlink((path + "-journal").c_str());
    }
    if (error.Is(PyExc_SystemExit)) error.Raise();
    if (error.Is(PyExc_KeyboardInterrupt)) StopRun(host::ToPy("Interrupted: nothing was changed."));
    StopBeforeThePass(host::Check(PyUnicode_FromFormat(
        "the copy of the database could not be made: %U", DescribeError(error).get())));
  }

  // A copy that fails its check never counts, and never pushes a good one
  // out: it is kept aside, for whoever wants to look into it.
  const std::string aside = folder + "/aside";
  const std::string moved = aside + "/" + stem + ".db";
  MakeFolders(aside);
  if (rename(path.c_str(), moved.c_str()) != 0) RaiseFileError(path);
  StopBeforeThePass(host::Check(
      PyUnicode_FromFormat("the copy of the database failed its check (%U); it was put aside as %R",
                           problem.get(), TextOf(moved).get())));
}

PassCopy FindLastPassCopy(const Obj& ns, const Obj& db_name) {
  const std::string folder = FolderOf(ns, db_name);
  PassCopy last;
  Obj last_made;
  long last_number = 0;
  Obj names;
  try {
    names = host::CallMethod(host::Import("os", ns), "listdir", TextOf(folder));
  } catch (const host::ErrorPending&) {
    host::PendingError error = host::PendingError::Take();
    if (error.Is(PyExc_FileNotFoundError)) return last;
    error.Raise();
  }
  host::ForEach(names, [&](Obj name) {
    const std::string file = FileSystemBytes(name);
    const std::string suffix = ".json";
    if (file.size() <= suffix.size() ||
        file.compare(file.size() - suffix.size(), suffix.size(), suffix) != 0) {
      return true;
    }
    const std::string stem = file.substr(0, file.size() - suffix.size());
    const std::string copy = folder + "/" + stem + ".db";
    Obj record;
    try {
      record = ReadRecord(ns, folder + "/" + file);
    } catch (const host::ErrorPending&) {
      host::PendingError error = host::PendingError::Take();
      if (!error.Is(PyExc_ValueError) && !error.Is(PyExc_OSError)) error.Raise();
      return true;  // not a record this reader can use
    }
    if (!PyDict_Check(record.get())) return true;
    PyObject* kind = PyDict_GetItemString(record.get(), "kind");
    PyObject* made = PyDict_GetItemString(record.get(), "made");
    PyObject* refont = PyDict_GetItemString(record.get(), "refont");
    if (kind == nullptr || !host::Equals(Obj::Borrow(kind), std::string(kKind).c_str()) ||
        made == nullptr || !PyUnicode_Check(made) || refont == nullptr || !PyDict_Check(refont) ||
        !Exists(copy)) {
      return true;
    }
    // The newest by its time; within one second, by the number the stem
    // holds (20261215-154241-2-... after 20261215-154241-...).
    const long number =
        std::strtol(stem.c_str() + std::min<std::size_t>(stem.size(), 16), nullptr, 10);
    bool newer = !last.record;
    if (!newer) {
      const int compared = PyUnicode_Compare(made, last_made.get());
      if (compared == -1 && PyErr_Occurred()) throw host::ErrorPending{};
      newer = compared > 0 || (compared == 0 && number > last_number);
    }
    if (newer) {
      last = {TextOf(copy), record, TextOf(folder + "/" + file)};
      last_made = Obj::Borrow(made);
      last_number = number;
    }
    return true;
  });
  return last;
}

void MarkPassUndone(const Obj& ns, const PassCopy& copy, const Obj& when) {
  // A dict: FindLastPassCopy takes no other record.
  PyObject* refont = PyDict_GetItemString(copy.record.get(), "refont");
  host::CheckStatus(PyDict_SetItemString(refont, "undone", when.get()));
  WriteRecord(ns, FileSystemBytes(copy.record_path), copy.record);
}

}  // namespace fonttool
