# SPDX-License-Identifier: GPL-3.0-or-later
"""Notes' history without a display: when revisions are kept, identical
versions stored once, compact storage that gives back every byte, restore
and copy, the trash, thinning, and the session's timing rules."""

import contextlib
import random
import sqlite3
import time

import pytest

from conftest import bodies, make_db, rows_of
from tessary_app.session import recovery
from tessary_app.text.merge import merge_texts
from tessary_app.history.revision_policy import RevisionPolicy
from tessary_app.session.save_queue import SaveQueue
from tessary_app.store import NoteHistory, NoteStore, StoreError, revisions, version_text

HOUR, DAY = 3600, 86400
SCHEMA = "CREATE TABLE DocObj (docID INTEGER PRIMARY KEY, docDisplayName TEXT, docData TEXT)"
PARAGRAPH = '<p style=" margin-top:0px;"><span style=" font-size:10pt;">{}</span></p>\n'


def qt_body(*paragraphs):
    return ("<html><head></head><body>\n" + "".join(PARAGRAPH.format(p) for p in paragraphs)
            + "</body></html>")


@pytest.fixture(autouse=True)
def clock(monkeypatch):
    """The revisions' clock, at noon of a fixed day until a test moves it
    (a test never straddles the hour)."""
    now = [1_000 * DAY + 12 * HOUR]
    monkeypatch.setattr(revisions, "CLOCK", lambda: now[0])
    return now


@contextlib.contextmanager
def history_of(path):
    store, rows, _ = NoteStore.open(str(path))
    try:
        yield store, NoteHistory(store), {row.title: row.key for row in rows}
    finally:
        store.close()


def save(store, key, text, keep=None):
    body = store.read_body(key)
    return store.save_body(key, body.token, text, body.title, keep=keep)


def kept(history, key):
    """(reason, text) of the note's revisions, newest first."""
    return [(r.reason, history.read(r.revision_id).text) for r in history.versions(key)]


def count(path, table):
    with contextlib.closing(sqlite3.connect(path)) as db:
        return db.execute(f"SELECT count(*) FROM {table}").fetchone()[0]


# --------------------------------------------------- when versions are kept

def test_the_store_keeps_a_version_before_each_change_it_makes(sample_db):
    with history_of(sample_db) as (store, history, keys):
        recipe = keys["Ratatouille"]
        original = store.read_body(recipe).text
        save(store, recipe, "<p>v1</p>", keep="before-editing")
        save(store, recipe, "<p>v2</p>")  # the session asked for nothing
        store.rename_note(recipe, "Summer stew")
        trash_id = store.delete_note(recipe)
        assert history.versions(recipe) == []
        in_trash = [r.reason for r in history.versions_in_trash(trash_id)]
        restored = store.restore_note(trash_id)
        assert [r.reason for r in history.versions(restored)] == in_trash == [
            "before-delete", "before-rename", "before-editing"]
        assert kept(history, restored) == [("before-delete", "<p>v2</p>"),
                                           ("before-rename", "<p>v2</p>"),
                                           ("before-editing", original)]
        assert [r.title for r in history.versions(restored)] == [
            "Summer stew", "Ratatouille", "Ratatouille"]
        assert history.versions(restored)[1].reason_text == "before rename"
        # A delete right after the rename would find its body and title in
        # the newest revision already: nothing new.
        store.rename_note(restored, "Stew")
        assert len(history.versions_in_trash(store.delete_note(restored))) == 4


@pytest.mark.parametrize("theirs, outcome", [
    ("<p>line one</p>\n<p>theirs</p>", "merged"),  # another paragraph: merged
    ("<p>theirs</p>\n<p>line two</p>", "conflict"),  # the same one: both kept
])
def test_a_save_over_another_programs_change_keeps_both_versions(tmp_path, theirs, outcome):
    database = make_db(tmp_path / "notes.db",
                       [(1, "Plan", "<p>line one</p>\n<p>line two</p>")], SCHEMA)
    with history_of(database) as (store, history, keys):
        key = keys["Plan"]
        mine = store.read_body(key)
        with contextlib.closing(sqlite3.connect(database)) as other:
            other.execute("UPDATE DocObj SET docData = ? WHERE docID = 1", (theirs,))
            other.commit()
        queue = SaveQueue(store, recovery.RecoveryFile(str(database)),
                          merge=lambda base, text, current: merge_texts(base, text, current.text))
        text = recovery.UnsavedText(key, "Plan", mine.token,
                                    "<p>mine</p>\n<p>line two</p>", base_text=mine.text)
        text.keep = "before-editing"
        queue.put(text)
        ((_, saved),) = queue.save_all()
        assert saved.kind == outcome
        # The version Tessary had stored, and the other program's.
        assert kept(history, key) == [("changed-by-other", theirs),
                                      ("replaced-by-other", mine.text)]
        # A version the window held when another program replaced it.
        assert history.keep_version(key, saved.token, "Plan", "replaced-by-other")
        assert not history.keep_version(key, ("integer", "42"), "Plan", "while-editing")
        assert kept(history, key)[0] == ("replaced-by-other", saved.text)


