# SPDX-License-Identifier: GPL-3.0-or-later
"""The notes database without a display: saves, conflicts with other
programs, busy and read-only databases, the tables Tessary adds, the trash,
new databases."""

import contextlib
import os
import pathlib
import shutil
import sqlite3
import subprocess
import sys
import tempfile

import pytest

from conftest import SOURCE, bodies, make_db, rows_of, unprivileged_prefix
from tessary_app.store import BUSY_TIMEOUT_SECONDS, NoteStore, StoreError, create_database

# The font tool's query, word for word: what it and older readers see.
REFONT_SELECT = "select docID, docDisplayName, docData from DocObj"
OTHER_VERSION = " (other version)"


def open_store(path):
    store, rows, _ = NoteStore.open(str(path))
    return store, {row.title: row.key for row in rows}


@contextlib.contextmanager
def opened(path):
    store, keys = open_store(path)
    try:
        yield store, keys
    finally:
        store.close()


def schema_of(path):
    with contextlib.closing(sqlite3.connect(path)) as db:
        return db.execute(
            "SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY name").fetchall()


def test_opening_and_reading_change_nothing(sample_db):
    before = sample_db.read_bytes()
    with opened(sample_db) as (store, keys):
        assert list(keys)[:2] == ["Welcome to Tessary", "Team meeting 2024-03-12"]
        for key in keys.values():
            assert store.read_body(key).kind == "text"
        store.data_version()
        store.trash()
        store.search_texts(0, 100)
    assert sample_db.read_bytes() == before
    assert sorted(p.name for p in sample_db.parent.iterdir()) == ["notes.db"]


def test_a_long_list_is_read_in_pages_where_that_keeps_its_order(sample_db, tmp_path):
    """The top level of the tree, a page at a time, also once notes were
    moved; where docID is not the row's key, the order needs every row."""
    for move in (False, True):
        store, first, after = NoteStore.open(str(sample_db), page=3)
        rows = list(first)
        while after is not None:
            page, after = store.list_page(after, 3)
            rows += page
        assert rows == store.tree.children() and len(first) == 3
        assert [row.key for row in rows] == [row.key for row in store.list_notes()]
        if not move:
            store.tree.move_before(rows[-1].key, rows[0].key)
        store.close()
    loose = make_db(tmp_path / "loose.db", [(2, "b", ""), (1, "a", ""), (3, "c", "")])
    store, rows, after = NoteStore.open(str(loose), page=1)
    assert after is None and [row.title for row in rows] == ["a", "b", "c"]
    store.close()


def test_notes_are_counted_on_a_connection_of_their_own_that_creates_nothing(sample_db,
                                                                            tmp_path):
    from tessary_app.store import count_notes

    with opened(sample_db) as (store, _keys):
        store.connection.execute("BEGIN IMMEDIATE")  # a write of the window's under way
        assert count_notes(str(sample_db)) == store.count() == 8
        store.connection.execute("ROLLBACK")
    with pytest.raises(StoreError):
        count_notes(str(tmp_path / "missing.db"))
    assert sorted(p.name for p in tmp_path.iterdir()) == ["notes.db"]


def test_save_writes_the_text_in_one_short_transaction(sample_db):
    with opened(sample_db) as (store, keys):
        key = keys["Welcome to Tessary"]
        body = store.read_body(key)
        outcome = store.save_body(key, body.token, "<p>new text</p>", body.title)
        assert outcome.kind == "saved"
        assert store.read_body(key).token == outcome.token
        # Nothing stays open: another program can take the database at once.
        other = sqlite3.connect(sample_db, timeout=0, isolation_level=None)
        other.execute("BEGIN EXCLUSIVE")
        other.execute("ROLLBACK")
        other.close()
        # A save from the new base needs no conflict handling.
        again = store.save_body(key, outcome.token, "<p>newer</p>", body.title)
        assert again.kind == "saved"
    assert bodies(sample_db)["Welcome to Tessary"] == "<p>newer</p>"
    with contextlib.closing(sqlite3.connect(sample_db)) as db:
        assert db.execute("PRAGMA journal_mode").fetchone() == ("delete",)


