# SPDX-License-Identifier: GPL-3.0-or-later
"""The tree of notes, their order, pins, sorts and times, without a
display: moves that never make a loop, a subtree deleted and restored
whole, databases from before that open as they were."""

import contextlib
import sqlite3

import pytest

from conftest import make_db
from tessary_app.store import NoteStore, StoreError
from tessary_app.store import tree as tree_module
from tessary_app.store.tree import TOP

LETTERS = "abcdefgh"


def letters_db(path, schema="CREATE TABLE DocObj (docID INTEGER PRIMARY KEY,"
                            " docDisplayName TEXT, docData TEXT)"):
    return make_db(path, [(i + 1, name, f"<p>{name}</p>") for i, name in enumerate(LETTERS)],
                   schema)


@contextlib.contextmanager
def opened(path):
    store, _, _ = NoteStore.open(str(path))
    try:
        yield store
    finally:
        store.close()


def keys(store):
    return {row.title: row.key for row in store.list_notes()}


def outline(store):
    """The tree as text: "a b(c d(e)) f"."""
    text, depth = "", 0
    for row, level in store.tree.flat():
        text += ")" * (depth - level) + ("(" if level > depth else " " if text else "") + row.title
        depth = level
    return text + ")" * depth


def do(store, step):
    """Runs one step written as text: "move c b" (into b, last), "move c top",
    "before c a", "after c a", "indent c", "outdent c", "pin c", "unpin c"."""
    verb, *names = step.split()
    k = keys(store)
    tree = store.tree
    if verb == "move":
        return tree.move(k[names[0]], TOP if names[1] == "top" else k[names[1]].doc_key)
    if verb in ("before", "after"):
        return getattr(tree, f"move_{verb}")(k[names[0]], k[names[1]])
    if verb in ("pin", "unpin"):
        return tree.set_pinned(k[names[0]], verb == "pin")
    return getattr(tree, verb)(k[names[0]])


@pytest.mark.parametrize("steps, expected", [
    ([], "a b c d e f g h"),
    (["move c b"], "a b(c) d e f g h"),
    (["move c b", "move d b", "move e d"], "a b(c d(e)) f g h"),
    (["before h a"], "h a b c d e f g"),
    (["after a h"], "b c d e f g h a"),
    (["after a c", "after a c"], "b c a d e f g h"),
    (["before e c", "before f c", "before g c"], "a b e f g c d h"),
    (["indent b"], "a(b) c d e f g h"),
    (["indent b", "indent c", "indent c"], "a(b(c)) d e f g h"),
    (["indent b", "indent c", "outdent b"], "a(c) b d e f g h"),
    (["move c b", "move d c", "outdent d"], "a b(c d) e f g h"),
    (["move c b", "move b a", "before c a"], "c a(b) d e f g h"),
    (["move b a", "move c a", "before c b"], "a(c b) d e f g h"),
    (["pin f", "pin d"], "d f a b c e g h"),
    (["pin f", "pin d", "unpin f"], "d a b c e f g h"),
    (["move c b", "move d b", "pin d"], "a b(d c) e f g h"),
    (["move c b", "move b top"], "a d e f g h b(c)"),
])
def test_moves_and_pins_give_the_tree_asked_for(tmp_path, steps, expected):
    with opened(letters_db(tmp_path / "n.db")) as store:
        for step in steps:
            do(store, step)
        assert outline(store) == expected
        # Each folder lists the same order as the whole tree.
        top = [row.title for row in store.tree.children()]
        assert " ".join(top) == " ".join(
            row.title for row, depth in store.tree.flat() if depth == 0)


@pytest.mark.parametrize("step", ["move b b", "move a c", "move a d", "indent b"])
def test_no_move_makes_a_loop(tmp_path, step):
    with opened(letters_db(tmp_path / "n.db")) as store:
        for setup in ["move b a", "move c b", "move d c"]:
            do(store, setup)
        if step == "indent b":  # b is first in a: nothing above it
            assert do(store, step) is False
        else:
            with pytest.raises(StoreError, match="cannot be moved into itself or into a note"):
                do(store, step)
        with pytest.raises(StoreError, match="in another folder"):
            store.tree.move(keys(store)["e"], TOP, before=keys(store)["c"])
        assert outline(store) == "a(b(c(d))) e f g h"
        assert do(store, "outdent a") is False


