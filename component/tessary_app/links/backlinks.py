# SPDX-License-Identifier: GPL-3.0-or-later
"""The notes that link to the note shown, under the editor: a line of
their titles, each a link that opens it.  Hidden while no note links
there.  The search index (index_driver) knows the links."""

import html

from PyQt5 import QtCore, QtWidgets

SHOWN_LIMIT = 30
SEPARATOR = " \u00b7 "


class BacklinksBar(QtWidgets.QLabel):
    note_chosen = QtCore.pyqtSignal(object)  # the NoteKey of a linking note

    def __init__(self):
        super().__init__()
        self.setObjectName("backlinks")
        self.setTextFormat(QtCore.Qt.RichText)
        self.setWordWrap(True)
        self.setTextInteractionFlags(QtCore.Qt.LinksAccessibleByMouse
                                     | QtCore.Qt.LinksAccessibleByKeyboard)
        self.setContentsMargins(6, 2, 6, 2)
        self.linkActivated.connect(self._open)
        self.keys = []
        self.hide()

    def show_links(self, notes):
        """Shows `notes` ([(NoteKey, title)]), or hides when there are none."""
        self.keys = [key for key, _ in notes]
        if not notes:
            self.hide()
            self.setText("")
            return
        links = [f'<a href="{number}">{html.escape(title)}</a>'
                 for number, (_, title) in enumerate(notes[:SHOWN_LIMIT])]
        more = len(notes) - SHOWN_LIMIT
        tail = f" and {more} more" if more > 0 else ""
        self.setText(f"Linked from: {SEPARATOR.join(links)}{tail}")
        self.setToolTip(f"{len(notes)} note{'' if len(notes) == 1 else 's'} link to this one")
        self.show()

    def _open(self, number):
        try:
            self.note_chosen.emit(self.keys[int(number)])
        except (ValueError, IndexError):
            pass
