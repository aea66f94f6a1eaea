# SPDX-License-Identifier: GPL-3.0-or-later
"""The recovery copy of a long note: the text as last saved and the edits
made since, which reading the file makes again, exactly, checking each."""

import base64
import json
import struct
import zlib

import pytest

from conftest import journals, make_db, open_titled
from tessary_app.session import open_note, recovery



def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(
        ">I", zlib.crc32(kind + data))


# A red pixel.
PNG = base64.b64encode(
    b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", 1, 1, 8, 2, 0, 0, 0))
    + png_chunk(b"IDAT", zlib.compress(b"\x00\xff\x00\x00")) + png_chunk(b"IEND", b"")).decode()
NOTE = (
    "<html><body style=\"font-family:'Arial'; font-size:11pt;\">"
    "<h2>Harbour log</h2>"
    "<p>The <b>first</b> boat came in at <a href=\"https://example.org/tide\">high tide</a>.</p>"
    "<p>Second paragraph, with <i>slanted</i> and <span style=\"color:#aa0000;\">red</span>"
    " words.</p>"
    "<table border=\"1\"><tr><td>crates</td><td>12</td></tr><tr><td>nets</td><td>3</td></tr>"
    "</table>"
    "<p>After the table.</p>"
    "<pre class=\"language-python\">print(\"ahoy\")\nreturn 1</pre>"
    "<ul><li>rope</li><li>anchor</li></ul>"
    "<ul><li>\u2610 mend the sail</li><li>\u2611 paint the hull</li></ul>"
    f"<p>An image: <img src=\"data:image/png;base64,{PNG}\" /> here.</p>"
    "<p>Last paragraph.</p></body></html>")


@pytest.fixture
def long_note(open_session, tmp_path, monkeypatch):
    """(session, the open note), the note taken as long: its copies are
    journals."""
    monkeypatch.setattr(open_note, "JOURNAL_FROM_CHARACTERS", 0)
    database = tmp_path / "notes.db"
    make_db(database, [(1, "Harbour", NOTE)])
    session = open_session(database)
    return session, open_titled(session, "Harbour")


def cursor_at(note, text, offset=0, length=0):
    from PyQt5 import QtGui

    cursor = note.document.find(text)
    assert not cursor.isNull(), text
    cursor.setPosition(cursor.selectionStart() + offset)
    cursor.setPosition(cursor.position() + length, QtGui.QTextCursor.KeepAnchor)
    return cursor


def typed(note, text, *words):
    cursor = cursor_at(note, text)
    for word in words:
        for key in word:
            if key == "\n":
                cursor.insertBlock()
            elif key == "\b":
                cursor.deletePreviousChar()
            else:
                cursor.insertText(key)


def formatted(note):
    from PyQt5 import QtCore, QtGui

    bold = QtGui.QTextCharFormat()
    bold.setFontWeight(QtGui.QFont.Bold)
    cursor_at(note, "Second paragraph", 7, 9).mergeCharFormat(bold)
    block = QtGui.QTextBlockFormat()
    block.setAlignment(QtCore.Qt.AlignRight)
    cursor_at(note, "Last paragraph").mergeBlockFormat(block)
    heading = QtGui.QTextBlockFormat()
    heading.setHeadingLevel(3)
    cursor_at(note, "After the table").mergeBlockFormat(heading)
    cursor_at(note, "high tide", 0, 4).removeSelectedText()
    note.document.undo()
    note.document.undo()


def across_table(note):
    from PyQt5 import QtGui

    cursor = cursor_at(note, "words.", 3)
    end = note.document.find("After").selectionStart() + 2
    cursor.setPosition(end, QtGui.QTextCursor.KeepAnchor)
    cursor.insertText("joined")


def at_end(note):
    from PyQt5 import QtGui

    cursor = QtGui.QTextCursor(note.document)
    cursor.movePosition(QtGui.QTextCursor.End)
    for key in " and the end\nA new last line":
        cursor.insertBlock() if key == "\n" else cursor.insertText(key)


