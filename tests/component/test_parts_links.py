# SPDX-License-Identifier: GPL-3.0-or-later
"""Following links between notes, and the backlinks, without a window:
the link follower on a session of a temporary database, telling a
FakeTeller."""

import pytest
from PyQt5 import QtWidgets

from conftest import FakeTeller, make_db
from tessary_app.store import NoteKey

SCHEMA = "CREATE TABLE DocObj (docID INTEGER PRIMARY KEY, docDisplayName TEXT, docData TEXT)"
WAIT_MS = 30_000


@pytest.fixture
def links_of(open_session, host):
    """A LinkFollower on a session of the database given, with the note
    `current` (a list holding one key, or None) shown; what it asks for
    is recorded in `asked`."""
    from tessary_app.editing.editor import NoteEditor
    from tessary_app.links.backlinks import BacklinksBar
    from tessary_app.links.link_follower import LinkFollower
    from tessary_app.search.index_keeper import IndexKeeper

    made = []

    class Links:
        def __init__(self, path, answer):
            self.session = open_session(path)
            self.teller = FakeTeller(answer=answer)
            self.index = IndexKeeper(self.teller, host)
            self.index.use(self.session)
            self.editor, self.bar = host.adopt(NoteEditor(), BacklinksBar())
            self.current = [None]
            self.asked = []
            self.follower = LinkFollower(self.editor, self.bar, QtWidgets.QAction(host),
                                         self.index, lambda: self.session,
                                         lambda: self.current[0], self.teller, host)
            self.follower.open_requested.connect(lambda key: self.asked.append(("open", key)))
            self.follower.restore_requested.connect(
                lambda trash_id, title: self.asked.append(("restore", title)))
            made.append(self)

    yield lambda path, answer=True: Links(path, answer)
    for links in made:
        links.index.use(None)


def linked_db(path):
    return make_db(path, [
        (1, "Index", '<p><a href="tessary://note/2">two</a> <a href="tessary://note/3">three</a>'
                     '</p>'),
        (2, "Two", "<p>second</p>"), (3, "Three", '<p><a href="tessary://note/2">2</a></p>')],
        SCHEMA)


IN_THE_TRASH = "The linked note \u201cThree\u201d is in the trash. Restore it?"


@pytest.mark.parametrize("href, answer, asked, told", [
    ("tessary://note/2", True, [("open", NoteKey(2, b"2"))], []),
    ("tessary://note/3", True, [("restore", "Three")], [("ask", IN_THE_TRASH, "Restore", "")]),
    ("tessary://note/3", False, [], [("ask", IN_THE_TRASH, "Restore", "")]),
    ("tessary://note/9", True, [],
     [("warn", "The linked note no longer exists: it was deleted for good.", "link")]),
], ids=["a-note", "in-the-trash", "left-in-the-trash", "deleted-for-good"])
def test_a_link_opens_its_note_offers_one_in_the_trash_or_says_it_is_gone(
        qapp, links_of, tmp_path, href, answer, asked, told):
    links = links_of(linked_db(tmp_path / "l.db"), answer)
    links.session.delete_note(NoteKey(3, b"3"))
    links.follower.follow_link(href)
    assert links.asked == asked and links.teller.told == told


def test_without_a_database_or_with_one_gone_a_link_goes_nowhere(qapp, links_of, tmp_path):
    links = links_of(linked_db(tmp_path / "l.db"))
    links.session.store.close()  # the file cannot be read any more
    links.follower.follow_link("tessary://note/2")
    [(kind, text, topic)] = links.teller.told
    assert (kind, topic) == ("warn", "failure")
    assert text.startswith("The link could not be followed: ")
    links.session = None
    links.follower.follow_link("tessary://note/2")
    assert links.asked == [] and len(links.teller.told) == 1


def test_the_backlinks_of_the_note_shown_come_from_the_index(qtbot, links_of, tmp_path):
    links = links_of(linked_db(tmp_path / "l.db"))
    links.current[0] = NoteKey(2, b"2")
    links.follower.show_backlinks()
    assert links.bar.keys == []  # no index yet
    driver = links.index.start()
    # Read again as the index is built: the notes that link to Two.
    qtbot.waitUntil(lambda: driver.complete and sorted(links.bar.keys) == [
        NoteKey(1, b"1"), NoteKey(3, b"3")], timeout=WAIT_MS)
    assert links.bar.text().startswith("Linked from: ")
    links.current[0] = None
    links.follower.show_backlinks()
    assert links.bar.keys == []
