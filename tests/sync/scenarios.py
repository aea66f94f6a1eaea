# SPDX-License-Identifier: GPL-3.0-or-later
"""What two machines that sync their notes must see, whatever carries the
records between them.  Each scenario takes a sides.Pair whose sides
start with no database; the engines' test modules run them."""

import os
import shutil
import signal
import subprocess

import sides
from sides import (add, all_text, attach, attachment_of, delete, dump, edit, make_database,
                   notes_of, parents_of)
import servers

MEETING = ("Team meeting", ["Agenda: the release", "Present: José, Zoë", "Next: Friday"])
GARDEN = ("Garden", ["Tomatoes in May", "Water twice a week"])


def both_have(pair, title, paragraphs):
    for side in pair.sides:
        assert notes_of(side.database).get(title) == [paragraphs], (side.name, notes_of(side.database))


def start_joined(pair, notes=(MEETING, GARDEN)):
    """one holds `notes`, two starts empty; after a round both hold them."""
    make_database(pair.one.database, notes)
    make_database(pair.two.database)
    pair.round()


def notes_and_tree_arrive(pair):
    make_database(pair.one.database, [MEETING, GARDEN])
    add(pair.one.database, "Seeds to buy", ["Basil", "Beans"], parent="Garden")
    make_database(pair.two.database, [("Only on two", ["Written on the second machine"])])
    catalogue = os.urandom(300_000)
    catalogue_sha256 = attach(pair.one.database, "Seed catalogue", catalogue, "catalogue.pdf")
    pair.round()
    for side in pair.sides:
        notes = notes_of(side.database)
        assert notes["Team meeting"] == [MEETING[1]]
        assert notes["Seeds to buy"] == [["Basil", "Beans"]]
        assert notes["Only on two"] == [["Written on the second machine"]]
        assert parents_of(side.database)["Seeds to buy"] == "Garden", side.name
        # The attached file opens with the same bytes on both.
        assert attachment_of(side.database, catalogue_sha256) == catalogue, side.name


def edits_of_different_paragraphs_merge(pair):
    start_joined(pair)
    edit(pair.one.database, "Team meeting", 0, "Agenda: the release and the budget")
    edit(pair.two.database, "Team meeting", 2, "Next: Monday")
    pair.round()
    both_have(pair, "Team meeting",
              ["Agenda: the release and the budget", "Present: José, Zoë", "Next: Monday"])


def same_paragraph_is_a_conflict_on_both(pair):
    start_joined(pair)
    edit(pair.one.database, "Team meeting", 1, "Present: José, Zoë, Amir")
    edit(pair.two.database, "Team meeting", 1, "Present: José only")
    outputs = pair.round()
    assert any(" 1 conflict)" in output for output in outputs), outputs
    for side in pair.sides:
        text = all_text(side.database)
        # Neither side's words are lost, on either machine.
        assert "Present: José, Zoë, Amir" in text and "Present: José only" in text, side.name


def deletion_racing_an_edit_keeps_the_note(pair):
    start_joined(pair)
    delete(pair.one.database, "Garden")
    edit(pair.two.database, "Garden", 1, "Water every evening")
    pair.round()
    both_have(pair, "Garden", ["Tomatoes in May", "Water every evening"])


def removing_the_sync_folder_deletes_nothing(pair):
    start_joined(pair)
    before = [notes_of(side.database) for side in pair.sides]
    pair.transport.wipe(pair.sides)
    pair.settle()
    pair.round()
    assert [notes_of(side.database) for side in pair.sides] == before
    # And the sync goes on working from there.
    edit(pair.two.database, "Garden", 0, "Tomatoes in June")
    pair.round()
    both_have(pair, "Garden", ["Tomatoes in June", "Water twice a week"])


