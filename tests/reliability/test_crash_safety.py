# SPDX-License-Identifier: GPL-3.0-or-later
"""Refont ended at random moments of its pass over 2,000 notes, by SIGKILL
and by Ctrl+C: the database stays sound, each row holds its old body or
exactly its new one, Ctrl+C is said in one sentence that counts the
documents done, and a second run finishes the job."""

import random
import re
import shutil
import signal
import time

import pytest

from conftest import (
    FONTS,
    OPEN_FAILED,
    refont,
    SANITIZED,
    finish,
    refont_process,
    report_figure,
    rows_of,
    run_refont,
    sized,
    updating_lines,
)

# A sanitizer build runs each pass several times slower; two trials of each
# signal still take it through every part of the pass.
TRIALS = 2 if SANITIZED else sized(5, 30)
OUTCOMES = {}


def test_a_second_pass_changes_nothing(corpus, tmp_path):
    # The rules are idempotent on the corpus: the oracle below relies on it.
    db = shutil.copyfile(corpus.template, tmp_path / "notes.db")
    for _ in range(2):
        result = run_refont([str(db), *FONTS])
        assert result.status == 0, result
    assert rows_of(db) == corpus.after


def interrupt_at_random(db, sig, rng, rows):
    """Starts Refont, waits for a random number of its "Updating:" lines and
    a random delay more, sends `sig`; returns the run's status and output."""
    wait_for = rng.randrange(rows + 1)
    delay = rng.uniform(0, 0.004)
    process = refont_process([str(db), *FONTS])
    head = b""
    try:
        while head.count(b"Updating:") < wait_for:
            line = process.stdout.readline()
            if not line:
                break
            head += line
        time.sleep(delay)
        process.send_signal(sig)
    except BaseException:
        process.kill()
        raise
    rest, stderr = finish(process)
    stdout = head.decode("utf-8", "surrogateescape") + rest
    return process.returncode, updating_lines(stdout), stdout, stderr


INTERRUPTED = re.compile(
    r"Interrupted: ([0-9,]+) of 2,000 documents (?:was|were) rewritten;"
    r" run Refont again to finish, or Refont --undo \S+ to take them back\.\n"
)


def classify(sig, status, stdout, stderr, printed):
    """How the run ended; fails on any ending a sound run cannot have."""
    if status == 0 and refont.finished(stdout):
        return "finished before the signal"
    if sig == signal.SIGKILL:
        assert status == -signal.SIGKILL, (status, stderr)
        return "killed"
    # Ctrl+C (or termination) before the runtime took it over ends the
    # process at once, before anything is printed; and after the pass, once
    # it has let go.
    if status == -sig:
        assert stdout == "" or refont.finished(stdout), stdout[-200:]
        return "interrupted at start-up or exit"
    assert status == 1, (status, stderr)
    if stdout.endswith(OPEN_FAILED):
        assert stderr == "Cause: interrupted (Ctrl+C)\n", stderr
        return "interrupted while opening"
    if stdout == refont.PROMPT:
        assert stderr == "Interrupted: nothing was changed.\n", stderr
        return "interrupted at the question"
    if refont.LOADING in stdout and "Updating:" not in stdout:
        assert stderr == "Interrupted: nothing was changed.\n", stderr
        return "interrupted while copying"
    *left, last = stderr.splitlines(keepends=True)
    assert all(line.startswith("Left as it was: ") for line in left), stderr
    said = INTERRUPTED.fullmatch(last)
    assert said, stderr
    return "interrupted in the pass"


def counted_in(stderr):
    """The number of documents that the interrupt's sentence says were rewritten."""
    return int(INTERRUPTED.search(stderr).group(1).replace(",", ""))


@pytest.mark.parametrize("sig", [signal.SIGKILL, signal.SIGINT, signal.SIGTERM],
                         ids=["SIGKILL", "SIGINT", "SIGTERM"])
@pytest.mark.parametrize("trial", range(TRIALS))
def test_ended_at_a_random_moment(corpus, tmp_path, sig, trial):
    rng = random.Random(f"{sig.name} {trial}")
    db = corpus.copy(tmp_path / "notes.db")
    rows = len(corpus.before)
    status, printed, stdout, stderr = interrupt_at_random(db, sig, rng, rows)
    outcome = classify(sig, status, stdout, stderr, printed)

    # The state as the next program to open the file sees it (a journal
    # left behind is rolled back by that opening): checked on a copy, so
    # that the second run below meets the files exactly as they were left.
    check = tmp_path / "check"
    check.mkdir()
    for left in tmp_path.glob("notes.db*"):
        shutil.copyfile(left, check / left.name)
    done = corpus.check_consistent(check / "notes.db", printed)
    if outcome == "interrupted in the pass":
        # What the sentence counts is what was committed.
        assert counted_in(stderr) == done, stderr
    OUTCOMES.setdefault(sig.name, []).append((outcome, done))

    result = run_refont([str(db), *FONTS])
    assert (result.status, refont.finished(result.stdout)) == (0, True), result
    assert rows_of(db) == corpus.after

    if trial == TRIALS - 1:
        runs = OUTCOMES[sig.name]
        kinds = sorted({kind for kind, _ in runs})
        counts = ", ".join(f"{sum(k == kind for k, _ in runs)} {kind}" for kind in kinds)
        done = sorted(d for _, d in runs)
        report_figure(
            f"{sig.name}: {len(runs)} trials on {rows} notes ({counts}); rows already rewritten"
            f" when it came: {done[0]} to {done[-1]} of {corpus.text_rows}; every row old or new,"
            " integrity ok, a second run finished each"
        )
