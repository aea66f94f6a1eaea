# SPDX-License-Identifier: GPL-3.0-or-later
"""Backups of the whole database without a display: the folder, checked
copies, rotation, bad copies kept aside, a full disk and an unwritable
folder, the worker thread, and restoring a copy."""

import contextlib
import json
import os
import pathlib
import shutil
import sqlite3
import subprocess
import sys
import threading
import time

import pytest

from conftest import SOURCE, make_db, rows_of
from tessary_app.backups import backup_folder, backup_space
from tessary_app.backups.backup_folder import BackupFolder, BackupWorker, Copy, to_retire
from tessary_app.backups.backup_space import GB, MB, to_free
from tessary_app.store import NoteStore, StoreError
from tessary_app.store.backups import open_copy, replace_database

DAY = 86400
NOW = 1_765_800_000  # 2025-12-15, a Monday
SCHEMA = "CREATE TABLE DocObj (docID INTEGER PRIMARY KEY, docDisplayName TEXT, docData TEXT)"


def notes_db(path, count=10):
    return make_db(path, [(n, f"note {n}", f"<p>text {n}</p>") for n in range(1, count + 1)],
                   SCHEMA)


@pytest.fixture
def folder(tmp_path):
    database = notes_db(tmp_path / "notes.db")
    return BackupFolder(str(database), root=str(tmp_path / "backups"))


def files_in(path):
    return sorted(p.name for p in path.iterdir()) if path.exists() else []


# ---------------------------------------------------------------- folder

def test_each_database_has_a_folder_a_person_can_tell(tmp_path, monkeypatch):
    database = notes_db(tmp_path / "notes.db")
    (tmp_path / "link.db").symlink_to(database)
    (tmp_path / "other").mkdir()
    other = notes_db(tmp_path / "other" / "notes.db")
    long_name = "é" * 40 + ".db"  # 83 bytes: cut to 64, between two characters
    name = backup_folder.folder_name
    assert name(str(database)).startswith("notes.db-") and len(name(str(database))) == 25
    assert name(str(tmp_path / "link.db")) == name(str(database)) != name(str(other))
    assert name(str(tmp_path / long_name)).startswith("é" * 32 + "-")
    monkeypatch.setenv("XDG_DATA_HOME", "relative/path")
    assert backup_folder.backups_root() == os.path.expanduser("~/.local/share/tessary/backups")
    monkeypatch.setenv("XDG_DATA_HOME", str(tmp_path / "data"))
    assert backup_folder.backups_root() == str(tmp_path / "data/tessary/backups")


# ---------------------------------------------------------------- making

def test_a_copy_is_checked_described_and_private(folder, tmp_path):
    before = (tmp_path / "notes.db").read_bytes()
    assert folder.due(NOW)
    copy = folder.make(now=NOW)
    assert (tmp_path / "notes.db").read_bytes() == before
    assert copy.stem == "20251215-120000-daily" and not copy.aside
    assert files_in(tmp_path / "backups" / os.path.basename(folder.path)) == [
        "20251215-120000-daily.db", "20251215-120000-daily.json"]
    assert json.loads((tmp_path / "backups" / os.path.basename(folder.path)
                       / "20251215-120000-daily.json").read_text()) == {
        "database": str(tmp_path / "notes.db"), "kind": "daily",
        "made": "2025-12-15T12:00:00Z", "notes": 10, "size": copy.size, "check": "ok"}
    assert os.stat(folder.path).st_mode & 0o777 == 0o700
    assert {os.stat(os.path.join(folder.path, n)).st_mode & 0o777
            for n in os.listdir(folder.path)} == {0o600}
    store, rows = open_copy(copy.path)
    assert store.read_only and len(rows) == 10
    store.close()
    assert not folder.due(NOW + DAY - 1) and folder.due(NOW + DAY)
    # A second copy in the same second gets a stem of its own, and, as the
    # newest of its day, takes the first one's place.
    assert folder.make(now=NOW).stem == "20251215-120000-2-daily"
    assert [copy.stem for copy in folder.copies()] == ["20251215-120000-2-daily"]


