# SPDX-License-Identifier: GPL-3.0-or-later
"""The search index and links in Tessary's cache, without a display: what
a query finds, the index following changes and making itself anew, and
backlinks by identity."""

import contextlib
import os
import sqlite3
import stat
import threading

import pytest

from conftest import make_db
from tessary_app.text.search_query import match_spans, parse
from tessary_app.store import note_index
from tessary_app.store.links import note_href
from tessary_app.store.note_index import IndexDamaged, NoteIndex, NoteSource

QT_HEAD = ('<!DOCTYPE HTML PUBLIC "-//W3C//DTD HTML 4.0//EN">\n<html><head><meta name="qrichtext"'
           ' content="1" /><style type="text/css">\np, li { white-space: pre-wrap; }\n</style>'
           "</head><body style=\" font-family:'Arial'; font-size:11pt;\">\n")


def qt_note(*paragraphs):
    return QT_HEAD + "".join(f"<p>{text}</p>" for text in paragraphs) + "</body></html>"


NOTES = [
    (1, "Budget 2024", qt_note('The <span style=" font-weight:600;">bud</span>get for the'
                               " Caf&eacute; &amp; bar", "second&nbsp;line")),
    (2, "Meeting", qt_note("Review the budget", "font-family is no text here")),
    (3, "Recipes", "plain text: café au lait, reviewed"),
    (4, "Binary", b"\x00<p>budget</p>"),
    (5, None, qt_note("untitled but about AND NEAR operators")),
]


def fill(index, database, rows=note_index.CHUNK_ROWS):
    source = NoteSource(str(database))
    try:
        work = index.start_pass(source)
        while not work.step(rows):
            pass
        return work
    finally:
        source.close()


@pytest.fixture
def indexed(tmp_path):
    database = make_db(tmp_path / "notes.db", NOTES)
    index = NoteIndex.open(str(database), str(tmp_path / "cache"))
    fill(index, database, rows=2)
    yield index, database
    index.close()


def titles(result):
    return [note.title for note in result.notes]


@pytest.mark.parametrize("query, found", [
    ("budget", ["Budget 2024", "Meeting"]),    # not the binary note
    ("BUD", ["Budget 2024", "Meeting"]),       # a beginning of a word, any case
    ("cafe", ["Budget 2024", "Recipes"]),      # entities decoded, accents ignored
    ("café bar", ["Budget 2024"]),             # every word
    ("second line", ["Budget 2024"]),
    ('"budget for"', ["Budget 2024"]),         # a phrase: next to each other, in order
    ('"for budget"', []),
    ('"cafe au lait"', ["Recipes"]),          # ... also in text that is not ASCII
    ('"au café"', []),
    ('"get for"', []),                         # ... from the beginning of a word
    ('"review the', ["Meeting"]),              # a phrase still being typed
    ('"review the bud', ["Meeting"]),
    ('"review the bud"', []),                  # ... closed: "bud" must be a whole word
    ("font-family", ["Meeting"]),              # the phrase "font family", here as text
    ("span", []),                              # markup is no text
    ("qrichtext", []),
    ("white-space", []),
    ("review", ["Meeting", "Recipes"]),
    ("AND NEAR", ["(untitled)"]),              # query syntax is only words
    ('title: "* ^ NEAR( OR', []),
    ("- & ... \"", []),                        # nothing to look for
])
def test_a_search_finds_words_of_the_text_not_its_markup(indexed, query, found):
    index, _ = indexed
    result = index.search(query)
    assert sorted(titles(result)) == sorted(found)
    assert result.total == len(found) and not result.more and result.complete


def test_a_match_in_the_title_ranks_first(indexed):
    index, _ = indexed
    index.note_saved(3, b"3", "Recipes", "<p>budget budget budget budget</p>")
    assert titles(index.search("budget")) == ["Budget 2024", "Recipes", "Meeting"]