def test_the_reason_to_keep_waits_with_its_text_until_it_is_saved(sample_db, state_folder):
    with history_of(sample_db) as (store, history, keys):
        key = keys["Ratatouille"]
        original = store.read_body(key)
        queue = SaveQueue(store, recovery.RecoveryFile(str(sample_db)))
        first = recovery.UnsavedText(key, "Ratatouille", original.token, "<p>one</p>")
        first.keep = "before-editing"
        queue.put(first)
        with contextlib.closing(sqlite3.connect(sample_db, isolation_level=None)) as holder:
            holder.execute("BEGIN EXCLUSIVE")
            assert queue.save_all() == [] and queue.problem.kind == "busy"
            holder.execute("ROLLBACK")
        # More typing, whose save asks for nothing: the first reason stays.
        queue.put(recovery.UnsavedText(key, "Ratatouille", original.token, "<p>one two</p>"))
        assert [outcome.kind for _, outcome in queue.save_all()] == ["saved"]
        assert kept(history, key) == [("before-editing", original.text)]


@pytest.mark.parametrize("schema", [
    "CREATE TABLE DocObj (docID, docDisplayName, docData)",
    "CREATE TABLE DocObj (docID PRIMARY KEY, docDisplayName, docData) WITHOUT ROWID",
])
def test_a_notes_history_follows_it_when_rows_are_renumbered_or_have_no_rowid(tmp_path,
                                                                              schema):
    database = make_db(tmp_path / "odd.db", [("a", "first", "<p>1</p>"),
                                             ("b", "second", "<p>2</p>")], schema)
    with history_of(database) as (store, history, keys):
        key = keys["second"]
        save(store, key, "<p>2 edited</p>", keep="before-editing")
        if "WITHOUT" not in schema:
            # What a VACUUM may do to a table without an INTEGER PRIMARY KEY.
            with contextlib.closing(sqlite3.connect(database)) as other:
                other.execute("UPDATE DocObj SET rowid = rowid + 10")
                other.commit()
        store.rename_note(key, "Second")
        assert kept(history, key) == [("before-rename", "<p>2 edited</p>"),
                                      ("before-editing", "<p>2</p>")]
        assert history.restore(key, history.versions(key)[1].revision_id).text == "<p>2</p>"
        restored = store.restore_note(store.delete_note(key))
        assert [r.reason for r in history.versions(restored)] == [
            "before-delete", "before-restore", "before-rename", "before-editing"]


def test_a_note_made_again_after_another_program_deleted_it_keeps_its_history(sample_db):
    with history_of(sample_db) as (store, history, keys):
        key = keys["SQL cheat sheet"]  # the highest docID
        base = store.read_body(key)
        save(store, key, "<p>one</p>", keep="before-editing")
        with contextlib.closing(sqlite3.connect(sample_db)) as other:
            other.execute("DELETE FROM DocObj WHERE docID = ?", (int(key.doc_key),))
            other.commit()
        outcome = store.save_body(key, store.read_body(keys["Ratatouille"]).token,
                                  "<p>two</p>", base.title)
        assert outcome.kind == "recreated"
        assert kept(history, outcome.key) == [("before-editing", base.text)]
        assert outcome.key.doc_key == b"9"
        # A new note never takes the docID of a note with a history, even
        # when another program deleted that note.
        with contextlib.closing(sqlite3.connect(sample_db)) as other:
            other.execute("DELETE FROM DocObj WHERE docID = 9")
            other.commit()
        assert store.create_note("new").doc_key == b"10"


def test_reading_a_history_writes_nothing(sample_db):
    before = sample_db.read_bytes()
    with history_of(sample_db) as (store, history, keys):
        assert history.versions(keys["Ratatouille"]) == []
        assert history.versions_in_trash(1) == []
        assert history.read(1) is None
    assert sample_db.read_bytes() == before