def test_a_copy_is_made_while_another_connection_writes(folder, tmp_path):
    """The copy has a connection of its own: the window's stays usable."""
    store, rows, _ = NoteStore.open(str(tmp_path / "notes.db"))
    body = store.read_body(rows[0].key)
    store.save_body(rows[0].key, body.token, "<p>changed</p>", body.title)
    worker = BackupWorker()
    results = []
    assert worker.start(lambda: (threading.get_ident(), folder.make(now=NOW)),
                        lambda result, error: results.append((result, error)))
    worker.wait(60)
    store.close()
    ((ident, copy), error), = results
    assert error is None and ident != threading.get_ident()
    assert rows_of(copy.path)[0][3] == b"<p>changed</p>"
    failing = BackupWorker()
    failing.start(lambda: folder.make(kind="daily", now="not a time"),
                  lambda result, error: results.append((result, error)))
    failing.wait(60)
    assert results[-1][0] is None and str(results[-1][1]).startswith("The backup failed:")


def damage(path):
    """Overwrites a page of DocObj's rows with noise."""
    with contextlib.closing(sqlite3.connect(path)) as db:
        page = db.execute("SELECT max(pageno) FROM dbstat WHERE name = 'DocObj'").fetchone()[0]
    with open(path, "r+b") as file:
        file.seek((page - 1) * 4096)
        file.write(os.urandom(4096))


@pytest.mark.parametrize("change, problem", [
    (damage, "it did not pass its check: SQLite found it damaged"),
    (lambda path: sqlite3.connect(path).executescript("DELETE FROM DocObj WHERE docID > 4"),
     "it holds 4 notes, under half the 10 of the copy of 2025-12-14T12:00:00Z"),
])
def test_a_bad_copy_is_kept_aside_and_never_displaces_a_good_one(folder, tmp_path, change,
                                                                  problem):
    good = [folder.make(now=NOW - DAY * days).stem for days in (40, 9, 8, 1)]
    change(str(tmp_path / "notes.db"))
    bad = folder.make(now=NOW)
    assert bad.aside and bad.problem.startswith(problem)
    assert [copy.stem for copy in folder.copies()] == list(reversed(good))
    assert [copy.stem for copy in folder.aside()] == [bad.stem]
    assert not folder.due(NOW + 60)  # tried today: the user was told
    if "under half" in problem:
        # The user did delete those notes: the copy counts after all, and
        # the next ones are compared with it.
        accepted = folder.accept(bad)
        assert not accepted.aside and folder.aside() == []
        assert not folder.make(now=NOW + DAY).aside


def copy_at(kind, when, notes=10):
    stem = time.strftime("%Y%m%d-%H%M%S", time.gmtime(when)) + f"-{kind}"
    return Copy(stem, stem + ".db", kind, when, notes, 100, {}, "")


def test_rotation_keeps_days_weeks_months_and_the_copies_to_take_back():
    daily = [copy_at("daily", NOW - day * DAY) for day in range(400)]
    refont = [copy_at("before-refont", NOW - day * DAY - 60) for day in (1, 2, 3, 4, 5, 6, 50)]
    restore = [copy_at("before-restore", NOW - 200 * DAY)]
    manual = [copy_at("manual", NOW - 500 * DAY)]
    copies = sorted(daily + refont + restore + manual, key=lambda c: c.made, reverse=True)
    kept = {copy.stem for copy in copies} - {copy.stem for copy in to_retire(copies, NOW)}
    days_kept = sorted(round((NOW - copy.made) / DAY) for copy in daily if copy.stem in kept)
    # 7 days; the newest of 4 weeks (this one, and the Sundays before); the
    # newest of 6 months (today, and the last day of each month before).
    assert days_kept == [0, 1, 2, 3, 4, 5, 6, 8, 15, 45, 76, 106, 137]
    assert [copy for copy in refont if copy.stem in kept] == refont[:5]
    assert restore[0].stem in kept and manual[0].stem in kept