def offline_side_catches_up(pair):
    start_joined(pair)
    for number in range(100):
        if number % 2:
            edit(pair.one.database, "Team meeting", 2, f"Next: meeting {number}")
        else:
            add(pair.one.database, f"Note {number}", [f"Written while two was away, {number}"])
        if number % 25 == 24:
            pair.one.sync()
    pair.settle()
    pair.two.sync()
    notes = notes_of(pair.two.database)
    assert all(notes[f"Note {n}"] == [[f"Written while two was away, {n}"]]
               for n in range(0, 100, 2))
    assert notes["Team meeting"] == [["Agenda: the release", "Present: José, Zoë",
                                      "Next: meeting 99"]]
    assert all(len(bodies) == 1 for bodies in notes.values()), notes


def copied_database_joins_without_duplicates(pair):
    start_joined(pair)
    # A third machine, beside one on its folder.
    copy = sides.Side(pair.root, "copy", pair.one.folder_text)
    shutil.copyfile(pair.one.database, copy.database)
    add(copy.database, "From the copy", ["Made on the third machine"])
    copy.sync()
    pair.settle()
    pair.one.sync()
    copy.sync()
    pair.settle()
    pair.two.sync()
    for side in (pair.one, pair.two, copy):
        notes = notes_of(side.database)
        assert all(len(bodies) == 1 for bodies in notes.values()), (side.name, notes)
        assert set(notes) == {"Team meeting", "Garden", "From the copy"}, side.name


def killed_sync_then_a_clean_run(pair):
    make_database(pair.one.database, [(f"Note {n}", [f"Body {n} " + "words " * 40])
                                      for n in range(400)])
    make_database(pair.two.database)
    run = subprocess.Popen(pair.one.command(), stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, env=pair.one.environment())
    # Killed as soon as it has begun writing into the folder (or has ended).
    folder = pair.transport.disk_folders(pair.sides)[0]
    servers.wait_for(lambda: run.poll() is not None or any(
        name.endswith(".rec") for name in map(str, folder.rglob("*"))), 120,
        "the sync to start writing")
    if run.poll() is None:
        os.kill(run.pid, signal.SIGKILL)
    run.wait(timeout=60)
    pair.round()
    for side in pair.sides:
        notes = notes_of(side.database)
        assert len(notes) == 400 and all(len(bodies) == 1 for bodies in notes.values()), side.name


def passphrase_hides_everything_and_a_wrong_one_changes_nothing(pair):
    secret_title, secret_words = "Bank letters", ["Account 4711 at Quillbank", "PIN never here"]
    make_database(pair.one.database, [(secret_title, secret_words), GARDEN])
    make_database(pair.two.database, [("Two's own", ["Kept as it is"])])
    statement = b"Statement of account 4711, " + os.urandom(100_000)
    statement_sha256 = attach(pair.one.database, "Statement", statement, "statement.pdf")
    pair.one.sync(passphrase="correct horse")
    pair.settle()
    stored = pair.folder_bytes()
    assert b'"sealed"' in stored, "no sealed change was read back from the folder"
    assert b"TESSARY-SYNC-FILE" in stored, "no attached file was read back from the folder"
    for text in (secret_title, *secret_words, "Tomatoes in May", "Garden", "statement.pdf",
                 statement_sha256):
        assert text.encode("utf-8") not in stored, text
    assert statement[:40] not in stored and statement[-40:] not in stored
    before = dump(pair.two.database)
    wrong = pair.two.run(passphrase="wrong horse")
    assert wrong.returncode == 1 and wrong.stdout == "", wrong
    assert wrong.stderr.count("\n") == 1 and "Traceback" not in wrong.stderr, wrong.stderr
    assert dump(pair.two.database) == before
    pair.round(passphrase="correct horse")
    both_have(pair, secret_title, secret_words)
    both_have(pair, "Two's own", ["Kept as it is"])
    assert attachment_of(pair.two.database, statement_sha256) == statement


# Every scenario; each engine's module runs them all.
ALL = [notes_and_tree_arrive, edits_of_different_paragraphs_merge,
       same_paragraph_is_a_conflict_on_both, deletion_racing_an_edit_keeps_the_note,
       removing_the_sync_folder_deletes_nothing, offline_side_catches_up,
       copied_database_joins_without_duplicates, killed_sync_then_a_clean_run,
       passphrase_hides_everything_and_a_wrong_one_changes_nothing]