def test_edges_of_moving(tmp_path):
    """Dropping a note again and again between the same two notes (the
    numbers between them run out), and before a note with a text docID."""
    db = make_db(tmp_path / "n.db", [(1, "a", ""), (2, "b", ""), ("x", "t", ""), (None, "n", "")])
    with opened(db) as store:
        k = keys(store)
        titles = ["a", "b"]
        for number in range(80):
            key = store.create_note(f"n{number}")
            store.tree.move_after(key, k["a"])
            titles.insert(1, f"n{number}")
        top = [row.title for row in store.tree.children()]
        assert top == ["n"] + titles + ["t"]
        store.tree.move_before(k["a"], k["t"])
        assert [row.title for row in store.tree.children()][-2:] == ["a", "t"]
        with pytest.raises(StoreError, match="has no docID"):
            store.tree.move(k["n"], k["a"].doc_key)
        with pytest.raises(StoreError, match="no longer exists"):
            store.tree.move(k["b"], b"999")


def test_a_subtree_goes_to_the_trash_and_comes_back_whole(tmp_path):
    db = letters_db(tmp_path / "n.db")
    with opened(db) as store:
        for step in ["move c b", "move d b", "move e d", "pin d", "after b f"]:
            do(store, step)
        assert outline(store) == "a f b(d(e) c) g h"
        k = keys(store)
        made = store.note_times(k["c"])
        store.save_body(k["c"], store.read_body(k["c"]).token, "<p>c2</p>", "c")
        edited = store.note_times(k["c"])
        trash_id = store.delete_note(k["b"])
        assert outline(store) == "a f g h"
        [entry] = store.trash()
        assert (entry.trash_id, entry.title, entry.notes) == (trash_id, "b", 4)
        # Another program takes d's docID meanwhile.
        with contextlib.closing(sqlite3.connect(db)) as other:
            other.execute("INSERT INTO DocObj VALUES (4, 'intruder', '')")
            other.commit()
        # Restoring any note of the group restores the group.
        child = [row[0] for row in sqlite3.connect(db).execute(
            "SELECT trashID FROM TessaryTrash WHERE docDisplayName = 'e'")][0]
        assert store.read_body(store.restore_note(child)).title == "e"
        assert outline(store) == "a intruder f b(d(e) c) g h"
        assert store.trash() == []
        k = keys(store)
        assert k["d"].doc_key != b"4"
        assert store.note_times(k["c"]) == edited and edited[0] == made[0] is None
        # Deleted again and purged: nothing of the group is left.
        store.purge(store.delete_note(k["b"]))
        assert outline(store) == "a intruder f g h"
    with contextlib.closing(sqlite3.connect(db)) as check:
        for table in ("TessaryTrash", "TessaryTrashTree"):
            assert check.execute(f"SELECT count(*) FROM {table}").fetchone() == (0,)


def test_a_note_whose_holder_another_program_deleted_is_at_the_top(tmp_path):
    db = letters_db(tmp_path / "n.db")
    with opened(db) as store:
        do(store, "move c b")
        do(store, "move d c")
        with contextlib.closing(sqlite3.connect(db)) as other:
            other.execute("DELETE FROM DocObj WHERE docDisplayName = 'b'")
            other.commit()
        assert outline(store) == "a c(d) e f g h"
        assert [row.title for row in store.tree.children() if row.has_children] == ["c"]
        do(store, "move c a")
        assert outline(store) == "a(c(d)) e f g h"


def test_an_old_database_opens_in_its_order_and_keeps_it_when_changed(tmp_path):
    """The flat order kept by earlier versions: the moved notes first, the
    others (added since by other programs) after them by docID."""
    db = letters_db(tmp_path / "n.db", schema="CREATE TABLE DocObj (docID, docDisplayName,"
                                              " docData)")
    with contextlib.closing(sqlite3.connect(db)) as old:
        old.execute("CREATE TABLE TessaryNoteOrder (docID PRIMARY KEY, position INTEGER NOT NULL)")
        old.executemany("INSERT INTO TessaryNoteOrder VALUES (?, ?)",
                        [(6, 0), (2, 1), (1, 2), (5, 3)])
        old.execute("INSERT INTO DocObj VALUES (NULL, 'no id', '')")
        old.commit()
    before = db.read_bytes()
    expected = "f b a e no id c d g h"
    with opened(db) as store:
        assert " ".join(row.title for row in store.list_notes()) == expected
        assert " ".join(row.title for row in store.tree.children()) == expected
        assert store.tree.top_page(None, 3) == (store.tree.children(), None)
    assert db.read_bytes() == before
    with opened(db) as store:
        do(store, "move c b")
        assert outline(store) == "f b(c) a e no id d g h"


