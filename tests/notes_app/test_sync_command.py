# SPDX-License-Identifier: GPL-3.0-or-later
"""The built Tessary's sync run: Tessary --Sync=FOLDER DATABASE
[--AllowTrash], without a window or a display; the run's sentence on
standard output with status 0, or one sentence on standard error with
status 1."""

import contextlib
import sqlite3

import pytest

from conftest import reliability, sample_database

NO_DISPLAY = {"DISPLAY": "", "WAYLAND_DISPLAY": ""}


@pytest.fixture
def syncer(tessary):
    program = reliability.install_real_component(tessary)

    def run(*args, env=None):
        result = tessary.run(list(args), program=program, env={**NO_DISPLAY, **(env or {})})
        assert "Traceback" not in result.stderr and "Quit OK" not in result.stdout, result
        return result
    return run


def titles(path):
    with contextlib.closing(sqlite3.connect(path)) as db:
        return sorted(t for (t,) in db.execute("SELECT docDisplayName FROM DocObj"))


def test_two_databases_meet_through_a_folder(syncer, tmp_path):
    first = sample_database(tmp_path / "first.db")
    second = tmp_path / "second.db"
    with contextlib.closing(sqlite3.connect(second)) as db:
        db.execute("CREATE TABLE DocObj (docID INTEGER PRIMARY KEY, docDisplayName TEXT,"
                   " docData TEXT)")
    folder = tmp_path / "shared"
    folder.mkdir()
    result = syncer(f"--Sync={folder}", str(first))
    assert (result.returncode, result.stdout) == (
        0, f"Synced with {folder}: sent 8 changes, received 0 (0 merged, 0 conflicts).\n")
    result = syncer(f"--Sync={folder}", str(second), "--AllowTrash")
    assert (result.returncode, result.stdout) == (
        0, f"Synced with {folder}: sent 0 changes, received 8 (0 merged, 0 conflicts).\n")
    assert titles(second) == titles(first)


@pytest.mark.parametrize("folder_text, database, env, sentence", [
    ("{tmp}/nowhere", "notes.db", {}, "There is no folder"),
    ("{tmp}/shared", "missing.db", {}, "There is no notes database"),
    ("{tmp}/shared", None, {}, "Name the database to sync."),
    ("{tmp}/encrypted", "notes.db", {}, "is encrypted"),
    ("{tmp}/encrypted", "notes.db", {"TESSARY_SYNC_PASSPHRASE": "wrong"}, "passphrase"),
    ("https://example.invalid/dav/", "notes.db", {}, ""),
])
def test_a_sync_that_cannot_be_done_says_why_and_ends_with_1(syncer, tmp_path, folder_text,
                                                              database, env, sentence):
    sample_database(tmp_path / "notes.db")
    (tmp_path / "shared").mkdir()
    (tmp_path / "encrypted").mkdir()
    other = sample_database(tmp_path / "other.db")
    assert syncer(f"--Sync={tmp_path}/encrypted", str(other),
                  env={"TESSARY_SYNC_PASSPHRASE": "right"}).returncode == 0
    before = (tmp_path / "notes.db").read_bytes()
    args = [f"--Sync={folder_text.format(tmp=tmp_path)}"]
    if database:
        args.append(str(tmp_path / database))
    result = syncer(*args, env=env)
    assert (result.returncode, result.stdout) == (1, ""), result
    assert result.stderr.startswith("Tessary: ") and result.stderr.count("\n") == 1
    assert sentence in result.stderr
    assert (tmp_path / "notes.db").read_bytes() == before
