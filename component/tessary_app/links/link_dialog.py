# SPDX-License-Identifier: GPL-3.0-or-later
"""The link dialog (Ctrl+K): a link to a note, chosen by its title as it
is typed, or to a web address.  A link to a note names it by its identity
(store.links), so renaming or moving the note never breaks it."""

import re

from PyQt5 import QtCore, QtWidgets

from ..search.chooser import Choice, Chooser, note_ranker
from ..store import StoreError
from ..store.links import doc_key_of_href, note_href
from ..widgets.theme import own_window

# Typed text read as a web address rather than a note's title: a scheme,
# "www.", or a name with a dot and no blank.
ADDRESS = re.compile(r"^(?:[a-z][a-z0-9+.-]*:|www\.|[^\s/]+\.[a-z]{2,}(?:[/:?#]|$))",
                     re.IGNORECASE)


def looks_like_address(text):
    return bool(ADDRESS.match(text.strip())) and " " not in text.strip()


def address_of(text):
    return QtCore.QUrl.fromUserInput(text.strip()).toString()


class LinkDialog(QtWidgets.QDialog):
    """chosen() gives (address, text to insert where nothing is selected),
    ("", None) to take the link away, or None when cancelled."""

    def __init__(self, parent, current, notes, current_title=""):
        """`current`: the address of the link at the cursor ("": none);
        `notes`: [(NoteKey, title)] newest first, to choose from."""
        super().__init__(parent)
        own_window(self)
        self.setObjectName("linkDialog")
        self.setWindowTitle("Link")
        self.result_link = None
        ranked = note_ranker(notes)

        def rank(query):
            entries = []
            if looks_like_address(query):
                entries.append(Choice(f"Web address: {address_of(query)}",
                                      value=("address", address_of(query))))
            for choice in ranked(query):
                entries.append(choice._replace(value=("note", choice.value, choice.text)))
            return entries

        layout = QtWidgets.QVBoxLayout(self)
        label = QtWidgets.QLabel("Link to a note (type a few letters of its title) or to a web"
                                 " address:")
        layout.addWidget(label)
        self.chooser = Chooser(rank, "A note's title, or an address such as example.org", self)
        self.chooser.taken.connect(lambda choice, _alternate: self._take(choice))
        layout.addWidget(self.chooser, 1)
        buttons = QtWidgets.QDialogButtonBox(QtWidgets.QDialogButtonBox.Cancel)
        if current:
            remove = buttons.addButton("Remove Link", QtWidgets.QDialogButtonBox.DestructiveRole)
            remove.clicked.connect(self._remove)
        link = buttons.addButton("Link", QtWidgets.QDialogButtonBox.AcceptRole)
        link.clicked.connect(lambda: self.chooser.take(False))
        buttons.rejected.connect(self.reject)
        layout.addWidget(buttons)
        self.resize(560, 400)
        if current and doc_key_of_href(current) is None:
            self.chooser.field.setText(current)
        elif current_title:
            self.chooser.field.setText(current_title)
        self.chooser.field.selectAll()
        self.chooser.refresh()

    def _take(self, choice):
        kind = choice.value[0]
        if kind == "address":
            self.result_link = (choice.value[1], None)
        else:
            _, key, title = choice.value
            try:
                self.result_link = (note_href(key.doc_key), title)
            except StoreError as error:
                QtWidgets.QToolTip.showText(self.chooser.field.mapToGlobal(
                    QtCore.QPoint(0, self.chooser.field.height())), f"{str(error).capitalize()}.")
                return
        self.accept()

    def _remove(self):
        self.result_link = ("", None)
        self.accept()

    def chosen(self):
        self.chooser.field.setFocus()
        return self.result_link if self.exec_() else None