def sized(kind, age, size, aside=False):
    """A copy of `kind` made `age` days before NOW, of `size` bytes."""
    copy = copy_at(kind, NOW - age * DAY)._replace(size=size)
    return copy._replace(problem="kept aside") if aside else copy


# Copies newest first: (kind, days old, size, kept aside).
SPACE_CASES = {
    "under the limit": ([("daily", 0, 40), ("daily", 1, 40)], 100, 0, [], []),
    "the oldest go first": (
        [("daily", 0, 40), ("daily", 1, 40), ("daily", 2, 40), ("daily", 3, 40)], 100, 0,
        [], [3, 2]),
    "room for the copy about to be made": (
        [("daily", 0, 40), ("daily", 1, 40)], 100, 40, [], [1]),
    "a limit under one copy keeps the newest good copy": (
        [("daily", 0, 40, True), ("daily", 1, 400), ("daily", 2, 400)], 100, 400, [], [2, 0]),
    "never the last taken-back copies nor those made on request": (
        [("daily", 0, 10), ("before-refont", 1, 10), ("before-restore", 2, 10),
         ("manual", 3, 10), ("before-refont", 4, 10), ("daily", 5, 10)], 10, 0, [], [5, 4]),
    "nor the one named kept, though a copy dated later exists": (
        [("daily", -10, 50), ("daily", 0, 50), ("daily", 1, 50)], 60, 0, [1], [2]),
    "files that are no copy count too": ([("daily", 0, 40), ("daily", 1, 40)], 100, 0, [],
                                         [1], 30),
}


@pytest.mark.parametrize("copies, limit, adding, keep, removed, others",
                         [case + (0,) * (6 - len(case)) for case in SPACE_CASES.values()],
                         ids=list(SPACE_CASES))
def test_the_oldest_copies_that_may_go_make_room_under_the_limit(copies, limit, adding, keep,
                                                                  removed, others):
    listed = [sized(*copy) for copy in copies]
    kept = [listed[index].stem for index in keep]
    assert to_free(listed, limit, others, adding, kept) == [listed[i] for i in removed]
    assert to_free(listed, None, others, 10 ** 9) == []


@pytest.mark.parametrize("setting, database, limit", [
    (backup_space.AUTOMATIC, 100 * MB, GB),
    (backup_space.AUTOMATIC, 700 * MB, 1400 * MB),
    (250, 700 * MB, 250 * MB),
    (backup_space.NO_LIMIT, 700 * MB, None),
])
def test_the_limit_set_and_the_automatic_one(setting, database, limit):
    assert backup_space.limit_bytes(setting, database) == limit


def test_rotation_runs_after_each_good_copy(folder):
    for day in range(12, -1, -1):
        folder.make(now=NOW - day * DAY)
    assert [round((NOW - copy.made) / DAY) for copy in folder.copies()] == [
        0, 1, 2, 3, 4, 5, 6, 8]  # 7 days, and the newest of the week before (a Sunday)


def test_a_limit_removes_the_oldest_copies_but_never_the_one_to_restore(tmp_path):
    database = make_db(tmp_path / "notes.db", [(n, f"note {n}", os.urandom(20_000).hex())
                                               for n in range(1, 29)], SCHEMA)  # 1.1 MB
    folder = BackupFolder(str(database), root=str(tmp_path / "backups"))
    folder.limit_setting = 3  # MB: room for two copies
    made = [folder.make(now=NOW - day * DAY).stem for day in (3, 2, 1, 0)]
    assert [copy.stem for copy in folder.copies()] == made[:1:-1]
    assert folder.space().used <= 3 * MB and folder.space().copies == 2
    # Making room for the before-restore copy leaves the copy to restore.
    yesterday = folder.copies()[1]
    before = folder.restore(yesterday, now=NOW + 60)
    assert rows_of(database) == rows_of(yesterday.path)
    assert [copy.stem for copy in folder.copies()] == [before.stem, yesterday.stem]
    # Under what the copies never removed take: those are kept, and the
    # user is told.
    folder.limit_setting = 1
    newest = folder.make(now=NOW + DAY)
    assert [copy.stem for copy in folder.copies()] == [newest.stem, before.stem]
    space = folder.space()
    assert backup_space.over_limit_text(space.used, space.limit, space.newest_size, 2) == (
        "The backups take 2.2 MB, over their limit of 1.0 MB: the newest copy, the last made"
        " before a restore or a Refont pass, and those made on request are never removed for"
        " it.")
    # Under one copy: the newest is kept.
    folder.remove(before)
    newest = folder.make(now=NOW + 2 * DAY)
    assert [copy.stem for copy in folder.copies()] == [newest.stem]
    space = folder.space()
    assert backup_space.over_limit_text(space.used, space.limit, space.newest_size, 1) == (
        "One copy (1.1 MB) is larger than the backup limit of 1.0 MB: only the newest copy is"
        " kept.")


