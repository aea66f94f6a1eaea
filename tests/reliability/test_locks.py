# SPDX-License-Identifier: GPL-3.0-or-later
"""Refont and other programs on the same database.  Refont takes a write
lock for one document at a time and holds nothing in between; every few
seconds it lets go for longer than a waiting writer's retry interval.  A
writer that holds its lock past the busy timeout (5 s) makes Refont stop
cleanly, at the opening or in the pass, with no row half written; one that
lets go within it only delays Refont; an editor saving notes during the
pass gets every save in; Tessary open on the notes never stands in its
way."""

import contextlib
import pathlib
import random
import signal
import sqlite3
import subprocess
import sys
import threading
import time

import pytest

from conftest import (
    COMPONENT_PACKAGE,
    FONTS,
    LONG_TIMEOUT,
    OPEN_FAILED,
    finish,
    install_real_component,
    launcher,
    refont,
    refont_process,
    report_figure,
    rows_of,
    updating_lines,
)

BUSY_TIMEOUT = 5.0
BUSY = "the database is locked: another program kept it busy for more than 5 seconds"

# Each update takes a few milliseconds of the database's own work, so that
# the pass lasts well past its first breaks (every second) on any machine:
# another writer can take the lock only there.  The log is a table of its own: the
# notes stay as the corpus has them.
SLOW_UPDATES = refont.slow_write_log(20_000)


def slow_copy(corpus, path):
    corpus.copy(path)
    with contextlib.closing(sqlite3.connect(path)) as db:
        db.executescript(SLOW_UPDATES)
    return path


def copy_for(corpus, path, when):
    """A pass that another writer joins must last past its first break."""
    return slow_copy(corpus, path) if when == "pass" else corpus.copy(path)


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


def said(stderr):
    """Standard error without the lines about the corpus's rows that are no
    text, which every full pass writes."""
    return "".join(line for line in stderr.splitlines(keepends=True)
                   if not line.startswith("Left as it was: "))


def wait_until_sleeping(process):
    """Returns once `process` sleeps in the kernel (SQLite's busy handler
    waits between its tries so); fails if it ends first."""
    wchan = pathlib.Path(f"/proc/{process.pid}/wchan")
    deadline = time.monotonic() + refont.TIMEOUT
    while "nanosleep" not in wchan.read_text():
        assert process.poll() is None, "Refont ended before it waited for the lock"
        assert time.monotonic() < deadline, "Refont never waited for the lock"
        time.sleep(0.01)


def read_until_updating(process, count):
    """Standard output up to the `count`th "Updating:" line."""
    head = b""
    while head.count(b"Updating:") < count:
        line = process.stdout.readline()
        assert line, f"Refont ended after {head.count(b'Updating:')} rows"
        head += line
    return head.decode()


def run_against_lock(db, mode, when, release_after=None):
    """Refont on `db` while another connection takes a write lock: before
    Refont starts, or 20 rows into the pass (waiting for Refont to let go).
    A pass of slow updates takes long in a sanitizer build on a busy
    machine: it gets the long timeout."""
    process = None
    try:
        if when == "start":
            with write_lock(db, mode, release_after):
                process = refont_process([str(db), *FONTS])
                start = time.monotonic()
                stdout, stderr = finish(process, LONG_TIMEOUT)
        else:
            process = refont_process([str(db), *FONTS])
            head = read_until_updating(process, 20)
            with write_lock(db, mode, release_after):
                start = time.monotonic()
                stdout, stderr = finish(process, LONG_TIMEOUT)
            stdout = head + stdout
    finally:
        if process:
            process.kill()
    return process.returncode, stdout, stderr, time.monotonic() - start


LOCKS = [
    pytest.param("EXCLUSIVE", "start", id="exclusive-before-start"),
    pytest.param("IMMEDIATE", "start", id="immediate-before-start"),
    pytest.param("IMMEDIATE", "pass", id="immediate-during-pass"),
]


@pytest.mark.parametrize("mode, when", LOCKS)
def test_lock_held_past_the_timeout_stops_the_run_cleanly(corpus, tmp_path, mode, when):
    db = copy_for(corpus, tmp_path / "notes.db", when)
    status, stdout, stderr, seconds = run_against_lock(db, mode, when)
    assert status == 1, stderr
    assert "Done!" not in stdout
    printed = updating_lines(stdout)
    done = corpus.check_consistent(db, printed)
    if when == "start":
        # Said at the opening, after the wait, before any document.
        assert stdout.endswith(OPEN_FAILED) and printed == 0, stdout
        assert stderr == f"Cause: {BUSY} (sqlite3.OperationalError: database is locked)\n"
        assert seconds >= BUSY_TIMEOUT * 0.9, seconds
    else:
        assert done > 0
        # What the sentence counts was committed.
        assert said(stderr) == (
            f"Stopped: {BUSY} (sqlite3.OperationalError: database is locked);"
            f" {done:,} of {len(corpus.before):,} documents were rewritten;"
            f" run Refont again to finish, or Refont --undo {db} to take them back.\n"
        )
    report_figure(f"BEGIN {mode} held by another connection from the {when}: Refont ended with"
                  f" status 1 after {seconds:.1f} s, {done} rows rewritten, none half written")


