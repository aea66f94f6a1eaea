# SPDX-License-Identifier: GPL-3.0-or-later
"""A backup copy opened read-only: its notes, each shown as it was, to
select and copy text from, or to copy whole into the open database.

It reads the copy through its own read-only store (store.backups.open_copy)
and closes it with the window; a note is copied in through `copy_into`
(title, HTML), which the window gives, so that it knows nothing else of
the window.  Images a note names are never read (history_window's
ResourceFreeDocument): a copy may name any file.
"""

import time

from PyQt5 import QtCore, QtWidgets

from ..history.history_window import ResourceFreeDocument, show_stored, when_text
from ..store import StoreError
from ..widgets.theme import own_window, page_palette


class CopyViewer(QtWidgets.QDialog):
    copied = QtCore.pyqtSignal(object)  # the key of the note made in the open database

    def __init__(self, store, rows, copy, copy_into=None, parent=None):
        super().__init__(parent)
        own_window(self)
        self.store = store
        self.copy = copy
        self.copy_into = copy_into
        self.setObjectName("copyViewer")
        made = when_text(copy.made)
        self.setWindowTitle(f"Backup of {made} (read-only) - Tessary")
        self.resize(900, 560)
        layout = QtWidgets.QVBoxLayout(self)
        splitter = QtWidgets.QSplitter()
        self.titles = QtWidgets.QListWidget()
        self.titles.setObjectName("copyNotes")
        for row in rows:
            item = QtWidgets.QListWidgetItem(row.title)
            item.setData(QtCore.Qt.UserRole, row.key)
            self.titles.addItem(item)
        self.titles.currentItemChanged.connect(lambda *_: self.show_chosen())
        splitter.addWidget(self.titles)
        self.view = QtWidgets.QTextEdit()
        self.view.setObjectName("copyNoteView")
        self.view.setReadOnly(True)
        self.view.setDocument(ResourceFreeDocument(self.view))
        self.view.setPalette(page_palette(self.view.palette()))
        splitter.addWidget(self.view)
        splitter.setStretchFactor(1, 1)
        splitter.setSizes([260, 640])
        layout.addWidget(splitter, 1)
        self.notice = QtWidgets.QLabel(
            f"The copy of {made} holds {len(rows):,} note{'' if len(rows) == 1 else 's'}. It"
            " is only read: select text to copy it, or copy a whole note into your notes.")
        self.notice.setObjectName("copyNotice")
        self.notice.setWordWrap(True)
        self.notice.setTextFormat(QtCore.Qt.PlainText)
        layout.addWidget(self.notice)
        buttons = QtWidgets.QHBoxLayout()
        buttons.addStretch(1)
        self.copy_button = QtWidgets.QPushButton("Copy &into My Notes")
        self.copy_button.setToolTip("Make a new note in the open database with this text.")
        self.copy_button.clicked.connect(self.copy_note)
        self.copy_button.setVisible(copy_into is not None)
        close = QtWidgets.QPushButton("Close")
        close.clicked.connect(self.close)
        for button in (self.copy_button, close):
            button.setAutoDefault(False)
            buttons.addWidget(button)
        layout.addLayout(buttons)
        if rows:
            self.titles.setCurrentRow(0)
        else:
            self.show_chosen()

    def chosen(self):
        item = self.titles.currentItem()
        return None if item is None else (item.text(), item.data(QtCore.Qt.UserRole))

    def _body(self):
        chosen = self.chosen()
        if chosen is None:
            return None
        return self.store.read_body(chosen[1])

    def show_chosen(self):
        try:
            body = self._body()
        except StoreError as error:
            self.view.setPlainText(f"This note cannot be read from the copy: {error}.")
            self.copy_button.setEnabled(False)
            return
        self.copy_button.setEnabled(body is not None and body.kind in ("text", "null"))
        if body is None:
            self.view.clear()
        elif body.kind in ("text", "null"):
            show_stored(self.view, body.text)
        else:
            self.view.setPlainText("This note is not text: it cannot be shown or copied here.")

    def copy_note(self):
        chosen = self.chosen()
        if chosen is None or self.copy_into is None:
            return
        # A date that stays true: not "Today".
        when = time.strftime("%d %b %Y %H:%M", time.localtime(self.copy.made))
        title = f"{chosen[0]} (from the backup of {when})"
        try:
            body = self._body()
            key = self.copy_into(title, body.text if body is not None else "")
        except StoreError as error:
            self.notice.setText(f"The note was not copied: {error}.")
            return
        self.notice.setText(f"Copied into your notes as \u201c{title}\u201d.")
        self.copied.emit(key)

    def done(self, result):
        self.store.close()
        super().done(result)

    def closeEvent(self, event):
        self.done(QtWidgets.QDialog.Rejected)
        event.accept()
