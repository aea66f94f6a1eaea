# SPDX-License-Identifier: GPL-3.0-or-later
"""Which database the window opens: a name checked before SQLite sees it,
the dialogs that open or make one, the File menu's recent databases, and
saving before one is left, with the question asked when some text could
not be saved."""

import os

from PyQt5 import QtCore, QtWidgets

from ..store import StoreError, create_database
from ..text.wording import plural
from ..widgets.theme import own_window


def database_path(name):
    """(path, None) for a usable database name, (None, why) otherwise; a
    missing name gives (None, None)."""
    if name is None or name in ("", b""):
        return None, None
    try:
        path = os.fsdecode(name)
    except TypeError:
        path = None
    # SQLite would cut the name at a NUL and open some other file.
    if path is None or "\0" in path:
        return None, f"The database name {name!r} is not a file name."
    return path, None


def saved_before_leaving(session, teller):
    """Saves what can be saved of `session`; False when the user would rather
    stay because some text could not be saved."""
    session.save_now()
    while session.queue:
        if session.damage is not None and session.queue.recovery_problem is None:
            break  # never written to a damaged file: the recovery file holds it
        choice = unsaved_choice(teller, session.queue)
        if choice == "cancel":
            return False
        if choice == "leave":
            break
        session.save_waiting()
    return True


def unsaved_choice(teller, queue):
    """"retry" or "leave", the user's answer when the text waiting in the
    save queue `queue` could not be saved, or "cancel"."""
    if queue.recovery_problem is None:
        detail = ("The text is kept in a recovery file, and Tessary offers it back the next"
                  " time it opens this database.")
    else:
        detail = (f"The recovery file could not be written either"
                  f" ({queue.recovery_problem}): if you close now, the text is lost.")
    return teller.choose(
        QtWidgets.QMessageBox.Warning,
        f"{plural(len(queue.waiting), 'note')} could not be saved: {queue.problem}.", detail,
        [("retry", "Try Again", QtWidgets.QMessageBox.AcceptRole),
         ("leave", "Close Without Saving", QtWidgets.QMessageBox.DestructiveRole)], "retry")


class DatabaseFiles(QtCore.QObject):
    # A database to open in place of the one open: its path.
    chosen = QtCore.pyqtSignal(str)

    def __init__(self, settings, recent_menu, path, teller, parent=None):
        super().__init__(parent)
        self.settings = settings
        self.recent_menu = recent_menu
        self._path = path  # () -> the path of the database open (or being opened), or None
        self.teller = teller
        recent_menu.aboutToShow.connect(self.fill_recent_menu)

    def _file_dialog(self, title, accept_mode):
        path = self._path()
        folder = os.path.dirname(path) if path else os.path.expanduser("~")
        dialog = own_window(QtWidgets.QFileDialog(
            self.teller.parent, title, folder, "Notes databases (*.db *.DB);;All files (*)"))
        dialog.setAcceptMode(accept_mode)
        return dialog

    def choose_database(self):
        dialog = self._file_dialog("Open Notes Database", QtWidgets.QFileDialog.AcceptOpen)
        dialog.setFileMode(QtWidgets.QFileDialog.ExistingFile)
        if dialog.exec_():
            self.chosen.emit(dialog.selectedFiles()[0])

    def choose_new_database(self):
        dialog = self._file_dialog("New Notes Database", QtWidgets.QFileDialog.AcceptSave)
        dialog.setDefaultSuffix("db")
        # An existing file is never overwritten: it is refused below.
        dialog.setOption(QtWidgets.QFileDialog.DontConfirmOverwrite)
        path = self._path()
        if path and not os.path.exists(path):
            dialog.selectFile(path)
        if dialog.exec_():
            self.create_and_open(dialog.selectedFiles()[0])

    def create_and_open(self, path):
        try:
            create_database(path)
        except StoreError as error:
            self.teller.alert(f"{error} Choose another name.")
            return
        self.chosen.emit(path)

    def fill_recent_menu(self):
        menu = self.recent_menu
        menu.clear()
        for path in self.settings.recent_files():
            action = menu.addAction(path)
            action.triggered.connect(lambda _=False, p=path: self.chosen.emit(p))
        if menu.isEmpty():
            menu.addAction("(none yet)").setEnabled(False)