def test_matches_are_found_again_in_the_text_to_highlight(indexed):
    index, _ = indexed
    result = index.search('caf "the bud')
    text, spans = index.excerpt(result.notes[0].rowid, result.terms)
    assert [text[a:b] for a, b in spans] == ["The budget", "Café"]
    assert match_spans("Ünïcode naïve, NAIVE", parse("naive")) == [(8, 13), (15, 20)]


def test_the_index_follows_changes_and_tessarys_own_saves(indexed):
    index, database = indexed
    with contextlib.closing(sqlite3.connect(database)) as other:
        other.execute("UPDATE DocObj SET docData = '<p>nothing left</p>' WHERE docID = 2")
        other.execute("DELETE FROM DocObj WHERE docID = 3")
        other.execute("INSERT INTO DocObj VALUES (9, 'New', 'budget review')")
        other.commit()
    assert sorted(titles(index.search("budget"))) == ["Budget 2024", "Meeting"]  # not yet
    assert index.needs_pass()  # the file changed since the pass began
    index.changed_elsewhere()
    assert not index.search("budget").complete
    work = fill(index, database)
    assert (work.rows_read, work.changed) == (5, 2)
    assert titles(index.search("budget")) == ["Budget 2024", "New"]
    assert titles(index.search("review")) == ["New"]
    index.note_saved(2, b"2", "Meeting", qt_note("budget again"))
    assert sorted(titles(index.search("budget"))) == ["Budget 2024", "Meeting", "New"]
    index.note_removed(2)
    assert titles(index.search("again")) == []
    assert not index.needs_pass()
    # One note read again from the database, as after a rename or a restore.
    with contextlib.closing(sqlite3.connect(database)) as own:
        own.execute("UPDATE DocObj SET docDisplayName = 'Renamed' WHERE docID = 9")
        own.commit()
    source = NoteSource(str(database))
    index.refresh(source, 6)  # the note added as docID 9
    index.refresh(source, 3)  # gone: stays forgotten
    source.close()
    assert titles(index.search("renamed")) == ["Renamed"] and index.count() == 4


def test_the_index_outlives_the_session_and_is_made_anew_when_damaged(tmp_path):
    database = make_db(tmp_path / "notes.db", NOTES)
    cache = tmp_path / "cache"
    index = NoteIndex.open(str(database), str(cache))
    fill(index, database)
    path = index.path
    index.close()
    assert stat.S_IMODE(os.stat(cache).st_mode) == 0o700
    assert stat.S_IMODE(os.stat(path).st_mode) == 0o600
    assert os.path.basename(path) == "notes-{0:x}-{1:x}.index".format(
        os.stat(database).st_dev, os.stat(database).st_ino)
    # Opened again on an unchanged database: ready at once.
    index = NoteIndex.open(str(database), str(cache))
    assert not index.needs_pass() and titles(index.search("recipes")) == ["Recipes"]
    index.close()
    for damage in ("garbage", "other format"):
        if damage == "garbage":
            with open(path, "r+b") as file:
                file.seek(0)
                file.write(b"\x00" * 4096)
        else:
            with contextlib.closing(sqlite3.connect(path)) as other:
                other.execute("PRAGMA user_version = 99")
        index = NoteIndex.open(str(database), str(cache))
        assert index.needs_pass() and index.count() == 0
        fill(index, database)
        assert titles(index.search("recipes")) == ["Recipes"]
        index.close()
    # Damaged while in use: said so, for the caller to open it anew.
    index = NoteIndex.open(str(database), str(cache))
    index.connection.execute("PRAGMA wal_checkpoint(TRUNCATE)")
    with open(path, "r+b") as file:
        file.seek(4096)
        file.write(b"\xff" * (os.path.getsize(path) - 4096))
    reader = NoteIndex.open_again(index)
    with pytest.raises(IndexDamaged):
        reader.search("recipes")
    reader.close()
    index.close()


