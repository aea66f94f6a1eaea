// SPDX-License-Identifier: GPL-3.0-or-later
// The copies of a database that Refont makes before a pass, in the backup
// folder that Tessary keeps its own copies in (docs/backups.md): where they
// go, how one is made and checked, and how the last one is found again and
// marked taken back.
#pragma once

#include "py_object.h"

namespace fonttool {

// The copy made before one pass, as its record (the .json) tells.
struct PassCopy {
  host::Obj database;  // the copy's path, text
  host::Obj record;    // the record's object, a dict
  host::Obj record_path;
};

// The folder of the database's copies (made by no one here).
host::Obj BackupFolderOf(const host::Obj& ns, const host::Obj& db_name);

// Copies the database that `connection` has open with SQLite's backup API,
// in one read transaction, into the database's backup folder (made, with
// mode 0700, as needed); checks the copy (quick_check, and its DocObj rows
// as many as the database's); then writes its record, with `fonts` (the
// four font arguments, a list) and undone null.  Returns the copy's path.
// A copy that cannot be made (the disk is full, the folder cannot be
// written) is removed; one that fails its check is put aside.  Either stops
// the run with one sentence and status 1, nothing changed.
host::Obj MakePassCopy(const host::Obj& ns, const host::Obj& connection, const host::Obj& db_name,
                       const host::Obj& fonts);

// The copy of the last pass on the database that made one, by the time in
// its record; a null record when there is none.
PassCopy FindLastPassCopy(const host::Obj& ns, const host::Obj& db_name);

// Writes the record of `copy` again, its pass marked taken back at `when`.
void MarkPassUndone(const host::Obj& ns, const PassCopy& copy, const host::Obj& when);

// The time now, UTC, as the records write it: 2026-12-15T15:42:41Z.
host::Obj UtcNow();

}  // namespace fonttool
