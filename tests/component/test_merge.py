# SPDX-License-Identifier: GPL-3.0-or-later
"""Merging the user's change of a note with another program's, without a
display: what merges, what is a conflict, and the save that does it."""

import contextlib
import sqlite3

import pytest

from conftest import bodies, make_db
from tessary_app.session import recovery
from tessary_app.text.merge import merge_texts
from tessary_app.session.save_queue import SaveQueue
from tessary_app.store import NoteHistory, NoteStore, token_of_text

HEAD = "<html><body style=\" font-family:'Noto Sans'; font-size:10pt;\">\n"
END = "</body></html>"


def paragraph(text, family="Noto Sans", size="10pt"):
    return f"<p><span style=\" font-family:'{family}'; font-size:{size};\">{text}</span></p>\n"


def note(*texts, family="Noto Sans", size="10pt"):
    """A note as Qt writes it: a paragraph a line, the end on the last one."""
    return HEAD + "".join(paragraph(t, family, size) for t in texts).rstrip("\n") + END


def refont(html):
    """What the font tool makes of a note: other families and sizes."""
    return html.replace("'Noto Sans'; font-size:10pt;", "'Arial'; font-size:11pt;")


BASE = note("one", "two", "three", "four")


def typed_after(html, text):
    """A paragraph typed at the end, in the note's own font (no span)."""
    return html.replace(END, f"\n<p>{text}</p>{END}")


@pytest.mark.parametrize("mine, theirs, expected", [
    (note("one!", "two", "three", "four"), note("one", "two", "three", "four!"),
     note("one!", "two", "three", "four!")),
    # Paragraphs next to each other.
    (note("one", "two!", "three", "four"), note("one", "two", "three!", "four"),
     note("one", "two!", "three!", "four")),
    # A new paragraph at the end, another program's change at the start.
    (note("one", "two", "three", "four", "five"), note("zero", "two", "three", "four"),
     note("zero", "two", "three", "four", "five")),
    # The same change on both sides.
    (note("one", "2", "three", "four"), note("one", "2", "three", "four"),
     note("one", "2", "three", "four")),
    # The font tool rewrote every declaration while the user typed: the new
    # fonts and the new words, also in the paragraph typed into.
    (typed_after(note("one more words", "two", "three", "four"), "five"), refont(BASE),
     typed_after(refont(note("one more words", "two", "three", "four")), "five")),
], ids=["apart", "next-to-each-other", "added-and-changed", "same-change", "fonts-and-words"])
def test_changes_that_do_not_overlap_are_both_kept(mine, theirs, expected):
    assert merge_texts(BASE, mine, theirs) == expected
    assert merge_texts(BASE, theirs, mine) == expected


@pytest.mark.parametrize("mine, theirs", [
    (note("one", "two words", "three", "four"), note("one", "two other", "three", "four")),
    (note("one", "two", "three", "four", "mine"), note("one", "two", "three", "four", "theirs")),
    # Both changed what a reader sees in one paragraph, in different places
    # of it: words of one are never spliced into the other.
    (note("one", "a two", "three", "four"), note("one", "two b", "three", "four")),
], ids=["same-words", "same-place", "same-paragraph"])
def test_overlapping_changes_are_a_conflict(mine, theirs):
    assert merge_texts(BASE, mine, theirs) is None


@pytest.fixture
def store(tmp_path):
    database = make_db(tmp_path / "notes.db", [(1, "Note", BASE)])
    store, rows, _ = NoteStore.open(str(database))
    yield store, rows[0].key, database
    store.close()


def outside(database, body):
    with contextlib.closing(sqlite3.connect(database)) as db:
        db.execute("UPDATE DocObj SET docData = ?", (body,))
        db.commit()


def waiting(key, html):
    return recovery.UnsavedText(key, "Note", token_of_text(BASE), html, base_text=BASE)


def test_a_save_merges_a_change_made_meanwhile(store, state_folder):
    store, key, database = store
    queue = SaveQueue(store, recovery.RecoveryFile(str(database)), merge=merge_texts_of_body)
    outside(database, note("one", "two", "three", "four!"))
    queue.put(waiting(key, note("one!", "two", "three", "four")))
    ((_, outcome),) = queue.save_all()
    assert (outcome.kind, outcome.text) == ("merged", note("one!", "two", "three", "four!"))
    assert bodies(database) == {"Note": outcome.text}
    assert store.read_body(key).token == outcome.token and store.conflicts_of(key) == []


