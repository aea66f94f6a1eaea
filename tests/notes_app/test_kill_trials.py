# SPDX-License-Identifier: GPL-3.0-or-later
"""Tessary killed (SIGKILL) while the user types: at most the last second
of typing is lost, and what is not in the database yet is offered back at
the next start.

Each trial types words one at a time into a fresh copy of the sample, for
a random while, and kills Tessary right after a word.  Every word whose
last key was sent more than a second before the kill must be in the note
or in the recovery file.  The loss of a trial is the age, at the kill, of
the oldest word found in neither; the figures are printed at the end.
"""

import contextlib
import os
import random
import signal
import sqlite3
import time

from conftest import reliability, sample_database
from tessary_app.text.plain_text import note_text

TRIALS = reliability.sized(8, 40)
LONG_NOTE_TRIALS = reliability.sized(3, 10)
PROMISE_SECONDS = 1.0
# A note long enough that its recovery copy is a journal of the edits.
LONG_NOTE = "<html><body>" + "".join(
    f"<p>Paragraph {number} of the long note, <b>with</b> some words.</p>"
    for number in range(3000)) + "</body></html>"


def first_note(database):
    with contextlib.closing(sqlite3.connect(database)) as db:
        (value,), = db.execute("SELECT docData FROM DocObj WHERE docID = 1")
    return value


def long_note_database(path):
    sample_database(path)
    with contextlib.closing(sqlite3.connect(path)) as db:
        db.execute("UPDATE DocObj SET docData = ? WHERE docID = 1", (LONG_NOTE,))
        db.commit()
    return path


def test_killed_while_typing_loses_at_most_a_second(app, tmp_path):
    losses = kill_trials(app, tmp_path, TRIALS, sample_database)
    reliability.report_figure(
        f"Tessary killed while typing: {TRIALS} trials, worst loss {max(losses):.2f} s"
        f" (promise: {PROMISE_SECONDS:.0f} s), median {sorted(losses)[len(losses) // 2]:.2f} s;"
        " what was only in the recovery file was offered back")


def test_killed_while_typing_in_a_long_note_loses_at_most_a_second(app, tmp_path):
    losses = kill_trials(app, tmp_path, LONG_NOTE_TRIALS, long_note_database, journaled=True)
    reliability.report_figure(
        f"Tessary killed while typing in a note of {len(LONG_NOTE) // 1000} KB:"
        f" {LONG_NOTE_TRIALS} trials, worst loss {max(losses):.2f} s"
        f" (promise: {PROMISE_SECONDS:.0f} s)")


def kill_trials(app, tmp_path, trials, make_database, journaled=False):
    """The losses (seconds) of `trials` kills while typing into the first
    note of databases that make_database(path) makes (`journaled`: whose
    recovery copies are journals of the edits)."""
    rng = random.Random(20240613)
    losses = []
    for trial in range(trials):
        database = make_database(tmp_path / f"trial{trial}.db")
        app.start(database)
        typed = []  # (word, when its last key was sent)
        typing_ends = time.monotonic() + rng.uniform(1.0, 4.0)
        while time.monotonic() < typing_ends:
            word = f"t{trial}w{len(typed)}"
            app.type(word + " ")
            typed.append((word, time.monotonic()))
        app.process.send_signal(signal.SIGKILL)
        killed = time.monotonic()
        app.finish()
        assert reliability.integrity(database) == [("ok",)]

        copies = [html for named, html in app.recovered_notes()
                  if named == os.path.realpath(database)]
        if copies:
            files = [path for path, copy in zip(sorted(app.state_folder.glob("*.json")),
                                                app.recovery_files())
                     if copy["database"] == os.path.realpath(database)]
            assert any(path.with_suffix(".journal").exists() for path in files) == journaled
        kept = note_text(first_note(database)) + " " + " ".join(
            note_text(html) for html in copies)
        lost = [killed - when for word, when in typed if word not in kept.split()]
        losses.append(max(lost, default=0.0))
        assert losses[-1] <= PROMISE_SECONDS, (trial, lost, typed)

        # What is only in the recovery file is offered back.
        if copies:
            app.start(database)
            offered = app.quit().record["banners"]
            assert [text for text in offered if text.startswith(
                "Tessary kept the text of 1 note that could not be saved")], offered
    return losses