def unfinished_copy(folder, when):
    """A copy whose description was never written, last changed at `when`."""
    os.makedirs(folder.path, exist_ok=True)
    stem = time.strftime("%Y%m%d-%H%M%S", time.gmtime(when)) + "-daily"
    path = os.path.join(folder.path, stem + ".db")
    shutil.copy(folder.database_path, path)
    os.utime(path, (when, when))
    return stem


@pytest.mark.parametrize("blocker, problem", [
    (None, None),
    # aside/ cannot be made, or the copy cannot be moved into it.
    ("aside", "The backup folder .* cannot be made: File exists."),
    ("aside/STEM.db", "The unfinished copy .* could not be set aside: Is a directory."),
])
def test_a_copy_never_finished_goes_aside_or_that_it_cannot_is_said(folder, blocker, problem):
    old = unfinished_copy(folder, NOW - 2 * DAY)
    recent = unfinished_copy(folder, NOW - 3600)  # may still be being made
    if blocker == "aside":
        pathlib.Path(folder.aside_path).write_text("")
    elif blocker:
        os.makedirs(os.path.join(folder.path, blocker.replace("STEM", old)))
    if problem is None:
        folder.make(now=NOW)
        assert [copy.stem for copy in folder.aside()] == [old]
        assert folder.aside()[0].problem == "it was never finished"
        assert os.path.exists(os.path.join(folder.path, recent + ".db"))
    else:
        with pytest.raises(StoreError, match=problem):
            folder.make(now=NOW)
        # The new copy is made all the same, and nothing is lost.
        assert [copy.stem for copy in folder.copies()] == ["20251215-120000-daily"]
        assert os.path.exists(os.path.join(folder.path, old + ".db"))


FULL_DISK = """
import sys
sys.path.insert(0, sys.argv[1])
from tessary_app.backups.backup_folder import BackupFolder
from tessary_app.store import StoreError
folder = BackupFolder(sys.argv[2], root=sys.argv[3])
try:
    folder.make(now=1765800000)
except StoreError as error:
    print(error.kind, error)
import os
for top, folders, files in os.walk(sys.argv[3]):
    print(sorted(files))
"""


@pytest.mark.parametrize("options, expected", [
    ("size=48k", "full The copy of notes.db could not be made: the disk is full."),
    ("ro", "readonly The backup folder {root}/tessary/backups/{name} cannot be made:"
           " Read-only file system."),
])
def test_a_full_or_read_only_disk_is_a_sentence_and_leaves_nothing(tmp_path, options, expected):
    if not shutil.which("unshare"):
        pytest.skip("no unshare(1)")
    database = notes_db(tmp_path / "notes.db", 4000)  # about 100 KB
    disk = tmp_path / "disk"
    disk.mkdir()
    root = disk / "tessary" / "backups"
    mount = 'mount -t tmpfs -o "$1" tmpfs "$2" && shift 2 && exec "$@"'
    command = ["unshare", "-m", "sh", "-c", mount, "sh", options, str(disk), sys.executable,
               "-c", FULL_DISK, str(SOURCE), str(database), str(root)]
    result = subprocess.run(command, capture_output=True, text=True, timeout=120)
    if result.returncode != 0 and "mount" in result.stderr:
        pytest.skip(f"no tmpfs here: {result.stderr.strip()}")
    assert result.returncode == 0, result.stderr
    lines = result.stdout.splitlines()
    name = backup_folder.folder_name(str(database))
    assert lines[0] == expected.format(root=disk, name=name)
    assert all(line == "[]" for line in lines[1:])