# A span of 16 rowids makes most pages partial: a stretch of notes filed
# into a folder leaves a sparse run of the top level.
@pytest.mark.parametrize("span", [16, 4096])
def test_the_top_level_read_in_pages_is_the_whole_of_it(tmp_path, monkeypatch, span):
    monkeypatch.setattr(tree_module, "TOP_SPAN", span)
    rows = [(i, f"n{i}", "") for i in range(1, 301)]
    db = make_db(tmp_path / "n.db", rows, "CREATE TABLE DocObj (docID INTEGER PRIMARY KEY,"
                                          " docDisplayName TEXT, docData TEXT)")
    with opened(db) as store:
        k = keys(store)
        assert store.tree.pages_quickly()
        for moved, target in [(300, 1), (299, 150), (10, 11), (50, 3), (120, 120)]:
            store.tree.move_before(k[f"n{moved}"], k[f"n{target}"])
        store.tree.move(k["n7"], k["n8"].doc_key)
        store.tree.move(k["n200"])
        store.tree.set_pinned(k["n100"])
        store.tree.set_pinned(k["n30"])
        for filed in range(201, 281):
            store.tree.move(k[f"n{filed}"], k["n8"].doc_key)
        whole = store.tree.children()
        for size in (1, 7, 64, 1000):
            paged, after = store.tree.top_page(None, size)
            while after is not None:
                page, after = store.tree.top_page(after, size)
                paged += page
            assert paged == whole
        assert len(whole) == 300 - 1 - 80
        assert [row.title for row in whole[:4]] == ["n30", "n100", "n300", "n1"]
        assert whole[-1].title == "n200"


def test_sorts_and_times(tmp_path, monkeypatch):
    db = make_db(tmp_path / "n.db", [(1, "beta", ""), (2, "Alpha", ""), (3, "gamma", "")])
    clock = iter(range(1000, 2000, 10))
    monkeypatch.setattr("time.time", lambda: next(clock))
    with opened(db) as store:
        k = keys(store)
        assert store.note_times(k["beta"]) == (None, None)
        new = store.create_note("delta")                          # made at 1000
        store.rename_note(k["gamma"], "Gamma")                    # changed at 1010
        body = store.read_body(k["beta"])
        store.save_body(k["beta"], body.token, "<p>b</p>", "beta")  # changed at 1020
        with contextlib.closing(sqlite3.connect(db)) as other:
            other.execute("UPDATE DocObj SET docData = 'x' WHERE docID = 2")
            other.commit()
        assert store.note_times(new) == (1000, 1000)
        assert store.note_times(k["beta"]) == (None, 1020)

        def titles(sort):
            return [row.title for row in store.tree.children(sort=sort)]

        assert titles("user") == ["beta", "Alpha", "Gamma", "delta"]
        assert titles("title") == ["Alpha", "beta", "delta", "Gamma"]
        assert titles("modified") == ["beta", "Gamma", "delta", "Alpha"]
        assert titles("created") == ["delta", "beta", "Alpha", "Gamma"]
        store.tree.set_pinned(k["Alpha"])
        assert [titles(sort)[0] for sort in ("user", "title", "modified", "created")] == \
            ["Alpha"] * 4
        with pytest.raises(ValueError):
            store.tree.children(sort="size")


def test_places_and_times_survive_a_vacuum_that_renumbers_rows(tmp_path):
    db = make_db(tmp_path / "n.db", [(i, name, "") for i, name in zip(
        [30, 10, 20, 40], "abcd")])
    with opened(db) as store:
        do(store, "move d b")
        store.rename_note(keys(store)["c"], "c")
        expected, stamp = outline(store), store.note_times(keys(store)["c"])
    with contextlib.closing(sqlite3.connect(db)) as other:
        other.execute("DELETE FROM DocObj WHERE docID = 10")
        other.execute("INSERT INTO DocObj VALUES (10, 'b', '')")
        other.commit()
        other.execute("VACUUM")
    with opened(db) as store:
        assert keys(store)["b"].rowid != 2
        assert outline(store) == expected == "b(d) c a"
        assert store.note_times(keys(store)["c"]) == stamp


def test_a_table_without_rowids_has_a_tree_too(tmp_path):
    """Moves, pins, a subtree in the trash and back, times and links, where
    the notes are known by their docID alone."""
    from tessary_app.store import links

    db = letters_db(tmp_path / "n.db", schema="CREATE TABLE DocObj (docID INTEGER PRIMARY KEY,"
                                              " docDisplayName TEXT, docData TEXT) WITHOUT ROWID")
    with opened(db) as store:
        assert not store.tree.pages_quickly()
        for step in ["move c b", "move d c", "indent f", "pin h", "after a e"]:
            do(store, step)
        assert outline(store) == "h b(c(d)) e(f) a g"
        k = keys(store)
        store.rename_note(k["d"], "d")
        assert store.note_times(k["d"])[1] is not None
        trash_id = store.delete_note(k["b"])
        assert outline(store) == "h e(f) a g"
        assert links.resolve_link(store, links.note_href(k["c"].doc_key)).kind == "trash"
        store.restore_note(trash_id)
        assert outline(store) == "h b(c(d)) e(f) a g"
        target = links.resolve_link(store, links.note_href(k["c"].doc_key))
        assert (target.kind, target.title, target.key) == ("note", "c", keys(store)["c"])
