# SPDX-License-Identifier: GPL-3.0-or-later
"""Refont on a database it may read but not change: a read-only file, a
writable file in a folder where the rollback journal cannot be made, a
read-only disk; and a file it may not even read.  The run fails clearly
with status 1 before any document is visited, and the file stays as it was.

File modes do not bind the superuser: as root, Refont runs as nobody, and
the read-only disk is a read-only bind mount in a mount namespace of its
own (skipped where none can be made)."""

import shutil
import subprocess

import pytest

from conftest import FONTS, OPEN_FAILED, make_corpus, refont, run_refont, sha256

READ_ONLY = (
    "Cause: the database cannot be written: the file, its folder or its disk is read-only"
    " (sqlite3.OperationalError: attempt to write a readonly database)\n"
)


def after_the_reply(db):
    return refont.PROMPT + refont.LOADING + str(db) + "\n" + OPEN_FAILED


@pytest.mark.parametrize(
    "file_mode, folder_mode",
    [(0o444, 0o755), (0o666, 0o555), (0o444, 0o555)],
    ids=["read-only file", "read-only folder", "both read-only"],
)
def test_unwritable_database_is_an_opening_error(unprivileged, file_mode, folder_mode):
    folder = unprivileged.folder / "notes"
    folder.mkdir()
    unprivileged.give(folder)
    db = unprivileged.give(make_corpus(folder / "notes.db", 20, seed=5))
    db.chmod(file_mode)
    folder.chmod(folder_mode)
    before = sha256(db)

    result = run_refont([str(db), *FONTS], program=unprivileged.refont,
                        prefix=unprivileged.prefix)

    # Found at the opening, in the database's words: no document visited.
    assert (result.status, result.stdout, result.stderr) == (1, after_the_reply(db), READ_ONLY)
    assert sha256(db) == before
    assert sorted(p.name for p in folder.iterdir()) == ["notes.db"]


def test_unreadable_database_is_refused_before_the_question(unprivileged):
    db = unprivileged.give(make_corpus(unprivileged.folder / "notes.db", 20, seed=5))
    db.chmod(0o200)
    before = sha256(db)
    result = run_refont([str(db), *FONTS], program=unprivileged.refont,
                        prefix=unprivileged.prefix)
    assert (result.status, result.stdout) == (1, OPEN_FAILED)
    assert result.stderr == f"Cause: PermissionError: [Errno 13] Permission denied: {str(db)!r}\n"
    assert sha256(db) == before


# Mounts the folder $1 read-only on $2, then runs the rest of the command.
READ_ONLY_MOUNT = 'mount --bind "$1" "$2" && mount -o remount,bind,ro "$2" && shift 2 && exec "$@"'


def test_database_on_a_read_only_disk_is_an_opening_error(tmp_path):
    if not shutil.which("unshare"):
        pytest.skip("no unshare(1)")
    source, mounted = tmp_path / "disk", tmp_path / "mounted"
    source.mkdir()
    mounted.mkdir()
    prefix = ["unshare", "-m", "sh", "-c", READ_ONLY_MOUNT, "sh", str(source), str(mounted)]
    probe = subprocess.run([*prefix, "true"], capture_output=True, timeout=refont.TIMEOUT)
    if probe.returncode != 0:
        pytest.skip(f"no read-only bind mount here: {probe.stderr.decode().strip()}")
    make_corpus(source / "notes.db", 20, seed=5)
    before = sha256(source / "notes.db")
    db = mounted / "notes.db"

    result = run_refont([str(db), *FONTS], prefix=prefix)

    assert (result.status, result.stdout, result.stderr) == (1, after_the_reply(db), READ_ONLY)
    assert sha256(source / "notes.db") == before
    assert sorted(p.name for p in source.iterdir()) == ["notes.db"]
