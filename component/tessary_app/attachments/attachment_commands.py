# SPDX-License-Identifier: GPL-3.0-or-later
"""Insert > File... and files dropped on the editor: any file, attached
to the note at the cursor as a link with its icon, name and size; its
bytes kept inside the database once, however many notes name it (see
store.attachments), up to a size the user sets (Preferences, Attachments).

A click on the link opens a copy of the file with the desktop's program
for it: the copy is written, not executable, into a folder of this run's
own that only the user can read (0700), under a cleaned name; Tessary
never runs a file, and names that a desktop would run are only saved.
Save Attachment As... writes the file where the user says."""

import os
import shutil
import tempfile

from PyQt5 import QtCore, QtGui, QtWidgets

from ..store import StoreError
from ..store.attachments import LARGEST_ATTACHMENT, attachment_data, put_attachment
from ..text.attachments import link_html, parse_href, runnable, safe_file_name, size_text
from ..widgets.commands import command
from ..widgets.theme import own_window

LIMIT_SETTING = "attachments/limitMB"
DEFAULT_LIMIT_MB = 50
MOST_LIMIT_MB = LARGEST_ATTACHMENT // 1_000_000


def limit_bytes(settings_store):
    """The largest file that may be attached, in bytes (settings_store: a QSettings)."""
    try:
        megabytes = int(settings_store.value(LIMIT_SETTING, DEFAULT_LIMIT_MB))
    except (TypeError, ValueError):
        megabytes = DEFAULT_LIMIT_MB
    return max(1, min(megabytes, MOST_LIMIT_MB)) * 1_000_000