CLONES = """
import contextlib, json, os, sqlite3, subprocess, sys
sys.path.insert(0, sys.argv[1])
from tessary_app.backups.backup_folder import BackupFolder
disk = sys.argv[2]
database = os.path.join(disk, "notes.db")
with contextlib.closing(sqlite3.connect(database)) as db:
    db.execute("CREATE TABLE DocObj (docID INTEGER PRIMARY KEY, docDisplayName TEXT, docData TEXT)")
    db.executemany("INSERT INTO DocObj VALUES (?, ?, ?)",
                   [(n, f"note {n}", os.urandom(10_000).hex()) for n in range(1, 201)])
    db.commit()
folder = BackupFolder(database, root=os.path.join(disk, "backups"))

def made(copy):
    with contextlib.closing(sqlite3.connect(copy.path)) as db:
        first = db.execute("SELECT docData FROM DocObj WHERE docID = 1").fetchone()[0]
        mode = db.execute("PRAGMA journal_mode").fetchone()[0]
    used = subprocess.run(["btrfs", "filesystem", "du", "--raw", "-s", copy.path],
                          capture_output=True, text=True, check=True).stdout.split()
    print(json.dumps([copy.info.get("shared", False), copy.notes, first[:7], mode,
                      int(used[-3]) / copy.size, os.stat(copy.path).st_mode & 0o777]))

# A writer in the middle of its transaction: the copy is the last commit.
writer = sqlite3.connect(database, isolation_level=None)
writer.execute("BEGIN IMMEDIATE")
writer.execute("UPDATE DocObj SET docData = 'changed' WHERE docID = 1")
made(folder.make(now=1765800000))
writer.execute("COMMIT")
made(folder.make(now=1765800060))
# In WAL mode the file alone is not the database: copied by SQLite.
writer.execute("PRAGMA journal_mode = wal")
writer.execute("PRAGMA wal_autocheckpoint = 0")
writer.execute("UPDATE DocObj SET docData = 'in log' WHERE docID = 1")
made(folder.make(now=1765800120))
"""


def test_a_copy_shares_the_databases_blocks_where_the_file_system_can(tmp_path):
    if not (shutil.which("unshare") and shutil.which("mkfs.btrfs") and shutil.which("btrfs")):
        pytest.skip("no unshare(1) or btrfs-progs")
    image, disk = tmp_path / "btrfs.img", tmp_path / "disk"
    disk.mkdir()
    with open(image, "wb") as out:
        out.truncate(256 << 20)
    subprocess.run(["mkfs.btrfs", "-q", str(image)], check=True, capture_output=True)
    mount = 'mount -o loop "$1" "$2" && shift 2 && exec "$@"'
    result = subprocess.run(["unshare", "-m", "sh", "-c", mount, "sh", str(image), str(disk),
                             sys.executable, "-c", CLONES, str(SOURCE), str(disk)],
                            capture_output=True, text=True, timeout=120)
    if result.returncode != 0 and "mount" in result.stderr:
        pytest.skip(f"no loop-mounted Btrfs here: {result.stderr.strip()}")
    assert result.returncode == 0, result.stderr
    (shared, notes, first, mode, exclusive, rights), later, logged = [
        json.loads(line) for line in result.stdout.splitlines()]
    # A clone, checked, private, of the last commit; nearly all its blocks shared.
    assert (shared, notes, mode, rights) == (True, 200, "delete", 0o600)
    assert first != "changed" and exclusive < 0.05
    assert later[:3] == [True, 200, "changed"]
    assert logged[:3] == [False, 200, "in log"] and logged[4] > 0.95


# ------------------------------------------------------------- restoring