# ------------------------------------------------------ stored once, small

def test_identical_versions_are_stored_once(sample_db):
    with history_of(sample_db) as (store, history, keys):
        one, two = keys["Ratatouille"], keys["Backup script"]
        for key in (one, two):
            save(store, key, "<p>same words</p>")
            save(store, key, "<p>next</p>", keep="before-editing")
        assert history.keep(one, "after-editing")
        # The same body and title as the newest revision: nothing new.
        assert not history.keep(one, "before-conflict")
        save(store, one, "<p>same words</p>", keep="while-editing")
        save(store, one, "<p>third</p>", keep="while-editing")
        assert [r.reason for r in history.versions(one)] == [
            "while-editing", "after-editing", "before-editing"]
    # Three revisions of "Ratatouille", one of the other note; two texts.
    assert count(sample_db, "TessaryRevision") == 4
    assert count(sample_db, "TessaryRevisionText") == 2


def test_a_long_history_of_small_edits_takes_little_room(tmp_path):
    rng = random.Random(7)
    words = ["".join(rng.choices("abcdefghijklmnopqrstuvwxyz", k=rng.randint(2, 9)))
             for _ in range(500)]
    paragraphs = [" ".join(rng.choices(words, k=30)) for _ in range(30)]
    database = make_db(tmp_path / "notes.db", [(1, "long", qt_body(*paragraphs))],
                       "CREATE TABLE DocObj (docID INTEGER PRIMARY KEY, docDisplayName TEXT,"
                       " docData TEXT)")
    with history_of(database) as (store, history, keys):
        key = keys["long"]
        for edit in range(60):
            paragraphs[edit * 7 % 30] += f" edit {edit}"
            save(store, key, qt_body(*paragraphs), keep="while-editing")
        versions = history.versions(key)
        assert len(versions) == 60
        assert history.read(versions[-1].revision_id).text.count("edit") == 0
        assert history.read(versions[0].revision_id).text.count(" edit ") == 59
    with contextlib.closing(sqlite3.connect(database)) as db:
        texts, stored, deepest = db.execute(
            "SELECT count(*), sum(length(data)), max(depth) FROM TessaryRevisionText").fetchone()
    # Kept as differences, in short chains: a fraction of 60 compressed copies.
    compressed = len(version_text.compress(qt_body(*paragraphs).encode()))
    assert texts == 60 and deepest == revisions.MAX_DEPTH
    assert stored < 15 * compressed


@pytest.mark.parametrize("base, value", [
    (b"", b""),
    (b"a\nb\nc\n", b"a\nb\nc\n"),
    (b"a\nb\nc", b"a\nB\nc"),  # no newline at the end
    (b"a\r\nb\r\n", b"x\r\na\r\nb\r\ny"),  # at both ends, CRLF
    (b"one\ntwo\nthree\n", b""),
    (b"", b"new\ntext"),
    (b"\x00\xff\nline\n", b"\x00\xfe\nline\nmore\x80"),  # not text at all
    (b"same\n" * 3000 + b"end", b"start\n" + b"same\n" * 2999 + b"END"),
    (b"".join(b"%d\n" % n for n in range(9000)), b"".join(b"%d\n" % (n * 7 % 9000)
                                                         for n in range(9000))),
])
def test_differences_give_back_every_byte(base, value):
    data, carried = version_text.difference(base, value)
    assert version_text.apply_difference(base, data) == value
    assert carried <= len(value)


def test_every_kind_of_body_comes_back_exactly(tmp_path):
    """Bodies other programs store: not UTF-8, binary, numbers, NULL."""
    database = make_db(tmp_path / "odd.db", [
        (1, "undecodable", b"caf\xe9"), (2, "binary", b"\x00\x01"), (3, "number", 42),
        (4, "real", 2.5), (5, "empty", None), (6, "text", "plain")])
    with contextlib.closing(sqlite3.connect(database)) as db:
        db.execute("UPDATE DocObj SET docData = CAST(docData AS TEXT) WHERE docID = 1")
        db.commit()
    before = rows_of(database)
    with history_of(database) as (store, history, keys):
        for title, key in keys.items():
            assert history.keep(key, "before-conflict")
            save(store, key, "<p>overwritten</p>")
        kinds = {}
        for title, key in keys.items():
            (revision,) = history.versions(key)
            kinds[title] = history.read(revision.revision_id).kind
            history.restore(key, revision.revision_id)
    assert kinds == {"undecodable": "undecodable", "binary": "blob", "number": "integer",
                     "real": "real", "empty": "null", "text": "text"}
    assert rows_of(database) == before
    with contextlib.closing(sqlite3.connect(database)) as db:
        assert [kind for (kind,) in db.execute("SELECT typeof(docData) FROM DocObj")] == [
            "text", "blob", "integer", "real", "null", "text"]