class AttachmentCommands(QtCore.QObject):
    def __init__(self, session_of, editor, teller, settings_store, parent=None):
        super().__init__(parent)
        self.session_of = session_of  # callable: the NotesSession, or None
        self.editor = editor  # a NoteEditor: where files are attached, and clicked
        self.teller = teller
        self.settings_store = settings_store  # a QSettings: the size limit
        self.folder = None  # this run's private folder of copies, once made
        self.actionInsertFile = command(
            self, "&File\u2026", "Attach a file to the note at the cursor", self.choose_files)
        self.actionOpenAttachment = command(
            self, "&Open Attachment", "Open the attached file at the cursor with its program",
            lambda: self.open_attachment(self.editor.link_at_cursor()))
        self.actionSaveAttachment = command(
            self, "&Save Attachment As\u2026", "Write the attached file at the cursor to a file",
            lambda: self.save_attachment(self.editor.link_at_cursor()))
        editor.viewport().installEventFilter(self)

    def actions(self):
        return [("actionInsertFile", self.actionInsertFile),
                ("actionOpenAttachment", self.actionOpenAttachment),
                ("actionSaveAttachment", self.actionSaveAttachment)]

    def stop(self):
        """The copies opened in this run go (the programs showing them have
        read them, or keep them open)."""
        if self.folder is not None:
            shutil.rmtree(self.folder, ignore_errors=True)
            self.folder = None

    # ------------------------------------------------------------ adding

    def choose_files(self):
        if not self._can_attach():
            return
        dialog = own_window(QtWidgets.QFileDialog(self.teller.parent, "Attach Files"))
        dialog.setFileMode(QtWidgets.QFileDialog.ExistingFiles)
        if dialog.exec_():
            self.attach_files(dialog.selectedFiles())

    def _can_attach(self):
        session = self.session_of()
        return session is not None and not session.read_only and not self.editor.isReadOnly()

    def attach_files(self, paths):
        """Attaches the files `paths` at the cursor, as one step of the
        note's undo; how many were attached (each refusal is said)."""
        if not self._can_attach():
            return 0
        session, limit = self.session_of(), limit_bytes(self.settings_store)
        links = []
        for path in paths:
            name = os.path.basename(path) or "attachment"
            try:
                if not os.path.isfile(path):
                    raise OSError(f"\u201c{name}\u201d is not a file")
                size = os.path.getsize(path)
                if size > limit:
                    self.teller.alert(
                        f"\u201c{name}\u201d was not attached: it is {size_text(size)}, larger"
                        f" than the {size_text(limit)} a file may be (Edit \u25b8 Preferences"
                        " \u25b8 Attachments).")
                    continue
                with open(path, "rb") as source:
                    data = source.read(limit + 1)
                if len(data) > limit:
                    continue  # grew while being read: said on the next try
                digest = put_attachment(session.store, data)
            except OSError as error:
                self.teller.alert(f"\u201c{name}\u201d was not attached: "
                                  f"{error.strerror or error}.")
                continue
            except StoreError as error:
                self.teller.failed(f"\u201c{name}\u201d was not attached", error)
                continue
            links.append(link_html(digest, name, len(data)))
        if links:
            cursor = self.editor.textCursor()
            cursor.beginEditBlock()
            for link in links:
                cursor.insertHtml(link)
                cursor.insertText(" ", QtGui.QTextCharFormat())
            cursor.endEditBlock()
            self.editor.setTextCursor(cursor)
        return len(links)

    # --------------------------------------------------- opening, saving

    def _data(self, href):
        """(name, bytes) of the attachment `href`, or None (said)."""
        found = parse_href(href)
        session = self.session_of()
        if found is None or session is None:
            return None
        sha256, name = found
        try:
            data = attachment_data(session.store, sha256)
        except StoreError as error:
            self.teller.failed(f"\u201c{name}\u201d could not be read", error)
            return None
        if data is None:
            self.teller.warn("attachment", f"The file \u201c{name}\u201d is not in this"
                             " database: the note was copied from another one, or the file"
                             " has not arrived from the sync folder yet.")
            return None
        return name, data

    def open_attachment(self, href):
        """Opens a copy of the attachment with the desktop's program; the
        path of the copy, or None."""
        found = self._data(href)
        if found is None:
            return None
        name, data = found
        name = safe_file_name(name)
        if runnable(name):
            self.teller.warn("attachment", f"\u201c{name}\u201d is a program or a script:"
                             " Tessary does not open it. Save Attachment As\u2026 writes it"
                             " to a file, to look at first.")
            return None
        try:
            if self.folder is None:
                self.folder = tempfile.mkdtemp(prefix="tessary-attachments-")  # 0700
            place = tempfile.mkdtemp(dir=self.folder)
            path = os.path.join(place, name)
            descriptor = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
            with os.fdopen(descriptor, "wb") as copy:
                copy.write(data)
            os.chmod(path, 0o400)  # the copy is to be looked at, not changed and lost
        except OSError as error:
            self.teller.alert(f"\u201c{name}\u201d could not be opened: {error.strerror}.")
            return None
        if not QtGui.QDesktopServices.openUrl(QtCore.QUrl.fromLocalFile(path)):
            self.teller.report(f"No program was found to open \u201c{name}\u201d: Save"
                               " Attachment As\u2026 writes it to a file.")
        return path

    def save_attachment(self, href, path=None):
        """Writes the attachment to `path` (asked for when None); True once written."""
        found = self._data(href)
        if found is None:
            return False
        name, data = found
        if path is None:
            path, _ = QtWidgets.QFileDialog.getSaveFileName(
                self.teller.parent, "Save Attachment As",
                os.path.join(os.path.expanduser("~"), safe_file_name(name)))
            if not path:
                return False
        try:
            with open(path, "wb") as target:
                target.write(data)
        except OSError as error:
            self.teller.alert(f"\u201c{name}\u201d could not be saved: {error.strerror}.")
            return False
        self.teller.report(f"\u201c{name}\u201d was saved as {path}.")
        return True

    # ------------------------------------------------------ the editor

    def eventFilter(self, watched, event):
        kind = event.type()
        if kind == QtCore.QEvent.MouseButtonRelease and event.button() == QtCore.Qt.LeftButton:
            href = self.editor.anchorAt(event.pos())
            if parse_href(href) is not None:
                # Once the click has placed the cursor, unless it selected text.
                QtCore.QTimer.singleShot(0, lambda: not self.editor.textCursor().hasSelection()
                                         and self.open_attachment(href))
        elif kind in (QtCore.QEvent.DragEnter, QtCore.QEvent.DragMove, QtCore.QEvent.Drop):
            files = self._dropped_files(event.mimeData())
            if files and self._can_attach():
                event.acceptProposedAction()
                if kind == QtCore.QEvent.Drop:
                    self.editor.setTextCursor(self.editor.cursorForPosition(event.pos()))
                    self.attach_files(files)
                return True
        return super().eventFilter(watched, event)

    @staticmethod
    def _dropped_files(mime):
        """The local files of a drop that holds any file but a picture (the
        editor shows pictures in the note itself)."""
        if not mime.hasUrls():
            return []
        files = [url.toLocalFile() for url in mime.urls() if url.isLocalFile()]
        pictures = tuple(f".{bytes(kind).decode()}" for kind in
                         QtGui.QImageReader.supportedImageFormats())
        if files and all(path.lower().endswith(pictures) for path in files):
            return []
        return files


def attachments_section(settings_store):
    """The attachments part of the settings window: the size limit, set at once."""
    section = QtWidgets.QWidget()
    layout = QtWidgets.QHBoxLayout(section)
    layout.setContentsMargins(0, 0, 0, 0)
    layout.addWidget(QtWidgets.QLabel("Largest file to attach:"))
    field = QtWidgets.QSpinBox()
    field.setObjectName("attachmentLimit")
    field.setRange(1, MOST_LIMIT_MB)
    field.setSuffix(" MB")
    field.setValue(limit_bytes(settings_store) // 1_000_000)
    field.valueChanged.connect(lambda value: settings_store.setValue(LIMIT_SETTING, value))
    layout.addWidget(field)
    layout.addStretch(1)
    return section