def in_table(note):
    typed(note, "crates", "wooden ")


def image(note):
    from PyQt5 import QtGui
    from tessary_app.editing import images

    cursor = cursor_at(note, "here.")
    image = QtGui.QImage(2, 2, QtGui.QImage.Format_ARGB32)
    image.fill(0xff3366aa)
    address, shown = images.as_stored(image)
    images.insert_image(cursor, address, shown)


# (what is done, whether it is written down as edits rather than whole)
EDITS = {
    "characters beyond the first plane, a line break, a tab": (
        lambda note: typed(note, "boat", "\U0001f41f fish \U0001d11e ", "a\u2028line\u00a0break\t"),
        True),
    "typing, Enter and Backspace": (
        lambda note: typed(note, "boat came", "big ", "old\n", "x\b\b"), True),
    "formats, headings, undo": (formatted, True),
    "typing in a code block": (lambda note: typed(note, "return 1", "    x = 2\n"), True),
    "a selection across a table replaced": (across_table, True),
    "typing at the end": (at_end, True),
    "typing in a table": (in_table, False),
    "typing in a list": (lambda note: typed(note, "anchor", "heavy "), False),
    "typing in a checklist": (lambda note: typed(note, "mend", "first "), False),
    "an image put in": (image, False),
}


def copy_of(state_folder):
    (path,) = journals(state_folder)
    (item,) = json.loads(path.read_text())["notes"]
    _database, (text,) = recovery.read_texts(str(path))
    return item, text


@pytest.mark.parametrize("edit", EDITS, ids=list(EDITS))
def test_a_long_notes_copy_gives_back_exactly_what_was_edited(long_note, state_folder, edit):
    session, note = long_note
    change, written_down = EDITS[edit]
    typed(note, "Second paragraph", "Before: ")
    session.keep_in_recovery_file()
    change(note)
    session.keep_in_recovery_file()
    typed(note, "Last paragraph", "After. ")
    session.keep_in_recovery_file()
    item, text = copy_of(state_folder)
    assert ("journal" in item) == written_down
    assert text.html == note.document.toHtml()
    # Saved, the next edits are written down again from the saved text.
    session.save_now()
    assert journals(state_folder) == []
    typed(note, "first", "very ")
    session.keep_in_recovery_file()
    item, text = copy_of(state_folder)
    assert "journal" in item and text.html == note.document.toHtml()


def test_a_journal_is_made_again_as_far_as_its_edits_fit(long_note, state_folder):
    session, note = long_note
    typed(note, "boat", "one ")
    session.keep_in_recovery_file()
    after_one = note.document.toHtml()
    typed(note, "boat", "two ")
    session.keep_in_recovery_file()
    typed(note, "boat", "three ")
    session.keep_in_recovery_file()
    (path,) = journals(state_folder)
    journal = path.with_suffix(".journal")
    first, second, third = journal.read_text().splitlines()
    for lines, expected in (
            # A line cut short by a crash ends the journal.
            ([first, second[:len(second) // 2]], after_one),
            # An edit that does not fit the text is not made, nor those after.
            ([first, second.replace('"at":', '"at":1'), third], after_one),
            ([first, second, third], note.document.toHtml())):
        journal.write_text("\n".join(lines) + "\n")
        _database, (text,) = recovery.read_texts(str(path))
        assert text.html == expected


def test_short_notes_are_copied_whole(open_session, tmp_path, state_folder):
    database = tmp_path / "notes.db"
    make_db(database, [(1, "Harbour", NOTE)])
    session = open_session(database)
    note = open_titled(session, "Harbour")
    typed(note, "boat", "one ")
    session.keep_in_recovery_file()
    item, text = copy_of(state_folder)
    assert "journal" not in item and item["html"] == note.document.toHtml() == text.html
    assert sorted(path.suffix for path in state_folder.iterdir()) == [".json", ".lock"]
