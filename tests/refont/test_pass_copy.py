# SPDX-License-Identifier: GPL-3.0-or-later
"""The checked copy that a pass makes before its first change, in the
backup folder that Tessary shares (docs/backups.md): where it goes, what
its record says, --no-backup, and the copies that fail."""

import contextlib
import datetime
import hashlib
import json
import os
import re
import shutil
import sqlite3
import subprocess

import pytest

from conftest import (
    FONTS,
    LOADING,
    PAIR,
    PROMPT,
    PROP,
    TIMEOUT,
    backup_folder,
    body_of,
    child_env,
    expected_stdout,
    make_db,
    pass_copies,
    program,
    query,
    run,
    stored_rows,
)

ROWS = [(1, "One", PAIR.format(1)), (2, "Two", "<p>plain</p>")]


def test_pass_copies_the_database_before_its_first_change(tmp_path, backups):
    real = make_db(tmp_path / "notes.db", ROWS)
    link = tmp_path / "link.db"
    link.symlink_to(real)
    before = stored_rows(real)

    result = run([str(link), *FONTS])

    assert (result.status, result.stdout, result.stderr) == (
        0, expected_stdout(str(link), "One", "Two"), "")
    (copy,) = pass_copies()
    folder = backup_folder(backups, real)  # by the real path, links resolved
    stem = re.fullmatch(r"(\d{8}-\d{6})-before-refont\.db", os.path.basename(copy))
    assert os.path.dirname(copy) == str(folder) and stem
    assert stored_rows(copy) == before and body_of(real, 1) == PROP.format(1)
    record = json.loads((folder / (stem.group(0)[:-3] + ".json")).read_text())
    made = datetime.datetime.strptime(stem.group(1), "%Y%m%d-%H%M%S").strftime("%Y-%m-%dT%H:%M:%SZ")
    assert record == {
        "database": str(real), "kind": "before-refont", "made": made, "notes": 2,
        "size": os.path.getsize(copy), "check": "ok",
        "refont": {"fonts": FONTS, "undone": None},
    }
    for path, mode in [(backups.parent, 0o700), (backups, 0o700), (folder, 0o700),
                       (copy, 0o600), (folder / (stem.group(0)[:-3] + ".json"), 0o600)]:
        assert os.stat(path).st_mode & 0o777 == mode, path
    assert sorted(os.listdir(folder)) == sorted([os.path.basename(copy), stem.group(0)[:-3] + ".json"])


def test_a_long_name_is_cut_at_a_character_boundary(tmp_path, backups):
    name = "ä" * 40 + ".db"  # 83 bytes
    db = make_db(tmp_path / name, ROWS)
    assert run([str(db), *FONTS]).status == 0
    (copy,) = pass_copies()
    assert os.path.dirname(copy) == str(
        backups / ("ä" * 32 + "-" + hashlib.sha256(os.fsencode(db)).hexdigest()[:16]))


def test_copies_of_the_same_second_get_numbered_stems(tmp_path, backups):
    db = make_db(tmp_path / "notes.db", ROWS)
    folder = backup_folder(backups, db)
    folder.mkdir(parents=True)
    # Records of every second the run can fall in: its copy must take -2.
    now = datetime.datetime.now(datetime.timezone.utc)
    for second in range(-1, 30):
        when = (now + datetime.timedelta(seconds=second)).strftime("%Y%m%d-%H%M%S")
        (folder / f"{when}-before-refont.json").write_text("{}")
    assert run([str(db), *FONTS]).status == 0
    (copy,) = pass_copies()
    assert re.fullmatch(r"\d{8}-\d{6}-2-before-refont\.db", os.path.basename(copy))


def test_no_backup_makes_no_copy(tmp_path, backups):
    db = make_db(tmp_path / "notes.db", ROWS)
    result = run(["--no-backup", str(db), *FONTS])
    assert (result.status, result.stdout, result.stderr) == (
        0, expected_stdout(str(db), "One", "Two", copied=False), "")
    assert not backups.exists() and body_of(db, 1) == PROP.format(1)


def unchanged_after_the_question(db):
    return PROMPT + LOADING + str(db) + "\n"


def test_a_copy_that_cannot_be_made_stops_the_pass(tmp_path, monkeypatch):
    db = make_db(tmp_path / "notes.db", ROWS)
    before = db.read_bytes()
    blocker = tmp_path / "file"
    blocker.write_text("not a folder")
    monkeypatch.setenv("XDG_DATA_HOME", str(blocker))
    result = run([str(db), *FONTS])
    assert (result.status, result.stdout, result.stderr) == (
        1, unchanged_after_the_question(db),
        "Stopped: the copy of the database could not be made: NotADirectoryError: [Errno 20]"
        f" Not a directory: '{blocker}/tessary'; nothing was changed.\n")
    assert db.read_bytes() == before


