# SPDX-License-Identifier: GPL-3.0-or-later
"""The backups of the open database: every copy with its date, kind, note
count and size (Refont's copies marked as such, bad ones kept aside shown
with why); Open, to read notes out of a copy; Restore, to put a copy in
the database's place; Back Up Now.

It knows the database only through a source, never the main window:

    database_name, folder     shown in the dialog
    copies(), aside()         backup_folder.Copy lists, newest first
    open_copy(copy)           shows the copy read-only
    restore(copy, done)       puts it in the database's place (the session
                              closes its store, restores in its worker
                              thread, opens the store again), then calls
                              done(copy made before, None) or done(None,
                              StoreError) on the window's thread
    back_up_now(done)         makes a copy in the worker, then done(copy,
                              None) or done(None, StoreError) (optional:
                              without it, no button)
    over_limit_text()         a sentence when the copies kept take more
                              than their limit, or "" (optional)
    ask(question, confirm, detail)  True when the user confirms

While a restore or a copy runs, the dialog's buttons wait.
"""

import time

from PyQt5 import QtCore, QtGui, QtWidgets

from .backup_folder import KEEP_DAILY, KEEP_MONTHLY, KEEP_WEEKLY, notes_text
from .backup_space import size_text
from ..history.history_window import when_text
from ..store import StoreError
from ..widgets.theme import own_window

KINDS = {
    "daily": "Daily",
    "manual": "Made on request",
    "before-restore": "Before a restore",
    "before-refont": "Before Refont",
}
COLUMNS = ("Made", "Kind", "Notes", "Size")


def kind_text(copy):
    if copy.aside:
        return f"Kept aside: {copy.problem}"
    text = KINDS.get(copy.kind, copy.kind)
    fonts = copy.refont_fonts
    if fonts and len(fonts) == 4:
        text += f" ({fonts[0]} {fonts[1]}, {fonts[2]} {fonts[3]})"
    refont = copy.info.get("refont")
    if isinstance(refont, dict) and refont.get("undone"):
        text += ", undone"
    return text


class BackupListModel(QtCore.QAbstractTableModel):
    """The copies, newest first, then those kept aside."""

    def __init__(self, parent=None):
        super().__init__(parent)
        self.copies = []

    def set_copies(self, copies):
        self.beginResetModel()
        self.copies = list(copies)
        self.endResetModel()

    def rowCount(self, parent=QtCore.QModelIndex()):
        return 0 if parent.isValid() else len(self.copies)

    def columnCount(self, parent=QtCore.QModelIndex()):
        return 0 if parent.isValid() else len(COLUMNS)

    def headerData(self, section, orientation, role=QtCore.Qt.DisplayRole):
        if orientation == QtCore.Qt.Horizontal and role == QtCore.Qt.DisplayRole:
            return COLUMNS[section]
        return None

    def data(self, index, role=QtCore.Qt.DisplayRole):
        if not index.isValid():
            return None
        copy = self.copies[index.row()]
        if role == QtCore.Qt.DisplayRole:
            return (when_text(copy.made), kind_text(copy),
                    "\u2014" if copy.aside and not copy.notes else f"{copy.notes:,}",
                    size_text(copy.size))[index.column()]
        if role == QtCore.Qt.ToolTipRole:
            return f"{copy.path}\n" + time.strftime("%A %d %B %Y, %H:%M:%S",
                                                    time.localtime(copy.made))
        if role == QtCore.Qt.TextAlignmentRole and index.column() in (2, 3):
            return int(QtCore.Qt.AlignRight | QtCore.Qt.AlignVCenter)
        if role == QtCore.Qt.ForegroundRole and copy.aside:
            return QtWidgets.QApplication.palette().brush(QtGui.QPalette.Disabled,
                                                          QtGui.QPalette.Text)
        if role == QtCore.Qt.UserRole:
            return copy
        return None


