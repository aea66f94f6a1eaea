# SPDX-License-Identifier: GPL-3.0-or-later
"""The session's part in the notes' history, without widgets: it follows
the timing rules of revision_policy with the clock and the store, keeps the
version saved last when editing ends (a minute's timer, a note left, the
database closed), the version shown when another program replaced it,
and thins the history once a day.

The store keeps versions by itself before a delete, a rename, a restore and
a save over another program's change; what it keeps before a save the
session starts is said by reason_to_keep (carried by the text that waits,
see save_queue).

A version that cannot be kept now (the database is busy) is tried again at
the next tick; keeping one never stops a save.
"""

import time

from PyQt5 import QtCore

from .revision_policy import RevisionPolicy
from ..store import NoteHistory, StoreError

TICK_MS = 60 * 1000
THIN_EVERY = 24 * 3600  # seconds
# The first thinning waits until the window has been open a while.
FIRST_THIN_AFTER = 60


class RevisionKeeper(QtCore.QObject):
    # A StoreError that says more than "not now" (the file is damaged).
    failed = QtCore.pyqtSignal(object)

    def __init__(self, session, clock=time.monotonic):
        super().__init__(session)
        self.session = session
        self.clock = clock
        self.policy = RevisionPolicy()
        self.next_thinning = clock() + FIRST_THIN_AFTER
        self.timer = QtCore.QTimer(self)
        self.timer.setInterval(TICK_MS)
        self.timer.timeout.connect(self.tick)

    @property
    def history(self):
        # The session's store may be opened again (a file replaced).
        return NoteHistory(self.session.store)

    def start(self):
        self.timer.start()

    def stop(self):
        """The database closes: the versions saved last are kept first."""
        self.timer.stop()
        self.end(leaving=list(self.policy.notes))

    # ------------------------------------------------------ from the session

    def edited(self, key):
        self.policy.edited(key, self.clock())

    def reason_to_keep(self, key):
        return self.policy.reason_to_keep(key, self.clock())

    def saved(self, key, reason):
        self.policy.saved(key, self.clock(), reason)

    def moved(self, old_key, new_key):
        if old_key != new_key:
            self.policy.moved(old_key, new_key)

    def left(self, key):
        """The note is no longer open."""
        self.end(leaving=[key])

    def replaced(self, key, token, title):
        """Another program replaced the version of the note that the
        session showed (`token`): that version is kept."""
        if token is not None:
            self._try(lambda: self.history.keep_version(key, token, title, "replaced-by-other"))

    def keep_now(self, key, reason):
        """Keeps the note's stored body now; StoreError when it cannot."""
        self.history.keep(key, reason)

    # --------------------------------------------------------------- timing

    def tick(self):
        self.end()
        now = self.clock()
        if now >= self.next_thinning:
            if self._try(self.history.thin):
                self.next_thinning = now + THIN_EVERY

    def end(self, leaving=()):
        """Keeps the version saved last of each note whose editing ended."""
        now = self.clock()
        for key in self.policy.ended(now, leaving):
            if self._try(lambda k=key: self.history.keep(k, "after-editing")):
                self.policy.kept(key, now)

    def _try(self, step):
        """Runs `step`; False when the store could not do it now (a note
        that is gone has nothing left to keep: True)."""
        store = self.session.store
        if store.read_only or store.stopped is not None:
            return False
        try:
            step()
        except StoreError as error:
            if error.kind == "missing":
                return True
            if not error.transient and error.kind not in ("readonly", "gone"):
                self.failed.emit(error)
            return False
        return True