def test_an_unusable_cache_folder_gives_a_temporary_index(tmp_path):
    database = make_db(tmp_path / "notes.db", NOTES)
    blocked = tmp_path / "cache"
    blocked.write_text("a file where the folder should be")
    index = NoteIndex.open(str(database), str(blocked))
    assert index.problem.startswith(f"The search index cannot be kept in {blocked} (")
    assert index.problem.endswith("), so it is made anew at each start.")
    fill(index, database)
    assert titles(index.search("recipes")) == ["Recipes"]
    path = index.path
    assert stat.S_IMODE(os.stat(os.path.dirname(path)).st_mode) == 0o700
    index.close()
    assert not os.path.exists(os.path.dirname(path))


def test_the_database_is_never_written(tmp_path):
    database = make_db(tmp_path / "notes.db", NOTES)
    before = database.read_bytes()
    index = NoteIndex.open(str(database), str(tmp_path / "cache"))
    fill(index, database)
    index.close()
    assert database.read_bytes() == before
    assert sorted(path.name for path in tmp_path.iterdir()) == ["cache", "notes.db"]


def test_past_its_limit_ranking_gives_way_to_the_newest_notes(indexed, monkeypatch):
    index, _ = indexed
    monkeypatch.setattr(note_index, "RANK_LIMIT", 3)
    assert [note.rowid for note in index.search("b").notes] == [5, 4, 2]  # and 1
    assert index.search("b")[1:3] == (3, True)
    assert [note.rowid for note in index.search("budget").notes] == [1, 2]  # ranked


def test_a_phrase_held_by_many_notes_lists_the_newest_that_hold_it(tmp_path, monkeypatch):
    rows = [(n, f"note {n}", f"<p>{'the review' if n % 3 else 'review the'} of {n}</p>")
            for n in range(1, 31)]
    database = make_db(tmp_path / "notes.db", rows)
    index = NoteIndex.open(str(database), str(tmp_path / "cache"))
    fill(index, database)
    monkeypatch.setattr(note_index, "RANK_LIMIT", 10)
    result = index.search('"the review"', limit=4)
    assert [note.rowid for note in result.notes] == [29, 28, 26, 25]
    assert (result.total, result.more) == (4, True)
    # Of up to RANK_LIMIT, every one is read: all are counted.
    monkeypatch.setattr(note_index, "RANK_LIMIT", 20)
    result = index.search('"the review" 2', limit=4)  # 11 notes hold 2...
    assert [note.rowid for note in result.notes] == [29, 28, 26, 25]
    assert (result.total, result.more) == (8, False)
    index.close()


def test_backlinks_follow_links_by_identity(tmp_path):
    target = note_href(b"1")
    rows = [(1, "Target", qt_note("self link", f'<a href="{target}">me</a>')),
            (2, "Zeta", qt_note(f'<a href="{target}">Target</a>')),
            (3, "alpha", qt_note(f'<a href="{target}">one</a> <a href="{target}">twice</a>')),
            (4, "Unrelated", qt_note('<a href="https://example.org">web</a>'))]
    database = make_db(tmp_path / "notes.db", rows)
    index = NoteIndex.open(str(database), str(tmp_path / "cache"))
    fill(index, database)
    assert [note.title for note in index.backlinks(b"1")] == ["alpha", "Zeta"]
    index.note_saved(3, b"3", "alpha", qt_note("no link now"))
    index.note_saved(1, b"1", "Renamed target", rows[0][2])
    assert [note.title for note in index.backlinks(b"1")] == ["Zeta"]
    assert index.backlinks(b"4") == []
    index.close()


