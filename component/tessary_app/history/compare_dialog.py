# SPDX-License-Identifier: GPL-3.0-or-later
"""Two versions of a note side by side, their differences marked, with the
choice of which one to keep."""

import difflib
import html

from PyQt5 import QtWidgets

from ..editing.document import NoteDocument
from ..editing.note_document import load_body
from ..widgets.theme import own_window

ONLY_HERE = {"mine": "#fbe3e3", "theirs": "#e0f3e0"}


def plain_lines(body):
    document = NoteDocument()
    load_body(document, body)
    # With the checklist boxes: a box ticked is a change.
    return document.stored_text().split("\n")


def marked(lines, others, colour):
    """`lines` as HTML, those that `others` does not have on `colour`."""
    matcher = difflib.SequenceMatcher(None, lines, others, autojunk=False)
    changed = set()
    for tag, low, high, _, _ in matcher.get_opcodes():
        if tag != "equal":
            changed.update(range(low, high))
    parts = []
    for number, line in enumerate(lines):
        text = html.escape(line) or "&nbsp;"
        style = f' style="background-color:{colour}"' if number in changed else ""
        parts.append(f'<p style="white-space:pre-wrap; margin:0"{style}>{text}</p>')
    return "".join(parts)


class CompareDialog(QtWidgets.QDialog):
    """The user's version and the other one; result(): "mine", "theirs" or
    None (closed without choosing)."""

    def __init__(self, parent, title, mine, theirs):
        super().__init__(parent)
        own_window(self)
        self.setWindowTitle(f"Compare the versions of \u201c{title}\u201d - Tessary")
        self.resize(1000, 600)
        self.choice = None
        mine_lines, their_lines = plain_lines(mine), plain_lines(theirs)
        layout = QtWidgets.QVBoxLayout(self)
        panes = QtWidgets.QHBoxLayout()
        self.panes = {}
        for name, heading, lines, others in (
                ("mine", "Your version", mine_lines, their_lines),
                ("theirs", "The other version", their_lines, mine_lines)):
            column = QtWidgets.QVBoxLayout()
            column.addWidget(QtWidgets.QLabel(heading))
            pane = QtWidgets.QTextEdit()
            pane.setObjectName(f"{name}Version")
            pane.setReadOnly(True)
            pane.setHtml(marked(lines, others, ONLY_HERE[name]))
            column.addWidget(pane)
            panes.addLayout(column)
            self.panes[name] = pane
        layout.addLayout(panes)
        # Both panes scroll together.
        bars = [pane.verticalScrollBar() for pane in self.panes.values()]
        bars[0].valueChanged.connect(bars[1].setValue)
        bars[1].valueChanged.connect(bars[0].setValue)
        buttons = QtWidgets.QDialogButtonBox()
        for name, label in (("mine", "Keep Mine"), ("theirs", "Keep Theirs")):
            button = buttons.addButton(label, QtWidgets.QDialogButtonBox.AcceptRole)
            button.clicked.connect(lambda _=False, n=name: self.choose(n))
        buttons.addButton(QtWidgets.QDialogButtonBox.Close).clicked.connect(self.reject)
        layout.addWidget(buttons)

    def choose(self, name):
        self.choice = name
        self.accept()

    def result_choice(self):
        return self.choice if self.exec_() == QtWidgets.QDialog.Accepted else None