class BackupsDialog(QtWidgets.QDialog):
    """The copies of the database that `source` stands for."""

    restored = QtCore.pyqtSignal(object)  # the copy put back

    def __init__(self, source, parent=None):
        super().__init__(parent)
        own_window(self)
        self.source = source
        self.setObjectName("backupsDialog")
        self.setWindowTitle(f"Backups of {source.database_name} - Tessary")
        self.resize(760, 420)
        self.model = BackupListModel(self)
        self.working = False
        layout = QtWidgets.QVBoxLayout(self)
        self.list = QtWidgets.QTreeView()
        self.list.setObjectName("backupList")
        self.list.setRootIsDecorated(False)
        self.list.setAlternatingRowColors(True)
        self.list.setModel(self.model)
        # The counts and sizes are always shown whole; what a copy is and
        # when it was made take the rest of the width.
        header = self.list.header()
        header.setStretchLastSection(False)
        for column in range(len(COLUMNS)):
            header.setSectionResizeMode(column, QtWidgets.QHeaderView.ResizeToContents)
        header.setSectionResizeMode(1, QtWidgets.QHeaderView.Stretch)
        self.list.selectionModel().currentChanged.connect(lambda *_: self.enable())
        self.list.activated.connect(lambda _: self.open_copy())
        layout.addWidget(self.list, 1)
        self.about = about = QtWidgets.QLabel(
            f"Tessary copies the database once a day and keeps the copies of the last"
            f" {KEEP_DAILY} days, {KEEP_WEEKLY} weeks and {KEEP_MONTHLY} months, in"
            f" {source.folder}, within the limit of disk use set in Edit \u25b8"
            f" Preferences\u2026. Each copy is checked before it counts.")
        about.setWordWrap(True)
        about.setTextFormat(QtCore.Qt.PlainText)
        about.setTextInteractionFlags(QtCore.Qt.TextSelectableByMouse)
        layout.addWidget(about)
        self.notice = QtWidgets.QLabel()
        self.notice.setObjectName("backupsNotice")
        self.notice.setWordWrap(True)
        self.notice.setTextFormat(QtCore.Qt.PlainText)
        layout.addWidget(self.notice)
        buttons = QtWidgets.QHBoxLayout()
        self.open_button = QtWidgets.QPushButton("&Open")
        self.open_button.setToolTip("Open the copy read-only, to copy notes out of it.")
        self.restore_button = QtWidgets.QPushButton("&Restore\u2026")
        self.restore_button.setToolTip("Put the copy in the database's place.")
        self.back_up_button = QtWidgets.QPushButton("&Back Up Now")
        close = QtWidgets.QPushButton("Close")
        self.open_button.clicked.connect(self.open_copy)
        self.restore_button.clicked.connect(self.restore)
        self.back_up_button.clicked.connect(self.back_up_now)
        close.clicked.connect(self.close)
        self.back_up_button.setVisible(hasattr(source, "back_up_now"))
        # No default button: Enter on a copy opens it (activated), and
        # nothing else (a default Close would close the dialog too).
        for button in (self.open_button, self.restore_button, self.back_up_button, close):
            button.setAutoDefault(False)
            buttons.addWidget(button)
        buttons.addStretch(1)
        buttons.addWidget(close)
        layout.addLayout(buttons)
        self.refresh()

    def say(self, text):
        self.notice.setText(text)

    def refresh(self):
        try:
            copies = self.source.copies() + self.source.aside()
        except (OSError, StoreError) as error:
            copies = []
            self.say(f"The backup folder cannot be read: {error}.")
        self.model.set_copies(copies)
        if copies:
            self.list.setCurrentIndex(self.model.index(0, 0))
        elif not self.notice.text():
            self.say("No copy of this database has been made yet.")
        self.enable()

    def chosen(self):
        index = self.list.currentIndex()
        return self.model.data(index, QtCore.Qt.UserRole) if index.isValid() else None

    def enable(self):
        copy = self.chosen()
        self.open_button.setEnabled(copy is not None and not self.working)
        self.restore_button.setEnabled(copy is not None and not copy.aside and not self.working)
        self.back_up_button.setEnabled(not self.working)

    def _work(self, text):
        self.working = True
        self.say(text)
        self.enable()

    def _worked(self):
        self.working = False
        self.refresh()

    def open_copy(self):
        copy = self.chosen()
        if copy is None:
            return
        try:
            self.source.open_copy(copy)
        except StoreError as error:
            self.say(f"The copy could not be opened: {error}")

    def restore(self):
        copy = self.chosen()
        if copy is None or copy.aside:
            return
        when = when_text(copy.made)
        if not self.source.ask(
                f"Replace the notes of {self.source.database_name} with the copy of {when}?",
                "Restore",
                f"The copy holds {notes_text(copy.notes)}. The notes as they are now are copied"
                " first (Before a restore), so this can be taken back."):
            return
        self._work(f"Restoring the copy of {when}\u2026")

        def done(before, error):
            self._worked()
            if error is not None:
                self.say(f"The copy was not restored: {error}")
                return
            self.say(f"Restored the copy of {when}. The notes as they were are in the copy of"
                     f" {when_text(before.made)} ({kind_text(before)}).")
            self.restored.emit(copy)

        self.source.restore(copy, done)

    def back_up_now(self):
        self._work("Making a copy\u2026")

        def done(copy, error):
            self._worked()
            if error is not None:
                self.say(f"No copy was made: {error}")
            elif copy.aside:
                self.say(f"The copy was kept aside: {copy.problem}.")
            else:
                over = self.source.over_limit_text() if hasattr(
                    self.source, "over_limit_text") else ""
                self.say(f"Made a copy: {notes_text(copy.notes)}, {size_text(copy.size)}."
                         + (f" {over}" if over else ""))

        self.source.back_up_now(done)
