# SPDX-License-Identifier: GPL-3.0-or-later
"""The history window: the kept versions of one note, with their time and
why each was kept; the chosen version beside the note as it is now, with
the differences marked; Restore (which keeps the text it replaces as a
version, so it can be undone the same way) and Copy to a New Note.

It knows the note only through a source (history_source.NoteHistorySource
or one like it), never the main window.  The newest version is chosen when
the window opens: from the open note, the history command and Restore are
the two clicks to a restored version.
"""

import time

from PyQt5 import QtCore, QtGui, QtWidgets

from ..text import diff_marks
from ..store import StoreError
from ..widgets.theme import own_window, page_palette


def when_text(when, now=None):
    """"Today, 14:05", "Yesterday, 09:12" or "Mon 12 Dec 2025, 10:00"."""
    now = time.time() if now is None else now
    moment, today = time.localtime(when), time.localtime(now)
    clock = time.strftime("%H:%M", moment)
    if moment[:3] == today[:3]:
        return f"Today, {clock}"
    if moment[:3] == time.localtime(now - 86400)[:3]:
        return f"Yesterday, {clock}"
    return time.strftime("%a %d %b %Y, ", moment) + clock


class ResourceFreeDocument(QtGui.QTextDocument):
    """A document that loads no image or style sheet but those written into
    the note itself (data: URLs): a stored version may name any file, and
    reading a device or a pipe would hold the window up.  Any other image
    is an empty one: given nothing, Qt would read the file itself."""

    def loadResource(self, kind, url):
        if url.scheme().lower() == "data":
            return super().loadResource(kind, url)
        if kind == QtGui.QTextDocument.ImageResource:
            empty = QtGui.QImage(1, 1, QtGui.QImage.Format_ARGB32)
            empty.fill(QtCore.Qt.transparent)
            return empty
        return ""


def show_stored(view, text):
    """A stored body in a read-only view, read as the editor reads it:
    markup where it looks like markup, else plain text as it is."""
    if QtCore.Qt.mightBeRichText(text):
        view.setHtml(text)
    else:
        view.setPlainText(text)


def plain_text(text):
    """The text a stored body shows (a plain-text note is its own)."""
    if not QtCore.Qt.mightBeRichText(text):
        return text
    document = ResourceFreeDocument()
    document.setHtml(text)
    return document.toPlainText()


class RevisionListModel(QtCore.QAbstractListModel):
    """The versions of a note, newest first: time and reason, and the title
    where it was another one then."""

    def __init__(self, parent=None):
        super().__init__(parent)
        self.revisions = []
        self.title = ""

    def set_revisions(self, revisions, title):
        self.beginResetModel()
        self.revisions, self.title = list(revisions), title
        self.endResetModel()

    def rowCount(self, parent=QtCore.QModelIndex()):
        return 0 if parent.isValid() else len(self.revisions)

    def data(self, index, role=QtCore.Qt.DisplayRole):
        if not index.isValid():
            return None
        revision = self.revisions[index.row()]
        if role == QtCore.Qt.DisplayRole:
            text = f"{when_text(revision.kept_at)}\n{revision.reason_text}"
            if revision.title != self.title:
                text += f" \u2014 \u201c{revision.title}\u201d"
            return text
        if role == QtCore.Qt.ToolTipRole:
            return time.strftime("%A %d %B %Y, %H:%M:%S", time.localtime(revision.kept_at))
        if role == QtCore.Qt.UserRole:
            return revision
        return None