def test_a_change_made_meanwhile_is_kept_beside_the_users_text(sample_db):
    with opened(sample_db) as (store, keys):
        key = keys["Welcome to Tessary"]
        base = store.read_body(key)
        version = store.data_version()
        with contextlib.closing(sqlite3.connect(sample_db)) as other:
            other.execute("UPDATE DocObj SET docData = 'outside' WHERE docID = 1")
            other.commit()
        assert store.data_version() != version
        outcome = store.save_body(key, base.token, "<p>mine</p>", base.title)
        assert outcome.kind == "conflict"
        assert outcome.other_title == "Welcome to Tessary" + OTHER_VERSION
        # Tessary's own commit is not another program's change.
        version = store.data_version()
        store.save_body(key, outcome.token, "<p>mine, later</p>", base.title)
        assert store.data_version() == version
        titles = [row.title for row in store.list_notes()]
    assert titles[-1] == "Welcome to Tessary" + OTHER_VERSION
    saved = bodies(sample_db)
    assert saved["Welcome to Tessary"] == "<p>mine, later</p>"
    assert saved["Welcome to Tessary" + OTHER_VERSION] == "outside"


def test_a_note_deleted_meanwhile_is_saved_as_a_new_note(sample_db):
    with opened(sample_db) as (store, keys):
        key = keys["Backup script"]
        base = store.read_body(key)
        with contextlib.closing(sqlite3.connect(sample_db)) as other:
            other.execute("DELETE FROM DocObj WHERE rowid = ?", (key.rowid,))
            other.commit()
        outcome = store.save_body(key, base.token, "<p>kept</p>", base.title)
        assert outcome.kind == "recreated" and outcome.key != key
        assert store.read_body(outcome.key).text == "<p>kept</p>"
        assert store.read_body(outcome.key).title == base.title


def test_busy_database_fails_fast_and_leaves_the_note_as_it_was(sample_db):
    before = rows_of(sample_db)
    with opened(sample_db) as (store, keys):
        key = keys["Welcome to Tessary"]
        base = store.read_body(key)
        holder = sqlite3.connect(sample_db, isolation_level=None)
        holder.execute("BEGIN EXCLUSIVE")
        # Each statement waits the store's short busy timeout, not the
        # runtime's 5 s, before the window hears of it.
        (waits,), = store.connection.execute("PRAGMA busy_timeout").fetchall()
        assert waits == round(BUSY_TIMEOUT_SECONDS * 1000) < 500
        for attempt in (lambda: store.read_body(key),
                        lambda: store.save_body(key, base.token, "x", base.title),
                        store.list_notes):
            with pytest.raises(StoreError) as failure:
                attempt()
            assert failure.value.kind == "busy" and failure.value.transient
        holder.execute("ROLLBACK")
        holder.close()
        assert rows_of(sample_db) == before
        assert store.save_body(key, base.token, "<p>later</p>", base.title).kind == "saved"


@pytest.mark.parametrize("journal", ["delete", "wal"])
def test_no_write_starts_while_another_program_reads(sample_db, other_process, journal):
    """A program that reads and then writes in one transaction would fail
    at once if Tessary took the write lock in between: Tessary waits (see
    store.locks).  In WAL mode readers and writers do not stand in each
    other's way."""
    with contextlib.closing(sqlite3.connect(sample_db)) as db:
        db.execute(f"PRAGMA journal_mode = {journal}")
    reader = other_process(sample_db)
    with opened(sample_db) as (store, keys):
        key = keys["Welcome to Tessary"]
        base = store.read_body(key)
        reader.run("BEGIN")
        reader.run("SELECT count(*) FROM DocObj")
        if journal == "delete":
            with pytest.raises(StoreError) as failure:
                store.save_body(key, base.token, "<p>mine</p>", base.title)
            assert failure.value.kind == "others"
            # The reader can still write: nothing of Tessary's is in its way.
            assert reader.run("UPDATE DocObj SET docData = 'tool' WHERE docID = 2") == "[]\n"
        else:
            assert store.save_body(key, base.token, "<p>wal</p>", base.title).kind == "saved"
        reader.run("COMMIT")
        assert store.save_body(key, base.token, "<p>mine</p>", base.title).kind in (
            "saved", "conflict")
    with contextlib.closing(sqlite3.connect(sample_db)) as db:
        assert db.execute("PRAGMA journal_mode").fetchone() == (journal,)
    assert bodies(sample_db)["Welcome to Tessary"] == "<p>mine</p>"


