# SPDX-License-Identifier: GPL-3.0-or-later
"""Text that cannot be saved yet, without a display: it waits, is copied to
the recovery file, and is offered back after the process is gone."""

import contextlib
import os
import sqlite3
import subprocess
import sys

import pytest

from conftest import bodies
from tessary_app import recovery
from tessary_app.save_queue import SaveQueue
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
    # The copy is private, whole and the only file: no temporary is left.
    (copy,) = state_folder.iterdir()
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
        (copy,) = state_folder.iterdir()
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
    assert list(state_folder.iterdir()) == []
    assert bodies(sample_db)["Ratatouille"] == "<p>basil</p>"


def test_left_behind_copies_are_offered_only_when_their_process_has_ended(
    opened_sample, sample_db, state_folder, tmp_path
):
    store, keys = opened_sample
    text = unsaved(store, keys["Ratatouille"], "<p>from a crash</p>")
    # A window of a process that has ended, one of a process still running,
    # an earlier opening in this very process, and one of another database.
    ended = subprocess.run([sys.executable, "-c", "import os; print(os.getpid())"],
                           capture_output=True, text=True, check=True).stdout.strip()
    running = subprocess.Popen([sys.executable, "-c", "import sys; sys.stdin.read()"],
                               stdin=subprocess.PIPE)
    try:
        for number, (pid, database) in enumerate(((ended, sample_db), (running.pid, sample_db),
                                                  (ended, tmp_path / "other.db"))):
            copy = recovery.RecoveryFile(str(database))
            copy.path = str(state_folder / f"{pid}-{number}.json")
            copy.write([text])
        recovery.RecoveryFile(str(sample_db)).write([text])
        # Another spelling of the same database finds the same copies.
        spelled = os.path.join(str(sample_db.parent), ".", sample_db.name)
        offered = recovery.left_behind(spelled)
    finally:
        running.stdin.close()
        running.wait()
    pids = sorted(os.path.basename(path).split("-")[0] for path, _ in offered)
    assert pids == sorted([ended, str(os.getpid())])
    digest = token_digest(text.base)
    for _, texts in offered:
        assert [(t.key, t.base, t.html) for t in texts] == [(text.key, digest, text.html)]
    (state_folder / f"{ended}-0.json").write_text("{ not json")
    damaged = dict(recovery.left_behind(str(sample_db)))
    assert damaged[str(state_folder / f"{ended}-0.json")] is None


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
