# SPDX-License-Identifier: GPL-3.0-or-later
"""Back and forward, per tab: Go > Back and Go > Forward, the toolbar's
arrows, Alt+Left and Alt+Right in the editor, and the mouse's back and
forward buttons over the editor and the tree.

The navigator hears which note each tab shows (note_shown) and where the
cursor was in it when it was left (left), whatever opened it: a link, the switcher,
the search or the tree.  Back and Forward ask for a note by show_wanted;
once it is shown the cursor goes back where it was.  In the tree,
Alt+Left and Alt+Right keep moving the note out and in."""

from PyQt5 import QtCore

from ..editing.editor_actions import icon
from ..widgets.commands import command
from .visits import Visits

Qt = QtCore.Qt
BACK, FORWARD = -1, 1
KEYS = {Qt.Key_Left: BACK, Qt.Key_Right: FORWARD}
BUTTONS = {Qt.BackButton: BACK, Qt.ForwardButton: FORWARD}


def same_note(one, other):
    """Two NoteKeys of one note: its rowid may have changed, not its docID."""
    return one == other or one.doc_key == other.doc_key


class Navigator(QtCore.QObject):
    # The tab `slot` should show the note `key` (by Back or Forward).
    show_wanted = QtCore.pyqtSignal(object, object)

    def __init__(self, editor, find, parent=None):
        super().__init__(parent)
        self.editor = editor  # where the cursor is put back
        self.find = find  # callable(NoteKey): its key now, None for a note that is no more
        self.visits = {}  # tab slot -> Visits
        self.slot = None  # the tab shown
        self.arriving = None  # (slot, Visit) asked for and not shown yet
        self.actionBack = self._action("&Back", "go-previous", "Back to the note shown before",
                                       "Alt+Left", BACK)
        self.actionForward = self._action("&Forward", "go-next",
                                          "Forward to the note left by Back", "Alt+Right",
                                          FORWARD)
        self.icon_names = {self.actionBack: "go-previous", self.actionForward: "go-next"}
        self.watch(editor, keys=True)
        self._enable()

    def _action(self, text, icon_name, tip, keys, step):
        # The keys are the editor's only (in the tree they move the note),
        # so the action claims none.
        action = command(self, text, tip, lambda: self.go(step))
        action.setIcon(icon(icon_name))
        action.setToolTip(f"{tip} ({keys} in the editor, or the mouse's"
                          f" {'back' if step == BACK else 'forward'} button)")
        return action

    def actions(self):
        """(name, QAction) of the navigator's commands."""
        return [("actionBack", self.actionBack), ("actionForward", self.actionForward)]

    def watch(self, widget, keys=False):
        """The mouse's back and forward buttons over `widget` (a scroll
        area: over its viewport) step too; with `keys`, Alt+Left and
        Alt+Right in it."""
        viewport = widget.viewport() if hasattr(widget, "viewport") else widget
        viewport.installEventFilter(self)
        if keys:
            widget.installEventFilter(self)

    # ------------------------------------------------------------ hearing

    def note_shown(self, slot, key):
        """The tab `slot` shows the note `key` now."""
        self.slot = slot
        visits = self.visits.setdefault(slot, Visits())
        visits.shown(key, same_note)
        arriving, self.arriving = self.arriving, None
        if arriving is not None and arriving[0] == slot and visits.current is arriving[1]:
            self._put_cursor(arriving[1].position)
        self._enable()

    def left(self, slot, key, place, replaced):
        """The tab `slot` let its note `key` go, the reader at `place`
        ((anchor, position, scroll) or None): for another note in the same
        tab (`replaced`), or with the tab closed."""
        visits = self.visits.get(slot)
        if visits is None:
            return
        if replaced:
            if place is not None:
                visits.moved(key, place[1], same_note)
        else:
            del self.visits[slot]
            if slot == self.slot:
                self.slot = None
            self._enable()

    def forget(self, key):
        """The note `key` is no more: Back and Forward pass it by."""
        for visits in self.visits.values():
            visits.forget(key, same_note)
        self._enable()

    def clear(self):
        """The database is closed."""
        self.visits.clear()
        self.slot = self.arriving = None
        self._enable()

    # ------------------------------------------------------------- going

    def go(self, step):
        visits = self.visits.get(self.slot)
        if visits is None:
            return False
        while True:
            visit = visits.go(step)
            if visit is None:
                self._enable()
                return False
            found = self.find(visit.key)
            if found is not None:
                break
            visits.drop(step)  # deleted since: passed by
        visit.key = found
        self.arriving = (self.slot, visit)
        self.show_wanted.emit(self.slot, found)
        self._enable()
        return True

    def _put_cursor(self, position):
        cursor = self.editor.textCursor()
        cursor.setPosition(min(position, max(0, self.editor.document().characterCount() - 1)))
        self.editor.setTextCursor(cursor)
        self.editor.ensureCursorVisible()

    def _enable(self):
        visits = self.visits.get(self.slot)
        self.actionBack.setEnabled(visits is not None and visits.can_go(BACK))
        self.actionForward.setEnabled(visits is not None and visits.can_go(FORWARD))

    def eventFilter(self, watched, event):
        kind = event.type()
        if kind == QtCore.QEvent.MouseButtonPress and event.button() in BUTTONS:
            self.go(BUTTONS[event.button()])
            return True
        if kind == QtCore.QEvent.KeyPress and event.key() in KEYS \
                and event.modifiers() & ~Qt.KeypadModifier == Qt.AltModifier:
            self.go(KEYS[event.key()])
            return True
        return super().eventFilter(watched, event)