@pytest.fixture
def unprivileged_store():
    """Runs lines of Python as a user who is bound by file modes, with
    `store` and `body` the open sample note of a database of that user's:
    (database, run), run(lines) giving the lines printed."""
    prefix = unprivileged_prefix()
    if prefix is None:
        pytest.skip("running as root with no way to drop the privileges")
    folder = pathlib.Path(tempfile.mkdtemp(prefix="tessary-read-only-"))
    database = make_db(folder / "notes.db", [(1, "one", "<p>1</p>")])
    # The file and its folder are the user's own, who may change their modes.
    uid = int(prefix[1].split("=")[1]) if prefix else os.getuid()
    for path in (folder, database):
        os.chown(path, uid, -1)
    # A copy of the component that user can read wherever the checkout is
    # (one in root's home is not readable by anyone else).
    code = pathlib.Path(tempfile.mkdtemp(prefix="tessary-code-"))
    code.chmod(0o755)
    shutil.copytree(SOURCE / "tessary_app", code / "tessary_app",
                    ignore=shutil.ignore_patterns("__pycache__"))

    def run(lines):
        script = (
            "import os, sys; sys.path.insert(0, sys.argv[1])\n"
            "from tessary_app.store import NoteStore, StoreError\n"
            "store, rows, _ = NoteStore.open(sys.argv[2])\n"
            "key = rows[0].key\n"
            "body = store.read_body(key)\n"
            "def attempt(step):\n"
            "    try:\n"
            "        return step()\n"
            "    except StoreError as error:\n"
            "        print(error.kind, error)\n"
        ) + lines
        result = subprocess.run([*prefix, sys.executable, "-c", script, str(code),
                                 str(database)], capture_output=True, text=True, timeout=60,
                                cwd=code)
        assert result.returncode == 0, result.stderr
        return result.stdout.splitlines()

    try:
        yield database, run
    finally:
        for path in folder.iterdir():
            path.unlink()
        folder.rmdir()
        shutil.rmtree(code)


def test_read_only_database_is_said_so_and_never_written(unprivileged_store):
    database, run = unprivileged_store
    database.chmod(0o444)
    before = database.read_bytes()
    printed = run("print(store.read_only_reason)\n"
                  "attempt(lambda: store.save_body(key, body.token, 'x', 'one'))\n"
                  "attempt(lambda: store.create_note('new'))\n")
    reason = "you have no permission to change the file"
    assert printed == [reason] + [f"readonly the database is read-only: {reason}"] * 2
    assert database.read_bytes() == before


def test_a_file_made_read_only_while_open_is_no_longer_written(unprivileged_store):
    _, run = unprivileged_store
    printed = run("print(repr(store.read_only_reason))\n"
                  "os.chmod(sys.argv[2], 0o444)\n"
                  "before = open(sys.argv[2], 'rb').read()\n"
                  "attempt(lambda: store.save_body(key, body.token, '<p>x</p>', 'one'))\n"
                  "print(open(sys.argv[2], 'rb').read() == before)\n"
                  "os.chmod(sys.argv[2], 0o644)\n"
                  "saved = attempt(lambda: store.save_body(key, body.token, '<p>x</p>', 'one'))\n"
                  "print(saved.kind)\n")
    assert printed == [
        "''", "readonly the database cannot be written now: you have no permission to change"
        " the file", "True", "saved"]


def test_file_deleted_or_replaced_under_the_window_is_not_written(sample_db):
    with opened(sample_db) as (store, keys):
        key = keys["Welcome to Tessary"]
        base = store.read_body(key)
        moved = sample_db.with_name("moved.db")
        os.rename(sample_db, moved)
        with pytest.raises(StoreError) as failure:
            store.save_body(key, base.token, "<p>lost?</p>", base.title)
        assert failure.value.kind == "gone"
        assert store.file_replaced()
    assert "<p>lost?</p>" not in bodies(moved).values()


