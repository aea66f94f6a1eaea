# SPDX-License-Identifier: GPL-3.0-or-later
"""Copies of a whole notes database, and a database put back from one,
with SQLite's own means: never a plain copy of the file of a database in
use, which could catch a write half done.

copy_database
    SQLite's online backup on connections of its own, so that it can run
    in a worker thread while the window goes on with its own connection;
    the copy is flushed to the disk before it is checked.  Where the file
    system can share blocks between files (a reflink: Btrfs, XFS), the
    copy of a database in rollback-journal mode can be a clone of its
    file instead, made while a read lock keeps every writer out
    (clone_database).
replace_database
    a copy put in the place of the database: written under a temporary
    name beside it, checked, flushed, then renamed over it, so that a crash
    leaves the old file or the new one, never a mix.
open_copy
    a copy opened read-only, to read notes out of it.
programs_using
    which other programs have the file open, so that they are asked to
    close it before it is replaced.

Where copies live, their names, and which ones are kept: backup_folder.
"""

import contextlib
import errno
import os
import sqlite3
import subprocess
import time

from .errors import StoreError, sqlite_code
from .integrity import check_database, read_only_connection
from .locks import LockProbe
from .notes import NoteStore
from .rows import shown_path

# How long a copy waits for another program's write to end before it fails
# (it runs in a worker thread: the window does not wait).
COPY_TIMEOUT_SECONDS = 10.0
# How long each try of a copy waits for the database before it looks again
# at whether it should give up.
BUSY_STEP_SECONDS = 0.1
COPY_READ_ONLY_REASON = "it is a backup copy"


def _failure(action, path, error):
    """A StoreError in the user's terms for a copy that could not be made."""
    code = sqlite_code(error) if isinstance(error, sqlite3.Error) else None
    number = getattr(error, "errno", None)
    if code == sqlite3.SQLITE_FULL or number in (errno.ENOSPC, errno.EDQUOT):
        return StoreError(f"{action}: the disk is full.", "full")
    if code in (sqlite3.SQLITE_READONLY, sqlite3.SQLITE_CANTOPEN, sqlite3.SQLITE_PERM) or \
            number in (errno.EACCES, errno.EPERM, errno.EROFS):
        return StoreError(f"{action}: {shown_path(os.path.dirname(path))} cannot be written.",
                          "readonly")
    if code in (sqlite3.SQLITE_BUSY, sqlite3.SQLITE_LOCKED):
        return StoreError(f"{action}: another program kept the database busy.", "busy")
    if code in (sqlite3.SQLITE_CORRUPT, sqlite3.SQLITE_NOTADB):
        return StoreError(f"{action}: the database is damaged ({error}).", "damaged")
    reason = error.strerror if isinstance(error, OSError) and error.strerror else str(error)
    return StoreError(f"{action}: {reason}.", "other")


def sync_file(path):
    descriptor = os.open(path, os.O_RDONLY | os.O_CLOEXEC)
    try:
        os.fsync(descriptor)
    finally:
        os.close(descriptor)


def sync_folder(folder):
    descriptor = os.open(folder, os.O_RDONLY | os.O_DIRECTORY | os.O_CLOEXEC)
    try:
        os.fsync(descriptor)
    finally:
        os.close(descriptor)


def _backup(source_path, destination, mode, stopped=None):
    """Copies `source_path` into the new file `destination` (made with
    `mode`, so that a copy of the user's notes is not readable by others).
    While another program holds the database, the copy waits for it up to
    COPY_TIMEOUT_SECONDS, and no longer once `stopped()` is true (the
    window closing waits for the copy)."""
    descriptor = os.open(destination, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_CLOEXEC, mode)
    os.close(descriptor)
    deadline = time.monotonic() + COPY_TIMEOUT_SECONDS

    def waiting(status, _remaining, _pages):
        # sqlite3's backup tries again for ever while the database is
        # busy: this ends it.
        if status in (sqlite3.SQLITE_BUSY, sqlite3.SQLITE_LOCKED) and (
                time.monotonic() > deadline or (stopped is not None and stopped())):
            raise sqlite3.OperationalError("database is locked")

    with contextlib.closing(read_only_connection(source_path, BUSY_STEP_SECONDS)) as source, \
            contextlib.closing(sqlite3.connect(destination, isolation_level=None,
                                               check_same_thread=False)) as target:
        # In one step: a copy made in steps starts again whenever another
        # program writes in between, and might never end.
        source.backup(target, progress=waiting, sleep=BUSY_STEP_SECONDS)
    sync_file(destination)


# cp(1) makes the clone in a process of its own: a descriptor of the
# database's file opened and closed in this one would take with it every
# lock this process holds on the file (POSIX locks are the process's),
# the read lock the clone is made under and the window's own among them.
CLONE_COMMAND = ("/usr/bin/cp" if os.path.exists("/usr/bin/cp") else "/bin/cp",
                 "--reflink=always", "--")
