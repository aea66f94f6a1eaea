# SPDX-License-Identifier: GPL-3.0-or-later
"""Opening a database as far as its session: one open in another Tessary
window is handed over to it; a busy one is tried again in a moment; a
damaged one is said to be, for a backup or a recovery to be offered; any
other refusal is shown on the start page."""

import sys

from PyQt5 import QtCore

from ..session.session import NotesSession
from ..store import StoreError, shown_path
from ..tree.note_model import LIST_PAGE

OPEN_RETRY_MS = 1000


class DatabaseOpener(QtCore.QObject):
    # Not opened: (the start page's message, the status line, whether it can be retried).
    refused = QtCore.pyqtSignal(str, str, bool)
    # The file is damaged: (path, StoreError).
    damaged = QtCore.pyqtSignal(str, object)

    def __init__(self, owner, parent=None):
        super().__init__(parent)
        self.owner = owner  # session.handover.DatabaseOwner
        self.path = None  # the database open, or being opened
        self.retry_timer = QtCore.QTimer(self)
        self.retry_timer.setSingleShot(True)

    def open(self, path, problem=None, starting=False):
        """(NotesSession, [NoteRow], after) of the database `path` (see
        NotesSession.open), or None where it was not opened: no `path`
        (`problem` says why), handed over, or refused.  A window that is
        `starting` ends the run when another one has the database."""
        self.path = path
        if path is None:
            self.refused.emit(
                problem or "No notes database is open. Make a new one, or open one.",
                problem or "No notes database: open one or make a new one (File menu).", False)
            return None
        if self.owner.claim(path) == "handed":
            if starting:
                # The launcher ends the run with the status asked for.
                sys.exit(0)
            self.path = None
            told = (f"{shown_path(path)} is open in another Tessary window, which was brought"
                    " to the front.")
            self.refused.emit(told, told, False)
            return None
        try:
            return NotesSession.open(path, page=LIST_PAGE, parent=self.parent())
        except StoreError as error:
            self.owner.release()
            if error.kind == "damaged":
                self.damaged.emit(path, error)
                return None
            busy = error.kind == "busy"
            self.refused.emit(str(error) + (" Trying again\u2026" if busy else ""), str(error),
                              busy)
            if busy:
                self.retry_timer.start(OPEN_RETRY_MS)
            return None

    def close(self):
        self.retry_timer.stop()
        self.owner.release()
        self.path = None