def test_side_tables_stay_out_of_sight_of_docobj_readers(sample_db):
    before_schema = {row[1]: row for row in schema_of(sample_db)}
    with opened(sample_db) as (store, keys):
        names = list(keys)
        store.save_order([keys[name] for name in reversed(names)])
        new = store.create_note("Fresh", "<p>fresh</p>")
        trash_id = store.delete_note(keys[names[0]])
        assert [row.title for row in store.list_notes()] == [*reversed(names[1:]), "Fresh"]
        assert [entry.title for entry in store.trash()] == [names[0]]
        restored = store.restore_note(trash_id)
        assert store.read_body(restored).title == names[0]
        assert [row.title for row in store.list_notes()] == [*reversed(names), "Fresh"]
        assert store.read_body(new).text == "<p>fresh</p>"
    after_schema = {row[1]: row for row in schema_of(sample_db)}
    # DocObj is as it was, with no trigger; only Tessary's own tables are new.
    assert after_schema["DocObj"] == before_schema["DocObj"]
    assert "trigger" not in {row[0] for row in after_schema.values()}
    new_objects = set(after_schema) - set(before_schema)
    assert {after_schema[name][2] for name in new_objects} == {
        "TessaryNoteTree", "TessaryNoteTimes", "TessaryTrash", "TessaryTrashTree",
        "TessaryRevision", "TessaryRevisionText"}
    with contextlib.closing(sqlite3.connect(sample_db)) as db:
        seen = db.execute(REFONT_SELECT).fetchall()
    assert sorted(name for _, name, _ in seen) == sorted([*names, "Fresh"])


def test_three_columns_without_a_key_and_with_odd_doc_ids(tmp_path):
    """docID may be shared, NULL or text; each note is still its own, and new
    notes get a number that no other note has."""
    database = make_db(tmp_path / "loose.db", [
        (7, "twin a", "<p>a</p>"), (7, "twin b", "<p>b</p>"), (None, "no id", "<p>n</p>"),
        ("12", "text id", "<p>t</p>"), (3, "extra", b"\x00binary")])
    with opened(database) as (store, keys):
        base = store.read_body(keys["twin a"])
        assert store.save_body(keys["twin a"], base.token, "<p>A</p>", "twin a").kind == "saved"
        store.rename_note(keys["twin b"], "twin B")
        new = store.create_note("new one")
        trash_id = store.delete_note(keys["no id"])
        store.restore_note(trash_id)
        assert store.read_body(keys["extra"]).kind == "blob"
    with contextlib.closing(sqlite3.connect(database)) as db:
        rows = dict(db.execute("SELECT docDisplayName, docID FROM DocObj").fetchall())
        saved = bodies(database)
    assert (saved["twin a"], saved["twin B"]) == ("<p>A</p>", "<p>b</p>")
    assert rows["new one"] == 8 and rows["no id"] is None
    assert new.rowid == 6


def test_trash_keeps_whole_rows_and_restores_under_a_free_doc_id(tmp_path):
    database = make_db(
        tmp_path / "wide.db", [(1, "one", "<p>1</p>", b"\x01\x02", 4.5), (2, "two", None, None, 0)],
        schema="CREATE TABLE DocObj (docID INTEGER PRIMARY KEY, docDisplayName TEXT,"
               " docData TEXT, attachment BLOB, score REAL)")
    original = rows_of(database)[0]
    with opened(database) as (store, keys):
        trash_id = store.delete_note(keys["one"])
        assert [row.title for row in store.list_notes()] == ["two"]
        assert store.create_note("takes 3").rowid == 3  # not 1: the trash holds docID 1
        first = store.restore_note(trash_id)
        assert store.read_body(first).text == "<p>1</p>"
        with pytest.raises(StoreError):
            store.restore_note(trash_id)
        second = store.delete_note(keys["two"])
        with contextlib.closing(sqlite3.connect(database)) as other:
            other.execute("INSERT INTO DocObj VALUES (2, 'took 2', '', NULL, NULL)")
            other.commit()
        moved = store.restore_note(second)
        store.purge()
        assert store.trash() == []
    assert rows_of(database)[0] == original
    assert moved.rowid == 4 and moved.doc_key == b"4"


def test_new_database_is_made_only_where_nothing_is(tmp_path):
    path = tmp_path / "new.db"
    create_database(str(path))
    with opened(path) as (store, keys):
        assert keys == {}
        store.create_note("first")
    existing = tmp_path / "diary.txt"
    existing.write_text("my diary")
    with pytest.raises(StoreError, match="exists already"):
        create_database(str(existing))
    assert existing.read_text() == "my diary"
    assert sorted(p.name for p in tmp_path.iterdir()) == ["diary.txt", "new.db"]