def test_a_damaged_kept_version_is_a_sentence(sample_db, clock):
    with history_of(sample_db) as (store, history, keys):
        key = keys["Ratatouille"]
        assert history.keep(key, "before-conflict")
        (revision,) = history.versions(key)
        with contextlib.closing(sqlite3.connect(sample_db)) as db:
            db.execute("UPDATE TessaryRevisionText SET data = x'789c0300000000'")
            db.commit()
        with pytest.raises(StoreError, match=f"version {revision.revision_id} cannot be read"):
            history.read(revision.revision_id)
        with pytest.raises(StoreError):
            history.restore(key, revision.revision_id)
        assert store.read_body(key).title == "Ratatouille"
        # Saving goes on; keeping the same version again mends the damage.
        body = store.read_body(key).text
        clock[0] += HOUR
        save(store, key, "<p>later</p>", keep="while-editing")
        assert [history.read(r.revision_id).text for r in history.versions(key)] == [body] * 2


# ------------------------------------------------------- restore and copy

def test_a_restore_keeps_the_text_it_replaces_so_it_can_be_undone(sample_db):
    with history_of(sample_db) as (store, history, keys):
        key = keys["Ratatouille"]
        yesterday = store.read_body(key).text
        save(store, key, "<p>today</p>", keep="before-editing")
        (old,) = history.versions(key)
        restored = history.restore(key, old.revision_id)
        assert restored.text == yesterday and store.read_body(key).token == restored.token
        undo = history.versions(key)[0]
        assert (undo.reason, history.read(undo.revision_id).text) == (
            "before-restore", "<p>today</p>")
        store.connection.execute("UPDATE TessaryNoteTimes SET modified = 0")
        assert history.restore(key, undo.revision_id).text == "<p>today</p>"
        copy = history.copy_to_new_note(old.revision_id, "Ratatouille (yesterday)")
        assert store.list_notes()[-1].key == copy
        # A restore is a change of the note; a copy is a note made now.
        assert store.note_times(key)[1] > 0 and store.note_times(copy)[0] is not None
        with pytest.raises(StoreError, match="no longer kept"):
            history.restore(key, 999)
    assert bodies(sample_db)["Ratatouille (yesterday)"] == yesterday


def test_notes_that_share_a_doc_id_keep_separate_histories(tmp_path):
    database = make_db(tmp_path / "twins.db", [(7, "twin a", "<p>a</p>"),
                                              (7, "twin b", "<p>b</p>")])
    with history_of(database) as (store, history, keys):
        for title in ("twin a", "twin b"):
            assert history.keep(keys[title], "before-conflict")
        trash_id = store.delete_note(keys["twin a"])
        assert kept(history, keys["twin b"]) == [("before-conflict", "<p>b</p>")]
        assert [r.title for r in history.versions_in_trash(trash_id)] == ["twin a"]


def test_deleting_for_good_takes_the_history_along(sample_db):
    with history_of(sample_db) as (store, history, keys):
        for title in ("Ratatouille", "Backup script"):
            save(store, keys[title], f"<p>{title}</p>", keep="before-editing")
        first = store.delete_note(keys["Ratatouille"])
        second = store.delete_note(keys["Backup script"])
        store.purge(first)
        assert history.versions_in_trash(first) == []
        assert len(history.versions_in_trash(second)) == 2
        store.purge()
    assert count(sample_db, "TessaryRevision") == count(sample_db, "TessaryRevisionText") == 0


# ------------------------------------------------------------- thinning

def test_thinning_keeps_the_last_day_then_hourly_then_daily(monkeypatch):
    monkeypatch.setenv("TZ", "UTC")
    time.tzset()
    now = 1_000 * DAY + 12 * HOUR
    ages = {
        "a": 0, "b": 10 * HOUR,  # last day: all
        "c": DAY + 10 * 60, "d": DAY + 20 * 60,  # same hour: the older stays
        "e": 3 * DAY,  # alone in its hour
        "f": 8 * DAY + 60, "g": 8 * DAY + 2 * HOUR,  # same day: the older stays
        "h": 100 * DAY,  # too old
    }
    revisions_by_age = sorted(ages.items(), key=lambda item: item[1])
    dropped = revisions.to_drop([(name, now - age) for name, age in revisions_by_age], now)
    assert sorted(dropped) == ["c", "f", "h"]
    # The only revision of a note stays, however old.
    assert revisions.to_drop([("old", now - 400 * DAY)], now) == []
    monkeypatch.delenv("TZ")
    time.tzset()