@pytest.mark.parametrize("journal", ["delete", "wal"])
def test_restore_replaces_the_file_after_keeping_it(folder, tmp_path, journal):
    database = tmp_path / "notes.db"
    with contextlib.closing(sqlite3.connect(database)) as db:
        db.execute(f"PRAGMA journal_mode = {journal}")
    database.chmod(0o640)
    yesterday = folder.make(now=NOW - DAY)
    watcher, _, _ = NoteStore.open(str(database))
    store, rows, _ = NoteStore.open(str(database))
    store.rename_note(rows[0].key, "renamed today")
    store.close()
    today = rows_of(database)
    before = folder.restore(yesterday, now=NOW)
    assert before.kind == "before-restore" and rows_of(before.path) == today
    assert rows_of(database) == rows_of(yesterday.path)
    assert os.stat(database).st_mode & 0o777 == 0o640
    assert sorted(p.name for p in tmp_path.iterdir()) == ["backups", "notes.db"]
    with contextlib.closing(sqlite3.connect(database)) as db:
        assert db.execute("PRAGMA journal_mode").fetchone()[0] == journal
    # An open window sees the file was replaced and opens it again.
    assert watcher.file_replaced()
    watcher.close()
    # The restore can itself be taken back.
    folder.restore(before, now=NOW + 60)
    assert rows_of(database) == today


def test_the_last_restore_is_taken_back_months_later(folder, tmp_path):
    # The copy made before it is kept as the newest of its kind; the one
    # made before taking it back must not push it out before it is used.
    folder.make(now=NOW - 41 * DAY)
    store, rows, _ = NoteStore.open(str(tmp_path / "notes.db"))
    store.rename_note(rows[0].key, "renamed")
    store.close()
    renamed = rows_of(tmp_path / "notes.db")
    first = folder.restore(folder.copies()[0], now=NOW - 40 * DAY)
    folder.restore(first, now=NOW)
    assert rows_of(tmp_path / "notes.db") == renamed


def test_a_damaged_database_with_a_crashed_writers_journal_is_replaced(folder, tmp_path):
    # SQLite cannot roll the journal back into a damaged file: the copy
    # takes the place of both.
    database = tmp_path / "notes.db"
    copy = folder.make(now=NOW - DAY)
    database.write_bytes(b"SQLite format 3\0" + os.urandom(20000))
    journal = tmp_path / "notes.db-journal"
    journal.write_bytes(bytes.fromhex("d9d505f920a163d7") + os.urandom(2000))
    assert replace_database(str(database), copy.path) == 10
    assert rows_of(database) == rows_of(copy.path) and not journal.exists()


def test_restore_waits_until_no_other_program_has_the_file(folder, tmp_path, other_process):
    database = tmp_path / "notes.db"
    copy = folder.make(now=NOW - DAY)
    before = database.read_bytes()
    other = other_process(database)
    other.run("SELECT count(*) FROM DocObj")
    with pytest.raises(StoreError) as failure:
        folder.restore(copy, now=NOW)
    assert failure.value.kind == "others"
    assert str(failure.value).startswith("notes.db is open in other programs (python")
    assert database.read_bytes() == before and len(folder.copies()) == 1


def test_a_damaged_database_is_kept_aside_as_it_is_and_replaced(folder, tmp_path):
    database = tmp_path / "notes.db"
    copy = folder.make(now=NOW - DAY)
    database.write_bytes(b"SQLite format 3\0" + os.urandom(20000))
    damaged = database.read_bytes()
    before = folder.restore(copy, now=NOW)
    assert before.aside and before.problem.startswith("the database was damaged")
    with open(before.path, "rb") as kept:
        assert kept.read() == damaged
    assert rows_of(database) == rows_of(copy.path)


def test_refonts_copies_are_listed_as_such(folder):
    os.makedirs(folder.path, mode=0o700)
    stem = "20251214-090000-before-refont"
    notes_db(os.path.join(folder.path, stem + ".db"))
    with open(os.path.join(folder.path, stem + ".json"), "w") as out:
        json.dump({"database": "x", "kind": "before-refont", "made": "2025-12-14T09:00:00Z",
                   "notes": 10, "size": 8192, "check": "ok",
                   "refont": {"fonts": ["DejaVu Sans", "11", "DejaVu Sans Mono", "10"],
                              "undone": None}, "extra": [1]}, out)
    # Unfinished (no description): not listed.
    notes_db(os.path.join(folder.path, "20251214-100000-before-refont.db"))
    (copy,) = folder.copies()
    assert copy.kind == "before-refont" and copy.refont_fonts[0] == "DejaVu Sans"