CLONE_TIMEOUT_SECONDS = 60
# How long a clone waits for another program's write to end; then the copy
# is SQLite's, which can wait longer and be stopped.
CLONE_WAIT_SECONDS = 1.0


def _identity(path):
    info = os.stat(path)
    return info.st_dev, info.st_ino, info.st_size


def clone_database(source_path, destination):
    """Makes `destination` (a new file, mode 0600) a clone of the database
    `source_path` that shares its blocks, flushed to the disk: True.
    False, with nothing left behind, where that cannot be done as safely
    as a copy: the database is in WAL mode (its file alone is not the
    database), the file system cannot share blocks (or the two are on
    different ones), the file was replaced meanwhile.

    The clone is made while a read transaction holds SHARED on the
    database: in rollback-journal mode no writer can change the file
    until it ends (a writer needs EXCLUSIVE to write, or to spill its
    cache), so the file is the database as its last commit left it.  It
    is checked by the caller as any copy is.  Raises sqlite3.Error or
    OSError as _backup does."""
    descriptor = os.open(destination, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_CLOEXEC, 0o600)
    os.close(descriptor)
    cloned = False
    try:
        before = _identity(source_path)
        with contextlib.closing(read_only_connection(source_path, CLONE_WAIT_SECONDS)) as db:
            db.execute("BEGIN")
            try:
                db.execute("SELECT count(*) FROM sqlite_master").fetchall()
            except sqlite3.OperationalError:
                # Busy: no clone; the copy, which can wait and be stopped.
                return False
            mode = db.execute("PRAGMA journal_mode").fetchone()[0]
            if isinstance(mode, bytes):
                mode = mode.decode("ascii", "replace")
            # The file the lock is on is the one cp reads: the same before
            # the lock was taken, under it and after the clone.
            if mode.lower() != "wal" and _identity(source_path) == before:
                try:
                    done = subprocess.run(
                        [*CLONE_COMMAND, source_path, destination], stdin=subprocess.DEVNULL,
                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                        timeout=CLONE_TIMEOUT_SECONDS, check=False)
                    cloned = done.returncode == 0 and _identity(source_path) == before and \
                        os.path.getsize(destination) == before[2]
                except (OSError, subprocess.SubprocessError):
                    cloned = False
            db.execute("ROLLBACK")
        if cloned:
            sync_file(destination)
    finally:
        if not cloned:
            with contextlib.suppress(FileNotFoundError):
                os.unlink(destination)
    return cloned


def copy_database(source_path, destination, share_blocks=False, stopped=None):
    """Copies the database `source_path` into `destination` (a new file,
    mode 0600), flushed to the disk; with `share_blocks`, as a clone that
    shares the database's blocks where that can be done (clone_database).
    True for a clone.  `stopped()`, when given, is looked at while another
    program holds the database: true, the copy gives up.  Raises StoreError
    with a sentence; nothing is left behind when the copy could not be
    made."""
    action = f"The copy of {shown_path(os.path.basename(source_path))} could not be made"
    try:
        if share_blocks and clone_database(source_path, destination):
            return True
        _backup(source_path, destination, 0o600, stopped)
    except (sqlite3.Error, OSError) as error:
        with contextlib.suppress(FileNotFoundError):
            os.unlink(destination)
        raise _failure(action, destination, error) from error
    return False


def open_copy(path):
    """(NoteStore, [NoteRow]) of a copy, open read-only."""
    try:
        connection = read_only_connection(path)
    except sqlite3.Error as error:
        raise StoreError(f"{shown_path(path)} cannot be opened: {error}.", "open") from error
    store = NoteStore(path, connection, COPY_READ_ONLY_REASON)
    try:
        return store, store.list_notes()
    except StoreError:
        store.close()
        raise


def programs_using(path):
    """[(process id, its name)] of the other processes that have the file
    `path` open, as far as this user may see; and (None, "another
    program") when one that cannot be seen holds a lock on it.

    Only with this process's connections to the file closed: the lock
    probe's descriptor, once closed, would take their locks with it (see
    locks)."""
    try:
        identity = os.stat(path)
    except OSError:
        return []
    found = []
    try:
        processes = [name for name in os.listdir("/proc") if name.isdigit()]
    except OSError:
        processes = []
    for pid in processes:
        if int(pid) == os.getpid():
            continue
        folder = f"/proc/{pid}/fd"
        try:
            descriptors = os.listdir(folder)
        except OSError:
            continue
        for descriptor in descriptors:
            try:
                info = os.stat(f"{folder}/{descriptor}")
            except OSError:
                continue
            if (info.st_dev, info.st_ino) == (identity.st_dev, identity.st_ino):
                found.append((int(pid), _process_name(pid)))
                break
    if not found:
        try:
            probe = LockProbe(path)
        except OSError:
            return found
        try:
            if probe.others_hold_a_lock():
                found.append((None, "another program"))
        finally:
            probe.close()
    return found


