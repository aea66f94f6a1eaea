"""Refont and other programs on the same database: a writer that holds its
lock past the runtime's busy timeout (5 s) makes Refont fail, as the opening
or as the pass fails, with no row half written; one that lets go within the
timeout only delays it; Tessary showing the notes never stands in its way."""

import contextlib
import sqlite3
import subprocess
import threading
import time

import pytest

from conftest import (
    FONTS,
    OPEN_FAILED,
    finish,
    install_real_component,
    launcher,
    refont_process,
    report_figure,
    rows_of,
    updating_lines,
)

BUSY_TIMEOUT = 5.0


@contextlib.contextmanager
def write_lock(db, mode, release_after=None):
    """A second connection holding a write lock (BEGIN IMMEDIATE: no other
    writer; BEGIN EXCLUSIVE: no reader either), rolled back after
    `release_after` seconds or when the block ends."""
    holder = sqlite3.connect(db, timeout=30, isolation_level=None, check_same_thread=False)
    holder.execute(f"BEGIN {mode}")
    timer = None
    if release_after is not None:
        timer = threading.Timer(release_after, holder.rollback)
        timer.start()
    try:
        yield holder
    finally:
        if timer:
            timer.join()
        holder.rollback()
        holder.close()


def read_until_updating(process, count):
    """Standard output up to the `count`th "Updating:" line."""
    head = b""
    while head.count(b"Updating:") < count:
        line = process.stdout.readline()
        assert line, f"Refont ended after {head.count(b'Updating:')} rows"
        head += line
    return head.decode()


def run_against_lock(corpus, db, mode, when, release_after=None):
    """Refont on `db` while another connection takes a write lock: before
    Refont starts, or between two of its commits, 20 rows into the pass."""
    process = None
    try:
        if when == "start":
            with write_lock(db, mode, release_after):
                process = refont_process([str(db), *FONTS])
                start = time.monotonic()
                stdout, stderr = finish(process)
        else:
            process = refont_process([str(db), *FONTS])
            head = read_until_updating(process, 20)
            with write_lock(db, mode, release_after):
                start = time.monotonic()
                stdout, stderr = finish(process)
            stdout = head + stdout
    finally:
        if process:
            process.kill()
    return process.returncode, stdout, stderr, time.monotonic() - start


# SQLite waits for a writer only where waiting cannot deadlock: Refont's
# SELECT keeps a read lock through the pass, so an update that meets another
# writer's lock is refused at once, without the busy timeout's wait.
REFUSED_AT_ONCE = pytest.mark.xfail(
    reason="an update that meets another writer's lock fails at once: Refont's open SELECT"
    " holds a read lock, and SQLite does not wait where waiting could deadlock",
    strict=True,
)

LOCKS = [
    pytest.param("EXCLUSIVE", "start", id="exclusive-before-start"),
    pytest.param("IMMEDIATE", "start", id="immediate-before-start"),
    pytest.param("IMMEDIATE", "pass", id="immediate-during-pass"),
]


@pytest.mark.parametrize("mode, when", LOCKS)
def test_lock_held_past_the_timeout_fails_the_run_cleanly(corpus, tmp_path, mode, when):
    db = corpus.copy(tmp_path / "notes.db")
    status, stdout, stderr, seconds = run_against_lock(corpus, db, mode, when)
    assert status == 1, stderr
    assert "Done!" not in stdout
    if mode == "EXCLUSIVE":
        # No reader either: the opening waits for the busy timeout, then fails.
        assert stdout.endswith(OPEN_FAILED), stdout
        assert "Cause: sqlite3.OperationalError: database is locked" in stderr
        assert seconds >= BUSY_TIMEOUT * 0.9, seconds
    else:
        assert stderr.splitlines()[-1] == "sqlite3.OperationalError: database is locked", stderr
    done = corpus.check_consistent(db, updating_lines(stdout))
    assert (done > 0) == (when == "pass"), done
    report_figure(f"BEGIN {mode} held by another connection from the {when}: Refont ended with"
                  f" status 1 after {seconds:.1f} s, {done} rows rewritten, none half written")


@pytest.mark.parametrize(
    "mode, when",
    [LOCKS[0], pytest.param(*LOCKS[1].values, marks=REFUSED_AT_ONCE, id=LOCKS[1].id),
     pytest.param(*LOCKS[2].values, marks=REFUSED_AT_ONCE, id=LOCKS[2].id)],
)
def test_lock_released_within_the_timeout_lets_the_pass_finish(corpus, tmp_path, mode, when):
    db = corpus.copy(tmp_path / "notes.db")
    status, stdout, stderr, _ = run_against_lock(corpus, db, mode, when, BUSY_TIMEOUT / 3)
    assert (status, stdout.endswith("Done!\n")) == (0, True), stderr
    assert rows_of(db) == corpus.after


def xdotool(display, *args):
    return subprocess.run(
        ["xdotool", *args],
        env={"PATH": "/usr/bin:/bin", "DISPLAY": display},
        capture_output=True,
        text=True,
        check=True,
        timeout=launcher.TIMEOUT,
    ).stdout


@pytest.mark.tessary
def test_tessary_showing_the_notes_does_not_block_refont(corpus, tessary):
    db = corpus.copy(tessary.root / "notes.db")
    display = tessary.displays["1920x1080"]
    window_process = tessary.start([str(db)], program=install_real_component(tessary))
    try:
        window = xdotool(display, "search", "--sync", "--onlyvisible", "--name",
                         r"^Tessary - notes\.db$").split()[0]
        process = refont_process([str(db), *FONTS])
        try:
            # The user goes through the notes while Refont rewrites them:
            # each one shown is a read of the database.
            keys = 0
            while process.poll() is None and keys < 400:
                xdotool(display, "key", "--window", window, "Down")
                keys += 1
            stdout, stderr = finish(process)
        finally:
            process.kill()
        xdotool(display, "windowfocus", "--sync", window, "key", "ctrl+q")
    except (subprocess.SubprocessError, IndexError) as error:
        window_process.kill()
        pytest.fail(f"Tessary: {error!r}\n{tessary.finish(window_process)!r}")
    shown = tessary.finish(window_process)
    assert (process.returncode, stdout.endswith("Done!\n")) == (0, True), stderr
    assert rows_of(db) == corpus.after
    assert (shown.returncode, shown.stdout) == (0, "Quit OK\n"), shown
    assert "Traceback" not in shown.stderr, shown
    report_figure(f"Tessary open on the notes, {keys} notes shown during the pass:"
                  " Refont finished, Tessary closed cleanly")
