# SPDX-License-Identifier: GPL-3.0-or-later
"""Tags: what is a tag in a text; the table kept in step with Tessary's
changes and another program's; tag: in the search; a tag renamed in every
note as one undoable step; the pane and the quick switcher."""

import contextlib
import sqlite3

import pytest
from PyQt5 import QtWidgets

from conftest import FakeTeller, bodies, make_db
from tessary_app.store.tags import tag_counts, tagged, tags_by_note
from tessary_app.tags.tag_commands import TagCommands
from tessary_app.text.search_query import split_tags
from tessary_app.text.tags import tag_name, tags_in
from test_window import WAIT_MS, launch, search_for, shown_names  # noqa: F401


@pytest.mark.parametrize("body, expected", [
    ("<p>#Physics and #to-read, again #physics.</p>", ["physics", "to-read"]),
    ("<p>page#top, C#, #ff0000, # heading, #1, #42b, http://a.org/#part</p>", []),
    ('<p><a href="http://x/#anchor">link</a> <span style="color:#ff0000">#red</span></p>',
     ["red"]),
    ("plain text #idea-", ["idea"]),  # a tag's last hyphen is punctuation
    ("#Über #naïve", ["naïve", "über"]),
])
def test_a_tag_is_a_word_after_a_hash_in_the_text(body, expected):
    assert tags_in(body) == expected


@pytest.mark.parametrize("typed, expected", [
    ("#Physics", "physics"), ("physics", "physics"), (" to-read ", "to-read"),
    ("1st", None), ("two words", None), ("#", None), ("a#b", None)])
def test_a_tag_name(typed, expected):
    assert tag_name(typed) == expected


@pytest.mark.parametrize("query, expected", [
    ("tag:physics", ("physics", ("physics",))),
    ("rev TAG:Physics tag:#to-read", ("rev Physics #to-read", ("physics", "to-read"))),
    ("pretag:x tag:", ("pretag:x ", ())),
    ("tag:1x", ("1x", ("1x",))),  # no such tag: finds nothing
])
def test_tag_terms_of_a_query(query, expected):
    assert split_tags(query) == expected


def tagged_db(tmp_path):
    return make_db(tmp_path / "n.db", [
        (1, "Waves", "<p>Light #physics #optics</p>"),
        (2, "Orbits", "<p>Kepler #Physics</p>"),
        (3, "Bread", "<p>Flour and #baking</p>"),
        (4, "Plain", "<p>nothing here, not even page#top</p>")])


def wait_for_tags(qtbot, session, expected):
    qtbot.waitUntil(lambda: tag_counts(session.store) == expected, timeout=WAIT_MS)


def test_the_table_follows_tessarys_saves_and_another_programs_changes(
        open_session, tmp_path, qtbot):
    path = tagged_db(tmp_path)
    session = open_session(path)
    wait_for_tags(qtbot, session, [("baking", 1), ("optics", 1), ("physics", 2)])
    assert len(tagged(session.store, ["physics", "optics"])) == 1
    # Typed and saved in Tessary.
    from conftest import open_titled, type_at_end
    note = open_titled(session, "Bread")
    type_at_end(note, " #Recipes")
    session.save_now()
    wait_for_tags(qtbot, session, [("baking", 1), ("optics", 1), ("physics", 2),
                                   ("recipes", 1)])
    # Another program takes a tag out and deletes a note.
    with contextlib.closing(sqlite3.connect(path)) as other:
        other.execute("UPDATE DocObj SET docData = '<p>Light</p>' WHERE docID = 1")
        other.execute("DELETE FROM DocObj WHERE docID = 2")
        other.commit()
    session.watcher.check()
    wait_for_tags(qtbot, session, [("baking", 1), ("recipes", 1)])
    assert list(tags_by_note(session.store).values()) == [["baking", "recipes"]]


def rename_commands(session, undo_stack):
    teller = FakeTeller()
    return TagCommands(lambda: session, teller, undo_stack), teller


def test_a_tag_renamed_in_every_note_in_one_step_and_undone(open_session, tmp_path, qtbot):
    path = tagged_db(tmp_path)
    session = open_session(path)
    wait_for_tags(qtbot, session, [("baking", 1), ("optics", 1), ("physics", 2)])
    undo = QtWidgets.QUndoStack()
    commands, teller = rename_commands(session, undo)
    before = bodies(path)
    assert commands.rename_tag("physics", "#Science")
    assert undo.count() == 1 and undo.undoText() == "Rename the tag #physics to #science"
    texts = bodies(path)
    assert "#science #optics" in texts["Waves"] and "Kepler #science" in texts["Orbits"]
    assert texts["Bread"] == before["Bread"] and "#physics" not in str(texts)
    wait_for_tags(qtbot, session, [("baking", 1), ("optics", 1), ("science", 2)])
    assert teller.said("report") == ["Replaced 2 matches in 2 notes."]
    # Each note's text before is in its history.
    from tessary_app.store.history import NoteHistory
    from tessary_app.store.times import newest_first
    history = NoteHistory(session.store)
    (waves,) = [key for key, title in newest_first(session.store) if title == "Waves"]
    (kept,) = history.versions(waves)
    assert "#physics #optics" in history.read(kept.revision_id).text
    undo.undo()
    assert bodies(path) == before
    wait_for_tags(qtbot, session, [("baking", 1), ("optics", 1), ("physics", 2)])