class HistoryWindow(QtWidgets.QDialog):
    """The history of the note that `source` stands for."""

    restored = QtCore.pyqtSignal(object)  # the note's body (store.NoteBody) after a restore
    copied = QtCore.pyqtSignal(object)  # the key of the new note

    def __init__(self, source, parent=None):
        super().__init__(parent)
        own_window(self)
        self.source = source
        self.setObjectName("historyWindow")
        self.setWindowTitle(f"History of \u201c{source.title}\u201d - Tessary")
        self.resize(1000, 600)
        self.model = RevisionListModel(self)
        self._build()
        self.refresh()

    # ------------------------------------------------------------ building

    def _view(self, name):
        view = QtWidgets.QTextEdit()
        view.setObjectName(name)
        view.setReadOnly(True)
        view.setDocument(ResourceFreeDocument(view))
        view.setPalette(page_palette(view.palette()))
        return view

    def _build(self):
        layout = QtWidgets.QVBoxLayout(self)
        splitter = QtWidgets.QSplitter()
        self.versions = QtWidgets.QListView()
        self.versions.setObjectName("versionList")
        self.versions.setModel(self.model)
        self.versions.setAlternatingRowColors(True)
        self.versions.selectionModel().currentChanged.connect(lambda *_: self.show_chosen())
        # Enter restores through the default button alone: the list's own
        # activation would restore a second time, over the first.
        splitter.addWidget(self.versions)

        panes = QtWidgets.QWidget()
        grid = QtWidgets.QGridLayout(panes)
        grid.setContentsMargins(0, 0, 0, 0)
        self.version_label = QtWidgets.QLabel()
        self.current_label = QtWidgets.QLabel(
            "In the trash" if self.source.in_trash else "Now")
        self.version_view = self._view("versionView")
        self.current_view = self._view("currentView")
        grid.addWidget(self.version_label, 0, 0)
        grid.addWidget(self.current_label, 0, 1)
        grid.addWidget(self.version_view, 1, 0)
        grid.addWidget(self.current_view, 1, 1)
        splitter.addWidget(panes)
        splitter.setStretchFactor(1, 1)
        splitter.setSizes([260, 740])
        layout.addWidget(splitter, 1)
        # Both sides scroll together, so that a difference is seen on both.
        first, second = (view.verticalScrollBar() for view in (self.version_view,
                                                                self.current_view))
        first.valueChanged.connect(lambda value: self._follow(second, first))
        second.valueChanged.connect(lambda value: self._follow(first, second))

        self.notice = QtWidgets.QLabel()
        self.notice.setObjectName("historyNotice")
        self.notice.setWordWrap(True)
        self.notice.setTextFormat(QtCore.Qt.PlainText)
        layout.addWidget(self.notice)

        buttons = QtWidgets.QHBoxLayout()
        self.mark = QtWidgets.QCheckBox("&Mark differences")
        self.mark.setChecked(True)
        self.mark.toggled.connect(lambda _: self.show_chosen())
        buttons.addWidget(self.mark)
        buttons.addStretch(1)
        self.restore_button = QtWidgets.QPushButton("&Restore")
        self.copy_button = QtWidgets.QPushButton("&Copy to a New Note")
        close = QtWidgets.QPushButton("Close")
        self.restore_button.clicked.connect(self.restore)
        self.copy_button.clicked.connect(self.copy_to_new_note)
        close.clicked.connect(self.close)
        for button in (self.restore_button, self.copy_button, close):
            button.setAutoDefault(False)
            buttons.addWidget(button)
        self.restore_button.setDefault(self.source.can_restore())
        if not self.source.can_restore():
            self.restore_button.setToolTip(
                "Restore the note from the trash first." if self.source.in_trash
                else "The database is read-only.")
        layout.addLayout(buttons)

    @staticmethod
    def _follow(follower, leader):
        if leader.maximum() and follower.maximum():
            follower.setValue(round(leader.value() * follower.maximum() / leader.maximum()))

    # ------------------------------------------------------------- showing

    def chosen(self):
        index = self.versions.currentIndex()
        return self.model.data(index, QtCore.Qt.UserRole) if index.isValid() else None

    def refresh(self, choose=0):
        """Reads the versions again and chooses the one at row `choose`."""
        try:
            revisions = self.source.versions()
        except StoreError as error:
            revisions = []
            self.say(f"The history could not be read: {error}.")
        self.model.set_revisions(revisions, self.source.title)
        if revisions:
            self.versions.setCurrentIndex(self.model.index(min(choose, len(revisions) - 1)))
            self.versions.setFocus()
        else:
            self.show_chosen()
            if not self.notice.text():
                self.say("No earlier version of this note is kept yet. Tessary keeps one when"
                         " you start editing after a pause, every five minutes while you"
                         " edit, and before a rename, a delete or a restore.")

    def say(self, text):
        self.notice.setText(text)

    def show_chosen(self):
        revision = self.chosen()
        can_act = revision is not None
        self.restore_button.setEnabled(can_act and self.source.can_restore())
        self.copy_button.setEnabled(can_act and self.source.can_copy())
        if revision is None:
            self.version_label.setText("")
            self.version_view.clear()
            self.current_view.clear()
            return
        self.version_label.setText(f"{when_text(revision.kept_at)}: {revision.reason_text}")
        try:
            body = self.source.read(revision.revision_id)
            current = self.source.current()
        except StoreError as error:
            self.version_view.setPlainText(f"This version cannot be shown: {error}.")
            self.current_view.clear()
            self.restore_button.setEnabled(False)
            self.copy_button.setEnabled(False)
            return
        if body is None:
            self.version_view.setPlainText("This version is no longer kept.")
            self.current_view.clear()
            return
        old = body.text if body.kind == "text" else None
        if old is None:
            self.version_view.setPlainText(
                f"This version is not text ({body.kind}, {len(body.value)} bytes): it can be"
                " restored or copied, not shown.")
            self._show_current(current)
        elif self.mark.isChecked() and current is not None:
            old_html, new_html, changes = diff_marks.marked(plain_text(old), plain_text(current))
            self.version_view.setHtml(old_html)
            self.current_view.setHtml(new_html)
            if not changes:
                self.say("The text is the same: only the formatting differs."
                         if old != current else "This version is the same as the note now.")
                return
        else:
            show_stored(self.version_view, old)
            self._show_current(current)
        if self.notice.text().startswith(("The text is the same", "This version is the same")):
            self.say("")

    def _show_current(self, current):
        if current is None:
            self.current_view.setPlainText("The note cannot be shown as text.")
        else:
            show_stored(self.current_view, current)

    # -------------------------------------------------------------- acting

    def restore(self):
        revision = self.chosen()
        if revision is None or not self.source.can_restore():
            return
        try:
            body = self.source.restore(revision.revision_id)
        except StoreError as error:
            self.say(f"The version could not be restored: {error}.")
            return
        self.refresh(choose=0)
        self.say(f"Restored the version of {when_text(revision.kept_at)}. The text it replaced"
                 " is kept as the version at the top of the list (before restore): restore"
                 " that one to take this back.")
        self.restored.emit(body)

    def copy_to_new_note(self):
        revision = self.chosen()
        if revision is None:
            return
        # A date that stays true: not "Today".
        when = time.strftime("%d %b %Y %H:%M", time.localtime(revision.kept_at))
        title = f"{self.source.title} (version of {when})"
        try:
            key = self.source.copy_to_new_note(revision.revision_id, title)
        except StoreError as error:
            self.say(f"The version could not be copied: {error}.")
            return
        self.say(f"Copied into the new note \u201c{title}\u201d.")
        self.copied.emit(key)