def test_a_save_that_cannot_merge_keeps_both_and_writes_the_conflict_down(store, state_folder):
    store, key, database = store
    queue = SaveQueue(store, recovery.RecoveryFile(str(database)), merge=merge_texts_of_body)
    theirs = note("one", "two other", "three", "four")
    outside(database, theirs)
    queue.put(waiting(key, note("one", "two words", "three", "four")))
    ((_, outcome),) = queue.save_all()
    assert outcome.kind == "conflict"
    assert bodies(database) == {"Note": note("one", "two words", "three", "four"),
                                "Note (other version)": theirs}
    (kept,) = store.conflicts_of(key)
    assert (kept.key, kept.title, kept.body.text) == (outcome.other_key,
                                                      "Note (other version)", theirs)
    # Keeping one of them ends the conflict: the other goes to the trash.
    store.swap_bodies(key, kept.key)
    store.delete_note(kept.key)
    assert store.conflicts_of(key) == [] and bodies(database) == {"Note": theirs}


def test_appends_at_a_high_rate_merge_and_overlaps_make_one_copy_at_most(store, state_folder):
    """Another program appends a paragraph whenever it can, as one writing
    80 times a second does, while the user edits the first paragraph again
    and again: every save merges, nothing is lost, and no copy is made
    (the merge is done where no other write can come between it and its
    save).  Then edits that overlap another program's keep one other
    version beside the note, not one a save."""
    store, key, database = store
    appended = []

    def another_program_appends():
        with contextlib.closing(sqlite3.connect(database, timeout=0)) as other:
            with contextlib.suppress(sqlite3.OperationalError):  # locked: it waits
                other.execute("UPDATE DocObj SET docData = replace(docData, ?, ?)",
                              (END, f"\n<p>theirs {len(appended)}</p>{END}"))
                other.commit()
                appended.append(len(appended))

    def merge_while_another_program_writes(base_text, mine, current):
        another_program_appends()
        return merge_texts_of_body(base_text, mine, current)

    queue = SaveQueue(store, recovery.RecoveryFile(str(database)),
                      merge=merge_while_another_program_writes)
    for round_ in range(20):
        base = store.read_body(key)
        another_program_appends()
        queue.put(recovery.UnsavedText(key, "Note", base.token,
                                       base.text.replace(">one", f">one {round_}", 1),
                                       base_text=base.text))
        ((_, outcome),) = queue.save_all()
        assert outcome.kind == "merged", round_
    final = store.read_body(key).text
    assert all(f"theirs {n}" in final for n in appended) and "one 19" in final
    assert store.conflicts_of(key) == [] and len(bodies(database)) == 1

    for round_ in range(3):  # the same paragraph, changed on both sides
        base = store.read_body(key)
        outside(database, base.text.replace("two", f"two theirs {round_}"))
        queue.put(recovery.UnsavedText(key, "Note", base.token,
                                       base.text.replace("two", f"two mine {round_}"),
                                       base_text=base.text))
        ((_, outcome),) = queue.save_all()
        assert outcome.kind == "conflict"
    (kept,) = store.conflicts_of(key)
    assert "two theirs 2" in kept.body.text
    assert len(bodies(database)) == 2  # the note and one copy
    history = NoteHistory(store)
    assert any("two theirs 1" in history.read(revision.revision_id).text
               for revision in history.versions(kept.key))


def test_keeping_the_other_version_swaps_the_stored_bodies_byte_for_byte(tmp_path):
    """Another program may have written text that is not UTF-8, or a blob."""
    database = make_db(tmp_path / "s.db", [(1, "mine", "<p>mine</p>"), (2, "theirs", ""),
                                            (3, "blob", "")])
    with contextlib.closing(sqlite3.connect(database)) as db:
        db.execute("UPDATE DocObj SET docData = CAST(x'3c703eff3c2f703e' AS TEXT)"
                   " WHERE docID = 2")
        db.execute("UPDATE DocObj SET docData = x'00ff' WHERE docID = 3")
        db.commit()
    store, rows, _ = NoteStore.open(str(database))
    try:
        keys = {row.title: row.key for row in rows}
        store.swap_bodies(keys["mine"], keys["theirs"])
        store.swap_bodies(keys["theirs"], keys["blob"])
    finally:
        store.close()
    with contextlib.closing(sqlite3.connect(database)) as db:
        stored = db.execute("SELECT docDisplayName, typeof(docData), CAST(docData AS BLOB)"
                            " FROM DocObj ORDER BY docID").fetchall()
    assert stored == [("mine", "text", b"<p>\xff</p>"), ("theirs", "blob", b"\x00\xff"),
                      ("blob", "text", b"<p>mine</p>")]


def merge_texts_of_body(base_text, mine, current):
    return merge_texts(base_text, mine, current.text) if current.kind == "text" else None
