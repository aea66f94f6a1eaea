# SPDX-License-Identifier: GPL-3.0-or-later
"""Every match of a search in the note, shown at once: a soft highlight on
each and a stronger one on the current match, as extra selections of the
editor (the document never changes).  Used by the find bar and to open a
note at the words the note search found."""

from PyQt5 import QtGui, QtWidgets

ALL_MATCHES = QtGui.QColor(255, 226, 102)
CURRENT_MATCH = QtGui.QColor(255, 150, 50)
MATCH_TEXT = QtGui.QColor(20, 20, 20)
MATCH_LIMIT = 10_000


def find_all(document, texts, flags=QtGui.QTextDocument.FindFlags()):
    """Cursors on every match of any of `texts`, in document order."""
    found = []
    for text in texts:
        if not text:
            continue
        cursor = document.find(text, 0, flags)
        while not cursor.isNull() and len(found) < MATCH_LIMIT:
            found.append(cursor)
            cursor = document.find(text, cursor, flags)
    found.sort(key=lambda c: c.selectionStart())
    return found


def selection(cursor, colour):
    extra = QtWidgets.QTextEdit.ExtraSelection()
    extra.cursor = cursor
    extra.format.setBackground(colour)
    extra.format.setForeground(MATCH_TEXT)
    return extra


class MatchHighlights:
    """The matches of one search in one editor, and which is current."""

    def __init__(self, editor):
        self.editor = editor
        self.matches = []
        self.current = -1

    def search(self, texts, flags=QtGui.QTextDocument.FindFlags()):
        return self.show_spans(None, texts, flags)

    def show_spans(self, spans, texts=(), flags=QtGui.QTextDocument.FindFlags()):
        """The matches at `spans` ([(start, end)] in the document's
        positions), or else those of `texts`; how many."""
        document = self.editor.document()
        if spans is None:
            self.matches = find_all(document, texts, flags)
        else:
            self.matches = []
            for start, end in spans[:MATCH_LIMIT]:
                cursor = QtGui.QTextCursor(document)
                cursor.setPosition(start)
                cursor.setPosition(end, QtGui.QTextCursor.KeepAnchor)
                self.matches.append(cursor)
        self.current = -1
        self.show()
        return len(self.matches)

    def clear(self):
        self.matches = []
        self.current = -1
        self.show()

    def select_from(self, position, backward=False):
        """Makes current the first match after `position` (the last before
        it when `backward`), wrapping round; selects it in the editor."""
        if not self.matches:
            return False
        if backward:
            before = [i for i, c in enumerate(self.matches) if c.selectionEnd() <= position]
            self.current = before[-1] if before else len(self.matches) - 1
        else:
            after = [i for i, c in enumerate(self.matches) if c.selectionStart() >= position]
            self.current = after[0] if after else 0
        self.editor.setTextCursor(QtGui.QTextCursor(self.matches[self.current]))
        self.editor.ensureCursorVisible()
        self.show()
        return True

    def count_text(self):
        """"3 of 12", "12 matches", or "Not found"."""
        if not self.matches:
            return "Not found"
        total = len(self.matches)
        shown = f"{total:,}" + ("+" if total >= MATCH_LIMIT else "")
        if self.current < 0:
            return f"{shown} match{'es' if total != 1 else ''}"
        return f"{self.current + 1:,} of {shown}"

    def show(self):
        page_is_dark = self.editor.palette().color(QtGui.QPalette.Base).lightness() < 100
        soft = ALL_MATCHES.darker(115) if page_is_dark else ALL_MATCHES
        extras = [selection(c, CURRENT_MATCH if i == self.current else soft)
                  for i, c in enumerate(self.matches)]
        self.editor.setExtraSelections(extras)