# ------------------------------------------- identity, odd tables, odd columns


def vacuumed_after_deleting_the_first(path):
    """A VACUUM by another program, which gives the rows of a table without
    an INTEGER PRIMARY KEY new rowids once a row before them is gone."""
    with contextlib.closing(sqlite3.connect(path)) as db:
        db.execute("DELETE FROM DocObj WHERE docDisplayName = 'gone'")
        db.commit()
        db.execute("VACUUM")


def test_a_note_renumbered_by_a_vacuum_is_found_by_its_doc_id(tmp_path):
    database = make_db(tmp_path / "loose.db", [
        (1, "gone", "<p>0</p>"), (4, "twin", "<p>a</p>"), (2, "one", "<p>1</p>"),
        (4, "twin", "<p>b</p>"), (3, "two", "<p>2</p>")])
    with opened(database) as (store, keys):
        old = keys["two"]
        base = store.read_body(old)
        twins = [row.key for row in store.list_notes() if row.title == "twin"]
        vacuumed_after_deleting_the_first(database)
        assert store.find(old) != old and store.find(old).doc_key == old.doc_key
        assert store.read_body(old).key == store.find(old)
        outcome = store.save_body(old, base.token, "<p>2 more</p>", "two")
        assert (outcome.kind, outcome.key) == ("saved", store.find(old))
        store.rename_note(old, "two!")
        # Two notes with one docID cannot be told apart once renumbered:
        # such a note is saved as a new one, as a deleted note would be.
        twin = store.read_body(twins[0])
        assert store.find(twins[0]) is None and twin is None
    assert sorted(row[1:] for row in rows_of(database)) == [
        (2, b"one", b"<p>1</p>"), (3, b"two!", b"<p>2 more</p>"), (4, b"twin", b"<p>a</p>"),
        (4, b"twin", b"<p>b</p>")]


def test_text_waiting_for_a_renumbered_note_is_saved_into_it(tmp_path, state_folder):
    from tessary_app.session import recovery
    from tessary_app.session.save_queue import SaveQueue

    database = make_db(tmp_path / "loose.db", [(1, "gone", ""), (2, "one", "<p>1</p>")])
    with opened(database) as (store, keys):
        base = store.read_body(keys["one"])
        queue = SaveQueue(store, recovery.RecoveryFile(str(database)))
        queue.put(recovery.UnsavedText(keys["one"], "one", base.token, "<p>typed</p>"))
        vacuumed_after_deleting_the_first(database)
        ((text, outcome),) = queue.save_all()
        assert outcome.kind == "saved" and outcome.key.rowid == 1
    assert bodies(database) == {"one": "<p>typed</p>"}


WITHOUT_ROWID = ("CREATE TABLE DocObj (docID INTEGER PRIMARY KEY, docDisplayName TEXT,"
                 " docData TEXT) WITHOUT ROWID")


def test_a_table_without_rowids_is_read_and_written_by_doc_id(tmp_path):
    database = make_db(tmp_path / "wr.db", [(3, "three", "<p>3</p>"), (1, "one", "<p>1</p>")],
                       schema=WITHOUT_ROWID)
    with opened(database) as (store, keys):
        assert list(keys) == ["one", "three"]
        assert [text for _, text in store.search_texts(0, 10)] == ["<p>1</p>", "<p>3</p>"]
        (first, _), = store.search_texts(0, 1)
        assert [text for _, text in store.search_texts(first, 10)] == ["<p>3</p>"]
        base = store.read_body(keys["one"])
        assert store.save_body(keys["one"], base.token, "<p>one!</p>", "one").kind == "saved"
        store.rename_note(keys["three"], "drei")
        new = store.create_note("four", "<p>4</p>")
        assert store.read_body(new).text == "<p>4</p>"
        trash_id = store.delete_note(keys["one"])
        assert store.read_body(store.restore_note(trash_id)).text == "<p>one!</p>"
        store.save_order([new, keys["one"]])
        assert [row.title for row in store.list_notes()] == ["four", "one", "drei"]
    assert bodies(database) == {"one": "<p>one!</p>", "drei": "<p>3</p>", "four": "<p>4</p>"}