@pytest.mark.parametrize("mode, when", LOCKS)
def test_lock_released_within_the_timeout_lets_the_pass_finish(corpus, tmp_path, mode, when):
    db = copy_for(corpus, tmp_path / "notes.db", when)
    status, stdout, stderr, _ = run_against_lock(db, mode, when, BUSY_TIMEOUT / 3)
    assert (status, refont.finished(stdout), said(stderr)) == (0, True, "")
    assert rows_of(db) == corpus.after


@pytest.mark.parametrize("when", ["start", "pass"])
def test_ctrl_c_while_waiting_for_a_lock_is_said_in_a_sentence(corpus, tmp_path, when):
    # SQLite waits out its busy timeout before the runtime sees the
    # interrupt: it must still be the interrupt that Refont reports.
    db = copy_for(corpus, tmp_path / "notes.db", when)
    process = refont_process([str(db), *FONTS]) if when == "pass" else None
    try:
        head = read_until_updating(process, 20) if process else ""
        with write_lock(db, "IMMEDIATE"):
            if process is None:
                process = refont_process([str(db), *FONTS])
                while "Loading/setting" not in head:  # then Refont waits for the lock
                    line = process.stdout.readline().decode()
                    assert line, "Refont ended before it opened the database"
                    head += line
            wait_until_sleeping(process)  # in SQLite's busy wait, the lock refused
            process.send_signal(signal.SIGINT)
            stdout, stderr = finish(process)
    finally:
        if process:
            process.kill()
    stdout = head + stdout
    printed = updating_lines(stdout)
    done = corpus.check_consistent(db, printed)
    assert process.returncode == 1
    if when == "start":
        assert (stdout.endswith(OPEN_FAILED), done) == (True, 0), stdout
        assert stderr == "Cause: interrupted (Ctrl+C)\n"
    else:
        assert said(stderr) == (
            f"Interrupted: {done:,} of {len(corpus.before):,} documents were rewritten;"
            f" run Refont again to finish, or Refont --undo {db} to take them back.\n"
        )


# An editor in another process: saves of a few notes, each in its own short
# transaction with the runtime's default busy timeout, one after the other.
# Prints "saved ID N T" for each save that committed (T: time.monotonic()),
# "failed ID N ERROR" for each that did not.
EDITOR = """
import sqlite3, sys, time
db, saves = sys.argv[1], [tuple(map(int, s.split(":"))) for s in sys.argv[2:]]
con = sqlite3.connect(db, isolation_level=None)
for doc_id, n in saves:
    body = '<p style="font-family:Writer; font-size:9pt;">edit %d</p>' % n
    try:
        con.execute("BEGIN IMMEDIATE")
        con.execute("UPDATE DocObj SET docData = ? WHERE docID = ?", (body, doc_id))
        con.execute("COMMIT")
        print("saved", doc_id, n, time.monotonic(), flush=True)
    except sqlite3.Error as error:
        print("failed", doc_id, n, error, flush=True)
        if con.in_transaction:
            con.execute("ROLLBACK")
    time.sleep(0.05)
"""


def edited(n):
    return f'<p style="font-family:Writer; font-size:9pt;">edit {n}</p>'.encode()


def rewritten(n):
    return f"<p style=\"font-family:'Arial'; font-size:11pt;\">edit {n}</p>".encode()


