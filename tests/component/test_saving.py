# SPDX-License-Identifier: GPL-3.0-or-later
"""Text that cannot be saved yet, without a display: it waits, is copied to
the recovery file, and is offered back after the process is gone."""

import contextlib
import os
import pathlib
import sqlite3
import subprocess
import sys

import pytest

from conftest import SOURCE, bodies, journals
from tessary_app.session import recovery
from tessary_app.session.save_queue import SaveQueue
from tessary_app.store import NoteStore, token_digest


@pytest.fixture
def opened_sample(sample_db):
    store, rows, _ = NoteStore.open(str(sample_db))
    yield store, {row.title: row.key for row in rows}
    store.close()


def unsaved(store, key, html):
    body = store.read_body(key)
    return recovery.UnsavedText(key, body.title, body.token, html, "2024-05-01 10:00")


def test_text_waits_for_a_busy_database_with_a_recovery_copy(opened_sample, sample_db,
                                                            state_folder):
    store, keys = opened_sample
    queue = SaveQueue(store, recovery.RecoveryFile(str(sample_db)))
    queue.put(unsaved(store, keys["Ratatouille"], "<p>more garlic</p>"))
    queue.put(unsaved(store, keys["Backup script"], "<p>rsync -a</p>"))
    holder = sqlite3.connect(sample_db, isolation_level=None)
    holder.execute("BEGIN EXCLUSIVE")
    assert queue.save_all() == []
    assert queue.problem.kind == "busy"
    assert [queue.retry_delay() for _ in range(1)] == [250]
    queue.save_all()
    assert queue.retry_delay() == 500
    # The copy is private and whole, beside its lock: no temporary is left.
    (copy,) = journals(state_folder)
    assert sorted(path.name for path in state_folder.iterdir()) == [
        copy.name, copy.with_suffix(".lock").name]
    assert copy.stat().st_mode & 0o777 == 0o600
    assert state_folder.stat().st_mode & 0o777 == 0o700
    database, kept = recovery.read_texts(copy)
    assert database == str(sample_db)
    assert [(t.title, t.html) for t in kept] == [("Ratatouille", "<p>more garlic</p>"),
                                                 ("Backup script", "<p>rsync -a</p>")]
    holder.execute("ROLLBACK")
    holder.close()
    saved = queue.save_all()
    assert [outcome.kind for _, outcome in saved] == ["saved", "saved"]
    assert not queue and queue.problem is None
    assert journals(state_folder) == []
    queue.recovery_file.close()
    assert list(state_folder.iterdir()) == []
    assert bodies(sample_db)["Ratatouille"] == "<p>more garlic</p>"


def test_retries_rewrite_the_recovery_copy_only_when_the_text_changed(opened_sample, sample_db,
                                                                     state_folder):
    store, keys = opened_sample
    queue = SaveQueue(store, recovery.RecoveryFile(str(sample_db)))
    text = unsaved(store, keys["Ratatouille"], "<p>more garlic</p>")
    with contextlib.closing(sqlite3.connect(sample_db, isolation_level=None)) as holder:
        holder.execute("BEGIN EXCLUSIVE")
        queue.put(text)
        queue.save_all()
        (copy,) = journals(state_folder)
        first = copy.stat().st_ino
        # The window hands the same text over again at every attempt.
        again = recovery.UnsavedText(text.key, text.title, text.base, text.html, "later")
        queue.put(again)
        queue.save_all()
        assert copy.stat().st_ino == first
        assert [t.when for t in recovery.read_texts(copy)[1]] == [text.when]
        queue.put(recovery.UnsavedText(text.key, text.title, text.base, "<p>basil</p>", "later"))
        queue.save_all()
        assert copy.stat().st_ino != first
        assert [t.html for t in recovery.read_texts(copy)[1]] == ["<p>basil</p>"]
        holder.execute("ROLLBACK")
    queue.save_all()
    assert journals(state_folder) == []
    assert bodies(sample_db)["Ratatouille"] == "<p>basil</p>"


LIVING_WRITER = (
    "import sys; sys.path.insert(0, sys.argv[1])\n"
    "from tessary_app.session import recovery\n"
    "from tessary_app.store import NoteKey\n"
    "text = recovery.UnsavedText(NoteKey(4, b'4'), 'Ratatouille', ('text', 'x'), '<p>alive</p>')\n"
    "recovery.RecoveryFile(sys.argv[2]).write([text])\n"
    "print('written', flush=True)\n"
    "sys.stdin.read()\n"
)


