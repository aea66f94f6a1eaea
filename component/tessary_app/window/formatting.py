# SPDX-License-Identifier: GPL-3.0-or-later
"""The editor's commands in the window: the toolbar's style box, which
shows and sets the paragraph style at the cursor as the heading actions
do, and the questions the commands ask (a link's note or address, an
image's width) in windows that take the window's colours."""

from PyQt5 import QtCore, QtWidgets

from ..editing.editor_actions import HEADING_NAMES, key_text
from ..widgets.theme import own_window


class StyleBox(QtWidgets.QComboBox):
    """Body text, Heading 1 to 3: the heading actions' state, as a box."""

    def __init__(self, headings, editor):
        super().__init__()
        self.setObjectName("headingBox")
        self.addItems(HEADING_NAMES)
        self.setFocusPolicy(QtCore.Qt.NoFocus)
        first, last = (key_text([action.shortcut().toString()])
                       for action in (headings[0], headings[-1]))
        self.setToolTip(f"Paragraph style ({first} to {last})")
        self.headings = headings
        self.editor = editor
        for level, action in enumerate(headings):
            action.toggled.connect(lambda on, n=level: on and self.setCurrentIndex(n))
            action.changed.connect(self._follow_enabled)
        self.activated.connect(self._choose)

    def _choose(self, level):
        self.headings[level].trigger()
        self.editor.setFocus()

    def _follow_enabled(self):
        self.setEnabled(self.headings[0].isEnabled())


def ask_link(parent, current, catalogue):
    """Ctrl+K: a link to a note of `catalogue` ([(NoteKey, title)]) or a web
    address (link_dialog): (address, text to insert where nothing is
    selected), ("", None) to take the link away, or None when cancelled."""
    from ..links.link_dialog import LinkDialog  # seldom needed: not loaded at start-up

    return LinkDialog(parent, current, catalogue).chosen()


def ask_image_size(parent, width):
    """The width to show an image at (0: its own; None: cancelled)."""
    dialog = own_window(QtWidgets.QInputDialog(parent))
    dialog.setWindowTitle("Image Size")
    dialog.setLabelText("Width in pixels (0: the image's own):")
    dialog.setInputMode(QtWidgets.QInputDialog.IntInput)
    dialog.setIntRange(0, 20000)
    dialog.setIntValue(width)
    return dialog.intValue() if dialog.exec_() else None