def test_editor_saving_during_the_pass_gets_every_save_in(corpus, tmp_path):
    db = slow_copy(corpus, tmp_path / "notes.db")
    rng = random.Random(9)
    rows = len(corpus.before)
    # Notes near the front of the pass (soon done), further on, and some of
    # them more than once.
    ids = [rng.choice([rng.randint(1, 40), rng.randint(41, rows)]) for _ in range(6)]
    ids += ids[:2]
    saves = [f"{doc_id}:{n}" for n, doc_id in enumerate(ids)]
    process = refont_process([str(db), *FONTS])
    editor = None
    try:
        head = read_until_updating(process, 5)
        editor = subprocess.Popen([sys.executable, "-c", EDITOR, str(db), *saves],
                                  stdout=subprocess.PIPE, text=True)
        stdout, stderr = finish(process, LONG_TIMEOUT)  # a whole pass of slow updates
        refont_ended = time.monotonic()
        log, _ = editor.communicate(timeout=120)
    finally:
        process.kill()
        if editor:
            editor.kill()
    assert (process.returncode, refont.finished(head + stdout), said(stderr)) == (0, True, "")
    lines = [line.split() for line in log.splitlines()]
    assert [line for line in lines if line[0] != "saved"] == [], log
    assert len(lines) == len(saves)
    during = sum(float(t) < refont_ended for *_, t in lines)
    assert during > 0, "no save came while Refont ran"
    # The last save of each note is what it ends with, or Refont's rewrite
    # of it when Refont came to the note after that save.
    last = {int(doc_id): int(n) for _, doc_id, n, _ in lines}
    by_id = {row[1]: row for row in rows_of(db)}
    for before, after in zip(corpus.before, corpus.after):
        doc_id, now = before[1], by_id[before[1]]
        if doc_id in last:
            assert now[4] in (edited(last[doc_id]), rewritten(last[doc_id])), doc_id
        else:
            assert now == after, doc_id
    report_figure(f"an editor saving {len(saves)} times ({during} while Refont ran, notes done and"
                  " still ahead): every save committed, Refont finished, no save lost")


# Tessary's store in another process, saving the last note as the window
# does: it asks every 0.1 s whether another program holds the database (its
# lock watch), and saves once none does, trying again where it was too
# late.  Prints "saved KIND SECONDS" (SECONDS: from the first try to the
# save), or "failed ERROR".
TESSARY_SAVE = """
import sys, time
sys.path.insert(0, sys.argv[1])
from tessary_app.store import NoteStore, StoreError
store, rows, _ = NoteStore.open(sys.argv[2])
key = rows[-1].key
base = store.read_body(key)
asked = time.monotonic()
while True:
    if not store.in_use_by_others():
        try:
            outcome = store.save_body(key, base.token, "<p>saved during the pass</p>", base.title)
        except StoreError as error:
            if not error.transient and error.kind != "others":
                print("failed", error, flush=True)
                break
        else:
            print("saved", outcome.kind, time.monotonic() - asked, flush=True)
            break
    time.sleep(0.1)
"""


def test_tessary_saves_during_the_pass(corpus, tmp_path):
    db = slow_copy(corpus, tmp_path / "notes.db")
    process = refont_process([str(db), *FONTS])
    try:
        head = read_until_updating(process, 5)
        saver = subprocess.run([sys.executable, "-c", TESSARY_SAVE, str(COMPONENT_PACKAGE.parent),
                                str(db)], capture_output=True, text=True, timeout=LONG_TIMEOUT)
        # The save went in while Refont still ran: it was not kept waiting for
        # the pass to end.
        refont_running = process.poll() is None
        stdout, stderr = finish(process, LONG_TIMEOUT)
    finally:
        process.kill()
    said_by_saver = saver.stdout.split()
    assert said_by_saver[:2] == ["saved", "saved"], saver.stdout + saver.stderr
    assert refont_running, "the save waited for the end of the pass"
    assert (process.returncode, refont.finished(head + stdout), said(stderr)) == (0, True, "")
    # Refont came to the note after the save, and left the saved text alone.
    assert rows_of(db)[-1][4] == b"<p>saved during the pass</p>"
    report_figure(f"Tessary's store saving during a pass: in after {float(said_by_saver[2]):.2f} s"
                  " (asking every 0.1 s whether another program holds the database)")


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
def test_tessary_open_on_the_notes_does_not_block_refont(corpus, tessary):
    db = corpus.copy(tessary.root / "notes.db")
    display = tessary.displays["1920x1080"]
    window_process = tessary.start([str(db)], program=install_real_component(tessary))
    try:
        window = xdotool(display, "search", "--sync", "--onlyvisible", "--name",
                         r"^Tessary - notes\.db").split()[0]
        process = refont_process([str(db), *FONTS])
        try:
            stdout, stderr = finish(process)
        finally:
            process.kill()
        xdotool(display, "windowfocus", "--sync", window, "key", "ctrl+q")
    except (subprocess.SubprocessError, IndexError) as error:
        window_process.kill()
        pytest.fail(f"Tessary: {error!r}\n{tessary.finish(window_process)!r}")
    shown = tessary.finish(window_process)
    assert (process.returncode, refont.finished(stdout)) == (0, True), stderr
    assert rows_of(db) == corpus.after
    assert (shown.returncode, shown.stdout) == (0, "Quit OK\n"), shown
    assert "Traceback" not in shown.stderr, shown
    report_figure("Tessary open on the notes during the pass: Refont finished,"
                  " Tessary closed with Quit OK")