# ------------------------------------------------- clock, kills, rights

def test_a_copy_dated_in_the_future_does_not_hold_up_the_daily_copy(folder):
    # Made while the clock was ten days ahead, then set right.
    ahead = folder.make(now=NOW + 10 * DAY)
    assert folder.due(NOW)
    made = folder.make(now=NOW)
    assert made.problem == "" and {c.stem for c in folder.copies()} == {ahead.stem, made.stem}
    assert not folder.due(NOW + 3600)
    assert folder.due(NOW + DAY)


# A copy whose process is killed while it writes (the copy stops half-way).
KILLED_WHILE_COPYING = """
import os, sys
sys.path.insert(0, sys.argv[1])
from tessary_app.backups import backup_folder
from tessary_app.backups.backup_folder import BackupFolder

def killed(source, destination, *options):
    with open(destination, "wb") as out:
        out.write(open(source, "rb").read())
    os._exit(9)

backup_folder.copy_database = killed
BackupFolder(sys.argv[2], root=sys.argv[3]).make(now=1765800000)
"""


def test_a_copy_killed_while_it_is_made_is_never_taken_for_one_and_goes(folder, tmp_path):
    done = subprocess.run([sys.executable, "-c", KILLED_WHILE_COPYING, str(SOURCE),
                           folder.database_path, str(tmp_path / "backups")], timeout=60)
    assert done.returncode == 9
    left = [name for name in os.listdir(folder.path)]
    assert len(left) == 1 and not left[0].endswith(".db"), left
    assert folder.copies() == [] and folder.due(NOW)
    folder.remove_leftovers()
    assert os.listdir(folder.path) == []


def test_tessarys_folders_are_private_at_every_level(tmp_path, monkeypatch):
    data = tmp_path / "data"
    monkeypatch.setenv("XDG_DATA_HOME", str(data))
    # An earlier version left one of them open to others.
    (data / "tessary").mkdir(parents=True, mode=0o755)
    old = os.umask(0o022)
    try:
        database = notes_db(tmp_path / "notes.db")
        copy = BackupFolder(str(database)).make("daily")
    finally:
        os.umask(old)
    modes = {os.path.relpath(path, data): os.stat(path).st_mode & 0o777 for path in (
        data / "tessary", data / "tessary" / "backups", os.path.dirname(copy.path),
        copy.path, copy.path[:-3] + ".json")}
    assert set(modes.values()) == {0o700, 0o600}, modes
    assert [modes[name] for name in sorted(modes)][:3] == [0o700] * 3


@pytest.mark.parametrize("share_blocks", [False, True], ids=["copy", "clone-first"])
def test_a_copy_waiting_for_another_programs_lock_gives_up_once_the_database_closes(
        tmp_path, share_blocks):
    # The window closing waits for the copy under way, and the program
    # holding the database may wait for the window: sqlite3's backup
    # tried again for ever while the database was busy.
    from tessary_app.store.backups import copy_database

    database = notes_db(tmp_path / "notes.db")
    holder = sqlite3.connect(database, isolation_level=None)
    holder.execute("BEGIN EXCLUSIVE")
    closing, failed = threading.Event(), []

    def copy():
        try:
            copy_database(str(database), str(tmp_path / "copy.db"), share_blocks,
                          closing.is_set)
        except StoreError as error:
            failed.append(str(error))

    worker = threading.Thread(target=copy, daemon=True)
    try:
        worker.start()
        closing.set()
        worker.join(timeout=30)
        assert not worker.is_alive()
        (said,) = failed
        assert said.startswith("The copy of notes.db could not be made")
        assert not (tmp_path / "copy.db").exists()
    finally:
        holder.execute("ROLLBACK")
        holder.close()
        worker.join()