def test_a_pass_in_a_thread_while_searches_go_on(tmp_path):
    rows = [(i, f"note {i}", qt_note(f"word{i % 7} common")) for i in range(1, 400)]
    database = make_db(tmp_path / "notes.db", rows)
    index = NoteIndex.open(str(database), str(tmp_path / "cache"))
    worker_index = NoteIndex.open_again(index)
    progress = []
    thread = threading.Thread(target=lambda: progress.append(
        worker_index.start_pass(NoteSource(str(database))).run(report=progress.append)))
    thread.start()
    seen = 0
    while thread.is_alive():
        seen = max(seen, index.search("common").total)
    thread.join()
    assert progress[-1] is True and progress[-2].rows_read == 399
    assert index.search("common").total == 399 and index.search("word3").total == 57
    worker_index.close()
    index.close()


UNSPACED_NOTES = [
    (1, "Weather", "<p>今日は良い天気です。</p>"),
    (2, "Trip", "<p>東京旅行の写真</p>"),
    (3, "Seoul", "<p>서울에서 만나요</p>"),
    (4, "Thai", "<p>สวัสดีครับ</p>"),
    (5, "Mixed", "<p>Tessary東京版 and more</p>"),
    (6, "天気予報", "<p>forecast</p>"),
]


@pytest.mark.parametrize("query, found, highlighted", [
    ("天気", ["Weather", "天気予報"], "天気"),   # inside a sentence, and a title
    ("旅行", ["Trip"], "旅行"),
    ("東京", ["Trip", "Mixed"], "東京"),
    ("京旅", ["Trip"], "京旅"),
    ("天", ["Weather", "天気予報"], "天"),
    ("気天", [], None),                         # in this order only
    ('"良い天気"', ["Weather"], "良い天気"),
    ("が", [], None),                           # kana keep their marks: か is not が
    ("울에", ["Seoul"], "울에"),
    ("ดีค", ["Thai"], "ดีค"),
    ("東京版 more", ["Mixed"], "東京版"),
    ("Tessary東京", ["Mixed"], "Tessary東京"),
])
def test_words_are_found_inside_text_written_without_spaces(tmp_path, query, found,
                                                            highlighted):
    database = make_db(tmp_path / "notes.db", UNSPACED_NOTES)
    index = NoteIndex.open(str(database), str(tmp_path / "cache"))
    fill(index, database)
    result = index.search(query)
    assert sorted(titles(result)) == sorted(found)
    assert result.total == len(found) and not result.more
    if highlighted:
        # The first note listed here holds the words in its text.
        rowid = next(note.rowid for note in result.notes if note.title == found[0])
        text, spans = index.excerpt(rowid, result.terms)
        assert highlighted in [text[a:b] for a, b in spans]
    index.close()


def test_an_index_of_the_earlier_format_is_made_anew(tmp_path):
    """The index in a user's cache from before words of unspaced scripts
    were found is rebuilt on the next start."""
    database = make_db(tmp_path / "notes.db", UNSPACED_NOTES)
    cache = tmp_path / "cache"
    index = NoteIndex.open(str(database), str(cache))
    path = index.path
    index.close()
    NoteIndex.discard(path)
    with contextlib.closing(sqlite3.connect(path)) as earlier:
        earlier.executescript(
            f"PRAGMA application_id = {note_index.APPLICATION_ID};"
            " CREATE TABLE info (name TEXT PRIMARY KEY, value);"
            " CREATE TABLE notes (rowid INTEGER PRIMARY KEY, docKey BLOB, title TEXT,"
            " digest BLOB, text BLOB);"
            " CREATE VIRTUAL TABLE words USING fts5 (title, body, content = '',"
            " tokenize = 'unicode61 remove_diacritics 2', prefix = '1 2 3 4');"
            " CREATE TABLE links (source INTEGER NOT NULL, target BLOB NOT NULL);"
            " INSERT INTO info VALUES ('complete', 1);"
            " PRAGMA user_version = 1;")
    index = NoteIndex.open(str(database), str(cache))
    assert index.needs_pass() and index.count() == 0
    fill(index, database)
    assert titles(index.search("旅行")) == ["Trip"]
    index.close()