# Mounts a tmpfs of $1 bytes on $2, then runs the rest of the command.
SMALL_DISK = 'mount -t tmpfs -o size="$1" tmpfs "$2" && shift 2 && exec "$@"'


def test_a_full_disk_stops_the_pass_and_leaves_no_partial_copy(tmp_path):
    if not shutil.which("unshare"):
        pytest.skip("no unshare(1)")
    disk = tmp_path / "disk"
    disk.mkdir()
    prefix = ["unshare", "-m", "sh", "-c", SMALL_DISK, "sh", "64k", str(disk)]
    probe = subprocess.run([*prefix, "true"], capture_output=True, timeout=TIMEOUT)
    if probe.returncode != 0:
        pytest.skip(f"no tmpfs can be mounted here: {probe.stderr.decode().strip()}")
    rows = [(n, f"N{n}", PAIR.format("x" * 2000)) for n in range(100)]  # about 300 KB
    db = make_db(tmp_path / "notes.db", rows)
    before = db.read_bytes()
    # The copy goes onto the small disk, seen only by this run; what is
    # left there is listed from within the same mount, after Refont's output.
    script = f'"$@"; status=$?; echo "left:"; find "{disk}" -type f; exit $status'
    done = subprocess.run(
        [*prefix, "sh", "-c", script, "sh", program(), str(db), *FONTS],
        input=b"Yes\n", capture_output=True, timeout=TIMEOUT,
        env=child_env(XDG_DATA_HOME=str(disk)))
    assert (done.returncode, done.stdout.decode(), done.stderr.decode()) == (
        1, unchanged_after_the_question(db) + "left:\n",
        "Stopped: the copy of the database could not be made: the disk is full"
        " (sqlite3.OperationalError: database or disk is full); nothing was changed.\n")
    assert db.read_bytes() == before


CHECK_FAILS = """
CREATE TABLE Notes (id INTEGER PRIMARY KEY, title, html);
CREATE VIEW DocObj AS SELECT id AS docID, title AS docDisplayName, html AS docData FROM Notes
  WHERE (SELECT file FROM pragma_database_list WHERE name = 'main') NOT LIKE '%before-refont%';
CREATE TRIGGER SaveNote INSTEAD OF UPDATE OF docData ON DocObj
BEGIN UPDATE Notes SET html = new.docData WHERE id = old.docID; END;
"""


def test_a_copy_that_fails_its_check_is_put_aside(tmp_path, backups):
    # A view that shows no notes in any copy: the copy's count differs.
    db = tmp_path / "notes.db"
    with contextlib.closing(sqlite3.connect(db)) as con:
        con.executescript(CHECK_FAILS)
        con.executemany("INSERT INTO Notes VALUES (?, ?, ?)", ROWS)
        con.commit()
    before = db.read_bytes()
    result = run([str(db), *FONTS])
    folder = backup_folder(backups, db)
    (aside,) = os.listdir(folder / "aside")
    assert (result.status, result.stdout) == (1, unchanged_after_the_question(db))
    assert result.stderr.endswith(
        "Stopped: the copy of the database failed its check (it holds 0 notes, the database 2);"
        f" it was put aside as '{folder}/aside/{aside}'; nothing was changed.\n")
    assert os.listdir(folder) == ["aside"] and db.read_bytes() == before
    assert query(folder / "aside" / aside, "SELECT count(*) FROM Notes") == [(2,)]


def test_the_copy_of_a_wal_database_is_one_file(tmp_path, backups):
    db = make_db(tmp_path / "notes.db", ROWS)
    with contextlib.closing(sqlite3.connect(db)) as con:
        assert con.execute("PRAGMA journal_mode = WAL").fetchone() == ("wal",)
    assert run([str(db), *FONTS]).status == 0
    assert run(["--undo", str(db)]).status == 0  # reads the copy again
    (copy,) = pass_copies()
    assert sorted(os.listdir(os.path.dirname(copy))) == [
        os.path.basename(copy), os.path.basename(copy)[:-3] + ".json"]
    assert query(copy, "PRAGMA journal_mode") == [(b"delete",)]
    assert stored_rows(db) == stored_rows(copy)