def refuse_if_in_use(database_path):
    """Raises StoreError ("others") naming the other programs that have the
    database open: a file renamed over it would take their next writes
    into the old file, which is lost."""
    others = programs_using(database_path)
    if others:
        names = ", ".join(sorted({program for _, program in others}))
        raise StoreError(f"{shown_path(os.path.basename(database_path))} is open in other"
                         f" programs ({names}). Close it there first, then restore again.",
                         "others")


def _process_name(pid):
    try:
        with open(f"/proc/{pid}/comm", "rb") as source:
            return source.read().strip().decode("utf-8", "replace") or f"process {pid}"
    except OSError:
        return f"process {pid}"


JOURNAL_MAGIC = bytes.fromhex("d9d505f920a163d7")


def _write_ahead_log(path):
    """True for a database in WAL mode (file format bytes 18 and 19 are 2);
    read from the file, which may be too damaged for SQLite to open."""
    try:
        with open(path, "rb") as source:
            return source.read(20)[18:20] == b"\x02\x02"
    except OSError:
        return False


def _pending_changes(path):
    """What in the files beside the database still belongs to it: "wal" (a
    write-ahead log with changes), "journal" (a journal that a crashed
    writer left, to be rolled back), or ""."""
    try:
        if os.path.getsize(path + "-wal") > 0:
            return "wal"
    except OSError:
        pass
    try:
        with open(path + "-journal", "rb") as source:
            if source.read(8) == JOURNAL_MAGIC:
                return "journal"
    except OSError:
        pass
    return ""


def _settle(path):
    """Lets SQLite finish what the files beside the database hold: a log is
    written into the database, a crashed writer's journal rolled back.
    What SQLite could not finish is left to the caller's look at the files
    after it when another program holds the database (the caller then says
    so) or the database is damaged (which a restore is there to replace);
    any other failure (a folder that cannot be written, a full disk) is
    raised."""
    try:
        with contextlib.closing(sqlite3.connect(path, isolation_level=None)) as db:
            db.execute("SELECT count(*) FROM sqlite_master").fetchall()
            db.execute("PRAGMA wal_checkpoint(TRUNCATE)").fetchall()
    except sqlite3.Error as error:
        if sqlite_code(error) not in (sqlite3.SQLITE_BUSY, sqlite3.SQLITE_LOCKED,
                                      sqlite3.SQLITE_CORRUPT, sqlite3.SQLITE_NOTADB):
            raise


def replace_database(database_path, copy_path):
    """Puts the copy `copy_path` in the place of the database: made under a
    temporary name in the same folder (with the database's permissions and
    journal mode), checked, flushed, and renamed over it.  Every connection
    to the database, this process's too, must be closed first.  Returns
    the number of notes; raises StoreError with a sentence, and then the
    database is as it was."""
    name = shown_path(os.path.basename(database_path))
    action = f"{name} could not be replaced"
    refuse_if_in_use(database_path)
    if _pending_changes(database_path):
        try:
            _settle(database_path)
        except sqlite3.Error as error:
            raise _failure(action, database_path, error) from error
    leftover = _pending_changes(database_path)
    if leftover:
        # The copy would take the old file's log or journal as its own.
        raise StoreError(f"{action}: its {leftover} file holds changes that SQLite cannot"
                         " finish; close every program that uses it, then try again.", "others")
    folder = os.path.dirname(os.path.abspath(database_path))
    temporary = os.path.join(folder, f".tessary-restore-{os.getpid()}-{os.urandom(6).hex()}.db")
    try:
        mode = os.stat(database_path).st_mode & 0o777
        journal = "wal" if _write_ahead_log(database_path) else "delete"
        _backup(copy_path, temporary, mode)
        os.chmod(temporary, mode)  # whatever the umask took away
        checked = check_database(temporary)
        if not checked.ok:
            raise StoreError(f"{action}: the copy does not pass its check ({checked.problems}).",
                             "damaged")
        # The journal mode is the user's: the database's, not the copy's.
        # Set last, on a connection that can remove its log when it closes.
        with contextlib.closing(sqlite3.connect(temporary, isolation_level=None)) as db:
            db.execute(f"PRAGMA journal_mode = {journal}").fetchall()
        sync_file(temporary)
        os.replace(temporary, database_path)
        sync_folder(folder)
    except (sqlite3.Error, OSError) as error:
        raise _failure(action, database_path, error) from error
    finally:
        for leftover in ("", "-wal", "-shm", "-journal"):
            with contextlib.suppress(FileNotFoundError):
                os.unlink(temporary + leftover)
    return checked.notes
