# SPDX-License-Identifier: GPL-3.0-or-later
"""Replacements made in a note's document: each match becomes its new
text in the format of the match's first character, all of them one step
of the document's undo."""

from PyQt5 import QtGui

from ..text.search_query import utf16_spans


def replace_in_document(document, edits):
    """Applies `edits` ((start, end, new text), positions of
    document.toPlainText() in characters, in order) as one undo step;
    how many."""
    if not edits:
        return 0
    text = document.toPlainText()
    spans = utf16_spans(text, [(start, end) for start, end, _ in edits])
    group = QtGui.QTextCursor(document)
    group.beginEditBlock()
    for (start, end), (_, _, new) in reversed(list(zip(spans, edits))):
        first = QtGui.QTextCursor(document)
        first.setPosition(start + 1)
        fmt = first.charFormat()
        piece = QtGui.QTextCursor(document)
        piece.setPosition(start)
        piece.setPosition(end, QtGui.QTextCursor.KeepAnchor)
        piece.insertText(new, fmt)
    group.endEditBlock()
    return len(edits)
