# SPDX-License-Identifier: GPL-3.0-or-later
"""The status bar's word and character counts: words as a reader counts
them, in every script."""

import pytest

from tessary_app.editing.counts import count


@pytest.mark.parametrize("text, words", [
    ("one two three\u2029four", 4),
    ("don't stop-me now", 3),              # apostrophes and hyphens inside a word
    ("今日は良い天気です。", 9),            # each Chinese or Japanese character a word
    ("東京旅行", 4),
    ("Tessary東京版 ok", 5),                 # a Latin word beside them stays one word
    ("カタカナー 々", 6),                     # kana, the prolonged sound and iteration marks
    ("서울에서 만나요", 2),                   # Korean puts spaces between its words
    ("\u2610 done \ufffc", 1),             # checklist boxes and images are no words
])
def test_words_are_counted_as_in_a_word_processor(text, words):
    assert count(text)[0] == words


def test_a_notes_counts_follow_its_edits_paragraph_by_paragraph(qapp):
    from PyQt5 import QtGui
    from tessary_app.editing.counts import note_counts
    from tessary_app.editing.tables import insert_table

    document = QtGui.QTextDocument()
    document.setHtml("<p>One two\u00a0three.</p><ul><li>a list item</li><li>don't stop</li></ul>"
                     "<table><tr><td>cell one</td><td>two</td></tr></table>"
                     "<pre>code here</pre><p>東京旅行 end</p>")
    document.documentLayout()  # as an editor's: it tells its changes
    cursor = QtGui.QTextCursor(document)

    def at(text, offset=0):
        cursor.setPosition(document.find(text).selectionStart() + offset)
        return cursor

    edits = [
        lambda: at("two").insertText("more words "),
        lambda: at("three").insertBlock(),
        lambda: at("three").deletePreviousChar(),
        lambda: at("list item", 5).insertText("\u2029new paragraph"),
        lambda: (at("stop"), cursor.setPosition(document.find("code").selectionStart(),
                                                 QtGui.QTextCursor.KeepAnchor),
                 cursor.insertText("joined")),
        lambda: insert_table(at("end"), 2, 2),
        lambda: at("end").insertImage("data:image/png;base64,"),
        lambda: document.undo(),
        lambda: document.undo(),
        lambda: document.redo(),
        lambda: at("東京").insertText("日本 "),
        lambda: document.setPlainText("all new\n\ntext"),
    ]
    assert note_counts(document) == count(document.toPlainText())
    for number, edit in enumerate(edits):
        edit()
        assert note_counts(document) == count(document.toPlainText()), number
    # Changed before it has a layout: it tells nothing, and is counted again.
    unshown = QtGui.QTextDocument()
    unshown.setPlainText("four words in here")
    assert note_counts(unshown) == (4, 18)
    QtGui.QTextCursor(unshown).insertText("five ")
    assert note_counts(unshown) == count(unshown.toPlainText()) == (5, 23)
