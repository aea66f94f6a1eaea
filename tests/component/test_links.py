# SPDX-License-Identifier: GPL-3.0-or-later
"""Links between notes by identity, without a display: the address form,
finding links in a note, and following one through renames, moves, the
trash and a VACUUM."""

import contextlib
import sqlite3

import pytest

from conftest import make_db
from tessary_app.store import NoteStore, StoreError
from tessary_app.store.links import (
    doc_key_of_href, linked_doc_keys, note_href, resolve_link)


@pytest.mark.parametrize("doc_id, href", [
    (42, "tessary://note/42"),
    (-7, "tessary://note/-7"),
    (4.5, "tessary://note/4.5"),
    ("it's a/b?c#d", "tessary://note/%27it%27%27s%20a%2Fb%3Fc%23d%27"),
    ("été", "tessary://note/%27%C3%A9t%C3%A9%27"),
    (b"\x00\xff", "tessary://note/X%2700FF%27"),
])
def test_every_kind_of_docid_makes_a_link_that_leads_back_to_it(tmp_path, doc_id, href):
    db = make_db(tmp_path / "n.db", [(doc_id, "target", ""), (1, "other", "")])
    store, rows, _ = NoteStore.open(str(db))
    try:
        key = next(row.key for row in rows if row.title == "target")
        assert note_href(key.doc_key) == href
        # As written, and as a toolkit may hand it back, decoded.
        for given in (href, href.replace("%20", " ").replace("%27", "'")):
            assert doc_key_of_href(given) == key.doc_key
            assert resolve_link(store, given) == ("note", key, None, "target")
    finally:
        store.close()


@pytest.mark.parametrize("href", [
    "tessary://note/99999999999999999999999",     # past SQLite's 64-bit integers
    "tessary://note/-9223372036854775809",
    "tessary://note/1e999", "tessary://note/nan", "tessary://note/%27%27",
])
def test_a_link_to_no_note_that_could_exist_leads_nowhere(tmp_path, href):
    db = make_db(tmp_path / "n.db", [(1, "one", "")],
                 "CREATE TABLE DocObj (docID INTEGER PRIMARY KEY, docDisplayName, docData)")
    store, _rows, _ = NoteStore.open(str(db))
    try:
        assert resolve_link(store, href).kind == "missing"
    finally:
        store.close()


def test_links_are_found_in_a_note_as_qt_writes_it():
    body = (
        '<p>See <a href="tessary://note/12"><span style=" text-decoration: underline;">'
        'Plan</span></a>, <a href="https://example.org/?a=1&amp;b=2">web</a>,'
        " <A HREF='tessary://note/%27x%27'>x</A>, <a name=\"here\">anchor</a>"
        ' and again <a href="tessary://note/12">Plan</a>; tessary://note/99 as text.</p>')
    assert linked_doc_keys(body) == [b"12", b"'x'"]
    assert doc_key_of_href("https://example.org") is None
    assert doc_key_of_href("tessary://note/") is None
    with pytest.raises(StoreError, match="no docID"):
        note_href(b"NULL")


def test_a_link_follows_its_note_through_rename_move_trash_and_vacuum(tmp_path):
    db = make_db(tmp_path / "n.db", [(30, "target", ""), (10, "holder", ""), (20, "x", "")])
    store, rows, _ = NoteStore.open(str(db))
    try:
        keys = {row.title: row.key for row in rows}
        href = note_href(keys["target"].doc_key)
        store.rename_note(keys["target"], "renamed")
        store.tree.move(keys["target"], keys["holder"].doc_key)
        assert resolve_link(store, href) == ("note", keys["target"], None, "renamed")
        trash_id = store.delete_note(keys["holder"])
        target_in_trash = resolve_link(store, href)
        assert target_in_trash.kind == "trash" and target_in_trash.title == "renamed"
        restored = store.restore_note(target_in_trash.trash_id)
        assert resolve_link(store, href) == ("note", restored, None, "renamed")
        assert store.tree.parent_of(restored) == keys["holder"].doc_key
        with contextlib.closing(sqlite3.connect(db)) as other:
            other.execute("DELETE FROM DocObj WHERE docID = 10")
            other.execute("INSERT INTO DocObj VALUES (10, 'holder again', '')")
            other.commit()
            other.execute("VACUUM")
        followed = resolve_link(store, href)
        assert followed.kind == "note" and followed.key.rowid != restored.rowid
        store.purge(store.delete_note(followed.key))
        assert resolve_link(store, href).kind == "missing"
        assert resolve_link(store, "https://example.org").kind == "other"
        assert trash_id not in [entry.trash_id for entry in store.trash()]
    finally:
        store.close()
