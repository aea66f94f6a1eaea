# SPDX-License-Identifier: GPL-3.0-or-later
"""File ▸ Sync…: the folder (or WebDAV address) the notes sync with, and
the passphrase of an encrypted folder.

A second machine that chooses the same folder joins it: its notes and the
folder's are merged on the first run.  The passphrase goes to the keyring
when there is one and the user keeps it there; otherwise it is kept in
memory until the program ends."""

from PyQt5 import QtWidgets

from ..widgets.theme import own_window
from .command_line import is_webdav


class SyncDialog(QtWidgets.QDialog):
    """Asks for the folder and the passphrase; `choice()` once accepted."""

    def __init__(self, folder_text="", has_keyring=False, parent=None):
        super().__init__(parent)
        own_window(self)
        self.setObjectName("syncDialog")
        self.setWindowTitle("Sync - Tessary")
        self.setMinimumWidth(560)
        layout = QtWidgets.QVBoxLayout(self)
        about = QtWidgets.QLabel(
            "Choose a folder that Syncthing, Nextcloud or Dropbox keeps in step between your"
            " machines, or a WebDAV address, and the same one on each machine: their notes"
            " are merged, and every change travels within seconds while Tessary is open.")
        about.setWordWrap(True)
        layout.addWidget(about)
        form = QtWidgets.QFormLayout()
        row = QtWidgets.QHBoxLayout()
        self.folder = QtWidgets.QLineEdit(folder_text)
        self.folder.setObjectName("syncFolder")
        self.folder.setPlaceholderText("/home/me/Sync/notes  or  https://me@cloud.example/dav/notes/")
        self.folder.textChanged.connect(lambda _: self.enable())
        row.addWidget(self.folder, 1)
        browse = QtWidgets.QPushButton("Choose\u2026")
        browse.clicked.connect(self.browse)
        row.addWidget(browse)
        form.addRow("Folder:", row)
        self.passphrase = QtWidgets.QLineEdit()
        self.passphrase.setObjectName("syncPassphrase")
        self.passphrase.setEchoMode(QtWidgets.QLineEdit.Password)
        self.passphrase.setPlaceholderText("none: the folder is not encrypted")
        form.addRow("Passphrase:", self.passphrase)
        self.remember = QtWidgets.QCheckBox("Keep the passphrase in the keyring")
        self.remember.setObjectName("syncRemember")
        self.remember.setEnabled(has_keyring)
        self.remember.setChecked(has_keyring)
        if not has_keyring:
            self.remember.setToolTip("There is no keyring on this machine: the passphrase is"
                                     " asked again the next time Tessary starts.")
        form.addRow("", self.remember)
        self.server_password = QtWidgets.QLineEdit()
        self.server_password.setObjectName("syncServerPassword")
        self.server_password.setEchoMode(QtWidgets.QLineEdit.Password)
        self.server_password.setPlaceholderText("kept in the keyring; or put it in ~/.netrc")
        form.addRow("Server password:", self.server_password)
        layout.addLayout(form)
        note = QtWidgets.QLabel(
            "With a passphrase, the titles and texts of the notes are encrypted before they"
            " leave this machine; the first machine of a folder decides whether it is"
            " encrypted. Without the passphrase nothing can be read back: keep it safe.")
        note.setWordWrap(True)
        layout.addWidget(note)
        self.buttons = QtWidgets.QDialogButtonBox(
            QtWidgets.QDialogButtonBox.Ok | QtWidgets.QDialogButtonBox.Cancel)
        self.buttons.button(QtWidgets.QDialogButtonBox.Ok).setText("Sync")
        self.buttons.accepted.connect(self.accept)
        self.buttons.rejected.connect(self.reject)
        layout.addWidget(self.buttons)
        self.enable()

    def folder_text(self):
        return self.folder.text().strip()

    def enable(self):
        self.buttons.button(QtWidgets.QDialogButtonBox.Ok).setEnabled(bool(self.folder_text()))
        # Only a WebDAV server asks for a password of its own.
        self.server_password.setEnabled(is_webdav(self.folder_text()))

    def browse(self):
        start = "" if is_webdav(self.folder_text()) else self.folder_text()
        chosen = QtWidgets.QFileDialog.getExistingDirectory(self, "Sync folder - Tessary", start)
        if chosen:
            self.folder.setText(chosen)

    def choice(self):
        """(folder text, passphrase or None, keep it in the keyring, the
        server's password or None)."""
        server_password = self.server_password.text() if self.server_password.isEnabled() \
            else ""
        return (self.folder_text(), self.passphrase.text() or None,
                self.remember.isEnabled() and self.remember.isChecked(), server_password or None)