def test_thinning_the_database_drops_old_revisions_and_their_texts(sample_db, clock):
    with history_of(sample_db) as (store, history, keys):
        key = keys["Ratatouille"]
        for month in range(5):
            clock[0] = 1_000 * DAY + month * 30 * DAY
            for title in ("Ratatouille", "Backup script"):
                save(store, keys[title], f"<p>{title} {month}</p>", keep="while-editing")
        # Keeping a revision thins that note: those of 90 days and more went.
        assert [round((clock[0] - r.kept_at) / DAY) for r in history.versions(key)] == [
            0, 30, 60]
        clock[0] += 200 * DAY
        assert history.thin() == 4
        assert [r.reason for r in history.versions(key)] == ["while-editing"]
    assert count(sample_db, "TessaryRevisionText") == 2


# ------------------------------------------------ the session's timing rules

@pytest.mark.parametrize("events, expected", [
    # (seconds, what happens); expected: what each save keeps, then what ended() gives
    ([(0, "edit"), (1, "save"), (3, "edit"), (4, "save")], ["before-editing", None]),
    ([(0, "edit"), (1, "save"), (200, "edit"), (201, "save"), (302, "edit"), (303, "save"),
      (310, "edit"), (311, "save")], ["before-editing", None, "while-editing", None]),
    # A pause of five minutes starts a new stretch of editing.
    ([(0, "edit"), (1, "save"), (400, "edit"), (401, "save")], ["before-editing",
                                                                "before-editing"]),
    # A failed save keeps its reason for the next attempt.
    ([(0, "edit"), (1, "failed"), (2, "save")], ["before-editing", "before-editing"]),
])
def test_revisions_kept_while_editing(events, expected):
    policy = RevisionPolicy()
    seen = []
    for when, event in events:
        if event == "edit":
            policy.edited("note", when)
        else:
            reason = policy.reason_to_keep("note", when)
            seen.append(reason)
            if event == "save":
                policy.saved("note", when, reason)
    assert seen == expected


def test_the_version_saved_last_is_kept_when_editing_ends():
    policy = RevisionPolicy()
    assert policy.ended(0) == []
    for key in ("a", "b"):
        policy.edited(key, 0)
        policy.saved(key, 1, policy.reason_to_keep(key, 1))
    assert policy.ended(60) == [] and policy.ended(60, leaving=["b"]) == ["b"]
    policy.kept("b", 60)
    assert policy.ended(301) == ["a"]
    policy.kept("a", 301)
    policy.moved("a", "a2")
    policy.edited("a2", 302)
    policy.saved("a2", 303, policy.reason_to_keep("a2", 303))
    policy.edited("a2", 304)
    assert policy.reason_to_keep("a2", 305) is None  # the stretch goes on
    policy.saved("a2", 305)
    assert policy.ended(603) == [] and policy.ended(604) == ["a2"]


def test_a_subtree_takes_its_histories_to_the_trash_and_back(sample_db):
    with history_of(sample_db) as (store, history, keys):
        holder, inner = keys["Ratatouille"], keys["Backup script"]
        store.tree.move(inner, holder.doc_key)
        for key, text in ((holder, "<p>stew</p>"), (inner, "<p>rsync</p>")):
            save(store, key, text, keep="before-editing")
        trash_id = store.delete_note(holder)
        # One entry of the trash, whose history is reachable there.
        assert [entry.title for entry in store.trash()] == ["Ratatouille"]
        assert [r.reason for r in history.versions_in_trash(trash_id)][:1] == ["before-delete"]
        store.restore_note(trash_id)
        restored = {store.title_of(key): key for key in store.restored}
        assert len(history.versions(restored["Backup script"])) >= 2
        assert store.tree.parent_of(restored["Backup script"]) == restored["Ratatouille"].doc_key
        store.purge(store.delete_note(restored["Ratatouille"]))
    # Deleted for good, the whole subtree's history goes too.
    assert count(sample_db, "TessaryRevision") == count(sample_db, "TessaryRevisionText") == 0