def test_a_recovery_file_is_offered_by_one_window_and_never_while_its_writer_lives(
    opened_sample, sample_db, state_folder, tmp_path
):
    store, keys = opened_sample
    text = unsaved(store, keys["Ratatouille"], "<p>from a crash</p>")
    # A writer in another process that goes on living (a reused process id
    # would not fool the lock), one that has ended, a file from before
    # recovery files had locks, one of another database, and this
    # opening's own.
    living = subprocess.Popen([sys.executable, "-c", LIVING_WRITER, str(SOURCE), str(sample_db)],
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    try:
        assert living.stdout.readline() == "written\n"
        ended = recovery.RecoveryFile(str(sample_db))
        ended.write([text])
        ended.close()
        unlocked = state_folder / "1-1.json"
        unlocked.write_bytes(pathlib.Path(ended.path).read_bytes())
        other = recovery.RecoveryFile(str(tmp_path / "other.db"))
        other.write([text])
        other.close()
        recovery.RecoveryFile(str(sample_db)).write([text])
        # Another spelling of the same database finds the same files.
        spelled = os.path.join(str(sample_db.parent), ".", sample_db.name)
        offered = recovery.left_behind(spelled)
        assert sorted(claim.path for claim in offered) == sorted([ended.path, str(unlocked)])
        digest = token_digest(text.base)
        for claim in offered:
            assert [(t.key, t.base, t.html) for t in claim.texts] == [
                (text.key, digest, text.html)]
        # A second window gets nothing while the first holds them.
        assert recovery.left_behind(str(sample_db)) == []
        for claim in offered:
            claim.release()
        again = recovery.left_behind(str(sample_db))
        assert len(again) == 2
        for claim in again:
            claim.discard()
        assert recovery.left_behind(str(sample_db)) == []
    finally:
        living.kill()
        living.wait()
    # Once its writer has ended, the living writer's file is offered.
    (claim,) = recovery.left_behind(str(sample_db))
    assert [t.html for t in claim.texts] == ["<p>alive</p>"]
    claim.discard()
    (state_folder / "2-2.json").write_text("{ not json")
    # The lock file of a writer killed once everything was saved goes too.
    (state_folder / "3-3.lock").write_text("")
    (damaged,) = recovery.left_behind(str(sample_db))
    assert damaged.texts is None
    assert not (state_folder / "3-3.lock").exists()


def test_recovery_copy_that_cannot_be_written_is_reported(opened_sample, sample_db, tmp_path):
    store, keys = opened_sample
    blocked = tmp_path / "state-is-a-file"
    blocked.write_text("")
    queue = SaveQueue(store, recovery.RecoveryFile(str(sample_db), folder=str(blocked)))
    queue.put(unsaved(store, keys["Ratatouille"], "<p>x</p>"))
    with contextlib.closing(sqlite3.connect(sample_db, isolation_level=None)) as holder:
        holder.execute("BEGIN EXCLUSIVE")
        queue.save_all()
        holder.execute("ROLLBACK")
    assert queue and isinstance(queue.recovery_problem, OSError)


def test_state_folder_follows_the_environment(monkeypatch, tmp_path):
    monkeypatch.setenv("XDG_STATE_HOME", str(tmp_path))
    assert recovery.state_folder() == str(tmp_path / "tessary")
    for value in ("", "relative/path"):
        monkeypatch.setenv("XDG_STATE_HOME", value)
        monkeypatch.setenv("HOME", str(tmp_path))
        assert recovery.state_folder() == str(tmp_path / ".local/state/tessary")


@pytest.mark.parametrize("trigger", [
    "AFTER UPDATE ON DocObj BEGIN DELETE FROM DocObj WHERE rowid = new.rowid; END",
    "BEFORE UPDATE ON DocObj BEGIN SELECT RAISE(IGNORE); END",
    "AFTER UPDATE ON DocObj BEGIN UPDATE DocObj SET docData = '' WHERE rowid = new.rowid; END",
], ids=["deletes the row", "ignores the update", "changes the body"])
def test_a_save_that_the_database_does_not_keep_waits_in_the_recovery_file(
        opened_sample, sample_db, state_folder, trigger):
    store, keys = opened_sample
    with contextlib.closing(sqlite3.connect(sample_db)) as other:
        other.execute(f"CREATE TRIGGER undoes {trigger}")
        other.commit()
    before = bodies(sample_db)
    queue = SaveQueue(store, recovery.RecoveryFile(str(sample_db)))
    queue.put(unsaved(store, keys["Ratatouille"], "<p>more garlic</p>"))
    assert queue.save_all() == []
    assert "did not keep the text" in str(queue.problem)
    assert bodies(sample_db) == before
    (copy,) = journals(state_folder)
    _, kept = recovery.read_texts(copy)
    assert [text.html for text in kept] == ["<p>more garlic</p>"]