@pytest.mark.parametrize("old, new, said", [
    ("physics", "two words", ("alert", "\u201ctwo words\u201d cannot be a tag: a tag begins"
                              " with a letter and goes on with letters, digits, _ and -.")),
    ("nosuch", "other", ("report", "No note has the tag #nosuch.")),
    ("physics", "#PHYSICS", None),  # the same tag: nothing to do
])
def test_a_rename_that_cannot_be_made_changes_nothing_and_says_why(
        open_session, tmp_path, old, new, said):
    path = tagged_db(tmp_path)
    session = open_session(path)
    undo = QtWidgets.QUndoStack()
    commands, teller = rename_commands(session, undo)
    before = bodies(path)
    assert not commands.rename_tag(old, new)
    assert bodies(path) == before and undo.count() == 0
    assert [told[:2] for told in teller.told] == ([said] if said else [])


def test_tag_search_the_pane_and_the_switcher_in_the_window(launch, tmp_path, qtbot):
    window = launch(DBName=str(tagged_db(tmp_path)))
    pane = window.tag_commands.pane
    qtbot.waitUntil(lambda: pane.tags() == ["baking", "optics", "physics"], timeout=WAIT_MS)
    assert pane.isVisible()
    search_for(qtbot, window, "tag:physics")
    assert sorted(shown_names(window)) == ["Orbits", "Waves"]
    search_for(qtbot, window, "tag:physics light")
    assert shown_names(window) == ["Waves"]
    search_for(qtbot, window, "physics tag:baking")
    assert shown_names(window) == []
    # A click on a tag in the pane lists its notes.
    window.ui.search.clear()
    pane.list.itemClicked.emit(pane.list.item(0))
    assert window.ui.search.text() == "tag:baking"
    qtbot.waitUntil(lambda: window.search.found is not None and window.search.found.complete,
                    timeout=WAIT_MS)
    assert shown_names(window) == ["Bread"]
    # The tag marked in the pane is the one the search lists, or none.
    for query, marked in [("tag:baking", "baking"), ("", None), ("tag:Optics", "optics"),
                          ("tag:optics light", None), ("optics", None)]:
        window.ui.search.setText(query)
        assert pane.current_tag() == marked, query
    # The switcher shows each note's tags beside its title.
    from tessary_app.search.chooser import note_ranker
    ranked = note_ranker(window.switcher.note_catalogue(), details=window.tag_commands.details())
    assert {choice.text: choice.detail for choice in ranked("")} == {
        "Waves": "#optics #physics", "Orbits": "#physics", "Bread": "#baking", "Plain": ""}


def test_an_export_names_the_tags_and_its_import_reads_back_the_note_alone(tmp_path, qapp):
    from tessary_app.exchange import export, importing
    from tessary_app.store import NoteStore

    database = make_db(tmp_path / "n.db", [
        (1, "Waves", "<p>Light #physics and #optics</p>"), (2, "Plain", "<p>none</p>")])
    for kind in ("markdown", "html"):
        export.export_database(str(database), str(tmp_path / kind), kind)
    markdown = (tmp_path / "markdown" / "Waves.md").read_text(encoding="utf-8")
    assert markdown.startswith("---\ntags: [optics, physics]\n---\n\nLight")
    assert not (tmp_path / "markdown" / "Plain.md").read_text(encoding="utf-8").startswith("---")
    page = (tmp_path / "html" / "Waves.html").read_text(encoding="utf-8")
    assert '<meta name="keywords" content="optics, physics" />' in page
    # Read back: the note, its tags in its text, and no front matter.
    other = tmp_path / "other.md"
    other.write_text("---\ntags: [gone]\n---\n\nNo such tag here\n", encoding="utf-8")
    target = make_db(tmp_path / "back.db", [])
    store, _, _ = NoteStore.open(str(target))
    importing.import_files(store, [str(tmp_path / "markdown" / "Waves.md"), str(other)])
    store.close()
    back = bodies(target)
    assert tags_in(back["Waves"]) == ["optics", "physics"] and "tags:" not in back["Waves"]
    assert "tags: [gone]" in back["other"].replace("\u2029", "\n") or "gone" in back["other"]