def test_a_shared_doc_id_without_rowids_leaves_both_notes_as_they_are(tmp_path):
    database = make_db(tmp_path / "wr.db", [("a", 7, "<p>a</p>"), ("b", 7, "<p>b</p>")],
                       schema="CREATE TABLE DocObj (docDisplayName PRIMARY KEY, docID, docData)"
                              " WITHOUT ROWID")
    before = rows_of_without_rowid(database)
    with opened(database) as (store, _):
        (row, _) = store.list_notes()
        for attempt in (lambda: store.read_body(row.key),
                        lambda: store.save_body(row.key, ("text", b""), "<p>x</p>", "x"),
                        lambda: store.delete_note(row.key)):
            with pytest.raises(StoreError, match="cannot be told apart"):
                attempt()
    assert rows_of_without_rowid(database) == before


def rows_of_without_rowid(path):
    with contextlib.closing(sqlite3.connect(path)) as db:
        return db.execute("SELECT * FROM DocObj ORDER BY 1").fetchall()


def test_doc_obj_columns_named_like_the_trashs_own_are_kept(tmp_path):
    database = make_db(
        tmp_path / "odd.db", [(1, "one", "<p>1</p>", "yesterday", 99, "x")],
        schema="CREATE TABLE DocObj (docID INTEGER PRIMARY KEY, docDisplayName, docData,"
               ' trashedAt, TrashID, "DocObj.trashedAt")')
    before = rows_of(database)
    with opened(database) as (store, keys):
        trash_id = store.delete_note(keys["one"])
        assert [entry.title for entry in store.trash()] == ["one"]
        store.restore_note(trash_id)
    assert rows_of(database) == before


# A value of every storage class, as another program may write it: (SQL,
# the title it shows as, what a body of it is read as, a word that finds
# it in the title or the body).  HTML, so that the export needs no toolkit.
STORED_VALUES = {
    "integer": ("99", "99", "integer", "99"),
    "real": ("2.5", "2.5", "real", "2.5"),
    "text": ("'<p>Plain words</p>'", "<p>Plain words</p>", "text", "plain"),
    "blob of text": ("CAST('<p>Blob words</p>' AS BLOB)", "<p>Blob words</p>", "text", "blob"),
    "binary blob": ("x'00ff'", "\x00\ufffd", "blob", None),
    "null": ("NULL", "(untitled)", "null", None),
    "text in an integer column": ("'<p>Plain words</p>'", "<p>Plain words</p>", "text", "plain"),
}


@pytest.mark.parametrize("column", ["docID", "docDisplayName", "docData"])
@pytest.mark.parametrize("stored", STORED_VALUES)
def test_every_storage_class_in_every_column_is_read_listed_searched_and_exported(
        tmp_path, column, stored):
    from tessary_app.exchange.export import export_database
    from tessary_app.store.note_index import NoteIndex, NoteSource

    sql, title, kind, word = STORED_VALUES[stored]
    declared = "INTEGER" if stored == "text in an integer column" else ""
    database = make_db(tmp_path / "odd.db", [], schema=(
        f"CREATE TABLE DocObj (docID {declared}, docDisplayName {declared}, docData {declared})"))
    odd = {"docID": "1", "docDisplayName": "'First'", "docData": "'<p>first words</p>'",
           column: sql}
    with contextlib.closing(sqlite3.connect(database)) as db:
        db.execute(f"INSERT INTO DocObj VALUES ({odd['docID']}, {odd['docDisplayName']},"
                   f" {odd['docData']})")
        db.execute("INSERT INTO DocObj VALUES (2, 'Second', '<p>second words</p>')")
        db.commit()
    shown = title if column == "docDisplayName" else "First"
    read_as = kind if column == "docData" else "text"
    if column == "docData" and kind != "text" or column == "docID" or word is None:
        word = "first"
    before = rows_of(database)

    with opened(database) as (store, keys):
        assert sorted(keys) == sorted([shown, "Second"])
        assert store.read_body(keys[shown]).kind == read_as

    index = NoteIndex.open(str(database), str(tmp_path / "cache"))
    source = NoteSource(str(database))
    try:
        assert index.start_pass(source).run()
        assert [note.title for note in index.search("second").notes] == ["Second"]
        assert [note.title for note in index.search(word).notes] == [shown]
    finally:
        source.close()
        index.close()

    report = export_database(str(database), str(tmp_path / "export"), "html")
    assert sorted(title for title, _name in report.written) == sorted(
        [shown, "Second"] if read_as == "text" else ["Second"])
    assert rows_of(database) == before


