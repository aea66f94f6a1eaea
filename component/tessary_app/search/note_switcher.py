# SPDX-License-Identifier: GPL-3.0-or-later
"""Ctrl+P, a note chosen by a few letters of its title, and Ctrl+Shift+P,
any command chosen by its name (chooser)."""

from PyQt5 import QtCore

from .places import place_finder
from ..store import NoteKey, StoreError
from ..store.times import newest_first, recently_changed


class NoteSwitcher(QtCore.QObject):
    # A note chosen by its title: (NoteKey, whether in a new tab).
    chosen = QtCore.pyqtSignal(object, bool)

    def __init__(self, actions, index, session, teller, parent=None, details=lambda: None):
        super().__init__(parent)
        self.details = details  # () -> {doc_key: text shown beside its title}, or None
        self.actions = actions  # window/actions.Actions: every command, for the palette
        self.index = index  # index_keeper.IndexKeeper
        self._session = session  # () -> the NotesSession, or None
        self.teller = teller
        self.catalogue = None  # (NoteKey, title) of every note, newest first, once asked for
        actions.actionQuickOpen.triggered.connect(self.quick_open)
        actions.actionCommands.triggered.connect(self.command_palette)

    def forget(self):
        """Notes were made, renamed, moved or deleted: the titles are read again."""
        self.catalogue = None

    def note_catalogue(self):
        """(NoteKey, title) of every note, those changed last first: from
        the search index where it is complete (it holds the titles apart
        from the notes' texts, which a big database reads slowly)."""
        session = self._session()
        if self.catalogue is None and session is not None:
            driver = self.index.driver
            try:
                if driver is not None and driver.complete:
                    recent = recently_changed(session.store)
                    known = {key.doc_key for key, _ in recent}
                    self.catalogue = recent + [
                        (NoteKey(note.rowid, note.doc_key), note.title)
                        for note in driver.titles() if note.doc_key not in known]
                else:
                    self.catalogue = newest_first(session.store)
            except StoreError as error:
                self.teller.failed("The titles of the notes could not be read", error)
                return []
        return self.catalogue or []

    def quick_open(self):
        """Ctrl+P: a note chosen by its title."""
        session = self._session()
        if session is None:
            return
        from .chooser import ChooserDialog, note_ranker  # not needed at start-up

        notes = self.note_catalogue()
        ranked = note_ranker(notes, details=self.details(),
                             place=place_finder(session.store.tree, notes))
        chosen = ChooserDialog(self.teller.parent, "Go to Note", ranked,
                               "Type a few letters of a note's title",
                               "Enter opens the note; Ctrl+Enter opens it in a new tab.").chosen()
        if chosen is not None:
            choice, new_tab = chosen
            self.chosen.emit(choice.value, bool(new_tab))

    def command_palette(self):
        """Ctrl+Shift+P: any command, chosen by its name."""
        from .chooser import ChooserDialog, command_ranker  # not needed at start-up

        chosen = ChooserDialog(self.teller.parent, "Commands",
                               command_ranker(self.actions.all()),
                               "Type a few letters of a command").chosen()
        if chosen is not None:
            # After the palette has closed and given the focus back.
            QtCore.QTimer.singleShot(0, chosen[0].value.trigger)
