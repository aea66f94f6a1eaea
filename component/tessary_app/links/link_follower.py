# SPDX-License-Identifier: GPL-3.0-or-later
"""Links between notes: a click on one (or Alt+Enter at the cursor) opens
the note it leads to, offers back one in the trash, or says that it was
deleted for good; a link to the web opens in the browser.  Under the
editor, the notes that link to the note shown (from the search index)."""

from PyQt5 import QtCore

from ..store import NoteKey, StoreError
from ..store.links import doc_key_of_href, resolve_link

BACKLINKS_MS = 300  # the backlinks are read again after the index changed


class LinkFollower(QtCore.QObject):
    # A note to open, as a link or a backlink leads to it: its NoteKey.
    open_requested = QtCore.pyqtSignal(object)
    # A linked note in the trash, to restore: (trash id, title).
    restore_requested = QtCore.pyqtSignal(object, str)

    def __init__(self, editor, backlinks, follow_action, index, session, current, teller,
                 parent=None):
        super().__init__(parent)
        self.editor = editor
        self.backlinks = backlinks  # backlinks.BacklinksBar
        self.index = index  # search.index_keeper.IndexKeeper
        self._session = session  # () -> the NotesSession, or None
        self._current = current  # () -> the key of the note in the editor, or None
        self.teller = teller
        self.timer = QtCore.QTimer(self)
        self.timer.setSingleShot(True)
        self.timer.setInterval(BACKLINKS_MS)
        self.timer.timeout.connect(self.show_backlinks)
        # After the click has been handled, whatever the link opens.
        editor.note_link_clicked.connect(self.follow_link, QtCore.Qt.QueuedConnection)
        follow_action.triggered.connect(self.follow_link_at_cursor)
        backlinks.note_chosen.connect(self.open_requested)
        index.started.connect(self.watch_index)

    def follow_link(self, href):
        """A click on a link to a note: the note opens; one in the trash
        is offered back; one deleted for good is said to be."""
        session = self._session()
        if session is None:
            return
        try:
            target = resolve_link(session.store, href)
        except StoreError as error:
            self.teller.failed("The link could not be followed", error)
            return
        if target.kind == "note":
            self.open_requested.emit(target.key)
        elif target.kind == "trash":
            if self.teller.ask(f"The linked note \u201c{target.title}\u201d is in the trash."
                               " Restore it?", "Restore"):
                self.restore_requested.emit(target.trash_id, target.title)
        elif target.kind == "missing":
            self.teller.warn("link", "The linked note no longer exists: it was deleted for good.")

    def follow_link_at_cursor(self):
        """Alt+Enter: the link at the cursor, as a click would follow it."""
        href = self.editor.link_at_cursor()
        if doc_key_of_href(href) is not None:
            self.follow_link(href)
        elif href:
            self.editor.open_web_link(href)

    # ------------------------------------------------------- backlinks

    def watch_index(self, driver):
        driver.changed.connect(self.timer.start)
        driver.ready.connect(self.timer.start)
        self.show_backlinks()

    def show_backlinks(self):
        """The notes that link to the note shown, under it."""
        driver = self.index.driver if self._session() is not None else None
        current = self._current()
        if driver is None or current is None:
            self.backlinks.show_links([])
            return
        self.backlinks.show_links([(NoteKey(note.rowid, note.doc_key), note.title)
                                   for note in driver.backlinks(current.doc_key)])

    def clear(self):
        """No database: nothing links, and nothing is read again."""
        self.timer.stop()
        self.backlinks.show_links([])