def test_text_stored_as_a_blob_is_edited_and_stays_a_blob(tmp_path):
    database = make_db(tmp_path / "blob.db", [(1, "Blob", "<p>old</p>".encode())])
    with opened(database) as (store, keys):
        body = store.read_body(keys["Blob"])
        first = store.save_body(keys["Blob"], body.token, "<p>new</p>", "Blob")
        second = store.save_body(keys["Blob"], first.token, "<p>newer</p>", "Blob")
        assert (first.kind, second.kind) == ("saved", "saved")
        assert store.read_body(keys["Blob"]).token == second.token
    with contextlib.closing(sqlite3.connect(database)) as db:
        assert db.execute("SELECT typeof(docData), docData FROM DocObj").fetchall() == [
            ("blob", b"<p>newer</p>")]


TESSARY_TABLES = ["TessaryNoteOrder", "TessaryNoteTree", "TessaryTrashTree", "TessaryNoteTimes",
                  "TessaryTrash", "TessaryConflict", "TessaryRevision", "TessaryRevisionText"]


@pytest.mark.parametrize("name", TESSARY_TABLES)
def test_a_view_with_the_name_of_a_tessary_table_never_stops_a_save(tmp_path, name):
    database = make_db(tmp_path / "views.db", [(1, "one", "<p>1</p>"), (2, "two", "<p>2</p>")],
                       "CREATE TABLE DocObj (docID INTEGER PRIMARY KEY, docDisplayName, docData)")
    with contextlib.closing(sqlite3.connect(database)) as db:
        db.execute(f"CREATE VIEW {name} AS SELECT 1 AS x")
        db.commit()
    with opened(database) as (store, keys):
        body = store.read_body(keys["one"])
        assert store.save_body(keys["one"], body.token, "<p>new</p>", "one",
                               keep="before-conflict").kind == "saved"
        changed = store.save_body(keys["two"], store.read_body(keys["two"]).token, "<p>x</p>",
                                  "two")
        with contextlib.closing(sqlite3.connect(database)) as other:
            other.execute("UPDATE DocObj SET docData = '<p>theirs</p>' WHERE docID = 2")
            other.commit()
        assert store.save_body(keys["two"], changed.token, "<p>mine</p>", "two").kind == \
            "conflict"
        store.rename_note(keys["one"], "one again")
        three = store.create_note("three")
        # What needs the table itself is refused with a sentence, and
        # changes nothing.
        refused = []
        for change in (lambda: store.delete_note(three),
                       lambda: store.save_order([keys["two"], keys["one"]])):
            try:
                change()
            except StoreError as error:
                assert f"has a view named {name}" in str(error)
                refused.append(error)
    saved = bodies(database)
    assert (saved["one again"], saved["two"]) == ("<p>new</p>", "<p>mine</p>")
    assert ("three" in saved) == (name in ("TessaryTrash", "TessaryTrashTree"))
    assert len(refused) == (name in ("TessaryTrash", "TessaryTrashTree", "TessaryNoteTree"))


def test_the_tag_pass_says_busy_while_another_program_holds_the_database(tmp_path):
    # Looking for the tags' table reads the schema: under another
    # program's exclusive lock that was an sqlite3 error the tag pass did
    # not expect, and a traceback on standard error.
    from tessary_app.store.tags import forget_missing, put_tags, tags_of_chunk

    path = make_db(tmp_path / "notes.db", [(1, "a", "<p>#physics</p>")])
    store, _rows, _ = NoteStore.open(str(path))
    holder = sqlite3.connect(path, isolation_level=None)
    try:
        holder.execute("BEGIN EXCLUSIVE")
        for step in (lambda: put_tags(store, {b"1": ["physics"]}),
                     lambda: forget_missing(store), lambda: tags_of_chunk(store, None)):
            with pytest.raises(StoreError) as raised:
                step()
            assert raised.value.transient
    finally:
        holder.execute("ROLLBACK")
        holder.close()
        store.close()
