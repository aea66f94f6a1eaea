"""Refont on a database it may read but not change: a read-only file, or a
writable file in a folder where the rollback journal cannot be made.  The
run fails clearly with status 1 and the file stays as it was.

File modes do not bind the superuser: as root, Refont runs as nobody."""

import pytest

from conftest import FONTS, make_corpus, run_refont, sha256, updating_lines


@pytest.mark.parametrize(
    "file_mode, folder_mode",
    [(0o444, 0o755), (0o666, 0o555), (0o444, 0o555)],
    ids=["read-only file", "read-only folder", "both read-only"],
)
def test_unwritable_database_fails_and_changes_nothing(unprivileged, file_mode, folder_mode):
    folder = unprivileged.folder / "notes"
    folder.mkdir()
    unprivileged.give(folder)
    db = unprivileged.give(make_corpus(folder / "notes.db", 20, seed=5))
    db.chmod(file_mode)
    folder.chmod(folder_mode)
    before = sha256(db)

    result = run_refont([str(db), *FONTS], program=unprivileged.refont,
                        prefix=unprivileged.prefix)

    assert result.status == 1, result
    # The first update is refused, in the database's words.
    assert updating_lines(result.stdout) == 1, result
    assert result.stderr.splitlines()[-1] == (
        "sqlite3.OperationalError: attempt to write a readonly database"
    ), result
    assert sha256(db) == before
    assert sorted(p.name for p in folder.iterdir()) == ["notes.db"]
