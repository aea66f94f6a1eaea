# SPDX-License-Identifier: GPL-3.0-or-later
"""Searching the notes by their words, not their markup, without a display."""

import contextlib
import sqlite3

import pytest

from conftest import make_db
from tessary_app.search import search_index
from tessary_app.search.search_index import SearchIndex, query_words
from tessary_app.store import NoteStore
from tessary_app.text.plain_text import fold, note_text

QT_NOTE = (
    '<!DOCTYPE HTML PUBLIC "-//W3C//DTD HTML 4.0//EN">\n<html><head>'
    '<meta name="qrichtext" content="1" /><style type="text/css">\np, li { white-space: pre-wrap; }'
    "\n</style></head><body style=\" font-family:'Arial'; font-size:11pt;\">\n"
    '<p><span style=" font-weight:600;">Bud</span>get for the <a href="http://cafe.example">'
    "Caf&eacute;</a> &amp; bar</p><p>second&nbsp;line</p><ul><li>alpha</li><li>beta</li></ul>"
    "</body></html>"
)


@pytest.mark.parametrize("query, found", [
    ("budget", True),            # one word across an inline tag
    ("CAFÉ", True),              # entities decoded, case folded
    ("café & bar", True),
    ("line alpha", True),        # every word, anywhere
    ("lin", True),
    ("forsecond", False),        # blocks end words
    ("betaalpha", False),
    ("span", False),             # markup is no text
    ("font-family", False),
    ("white-space", False),
    ("cafe.example", False),
    ("qrichtext", False),
])
def test_note_text_is_what_a_reader_sees(query, found):
    text = note_text(QT_NOTE)
    assert all(word in text for word in query_words(query)) == found


def test_plain_text_notes_are_searched_as_they_are():
    assert note_text("  a <b> is not a tag\nhere  ") == "a <b> is not a tag here"


def test_index_reads_in_chunks_and_follows_changes(tmp_path, monkeypatch):
    monkeypatch.setattr(search_index, "CHUNK_ROWS", 3)
    rows = [(i, f"note {i}", f"<p>body {i} {'even' if i % 2 == 0 else 'odd'}</p>")
            for i in range(1, 9)]
    rows.append((9, "binary", b"\x00<p>even</p>"))
    database = make_db(tmp_path / "n.db", rows)
    store, listed, _ = NoteStore.open(str(database))
    titles = {row.key.rowid: fold(row.title) for row in listed}
    index = SearchIndex()
    even = query_words("EVEN")
    # Before anything is read, titles alone answer.
    assert index.matches(query_words("note 3"), titles) == [3]
    assert index.matches(even, titles) == []
    index.start()
    chunks = 1
    while not index.read_chunk(store):
        chunks += 1
    assert chunks == 3
    assert index.matches(even, titles) == [2, 4, 6, 8]
    assert index.matches(even, titles, candidates=[1, 2, 3, 4]) == [2, 4]
    # Tessary's own save is put in at once; others' changes on the next pass.
    first = listed[0].key
    store.save_body(first, store.read_body(first).token, "<p>even now</p>", "note 1")
    index.put(1, "<p>even now</p>")
    with contextlib.closing(sqlite3.connect(database)) as other:
        other.execute("DELETE FROM DocObj WHERE docID = 2")
        other.execute("UPDATE DocObj SET docData = 'odd' WHERE docID = 4")
        other.commit()
    assert index.matches(even, titles) == [1, 2, 4, 6, 8]
    index.mark_stale()
    while not index.read_chunk(store):
        pass
    assert index.matches(even, titles) == [1, 6, 8]
    store.close()
