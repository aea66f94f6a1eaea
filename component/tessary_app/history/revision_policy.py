# SPDX-License-Identifier: GPL-3.0-or-later
"""When the session keeps a revision of a note it edits: the timing rules,
with no toolkit and no database, so that they are tested on their own.

- Editing starts with an edit after five minutes or more without one: the
  save that follows keeps the stored version first ("before editing").
- While editing goes on, a save keeps the stored version at most every
  five minutes ("while editing").
- Editing ends five minutes after the last edit, or when the note is left
  (another note opened, the database closed): the version saved last is
  then kept too ("after editing"), so that a version Tessary stored is in
  the history even if another program replaces it while Tessary is closed.

Times are seconds on any clock that only goes forward (time.monotonic).

The session calls:

    edited(key, now)             on every change of the note's text
    reason_to_keep(key, now)     before a save: pass it as save_body(keep=)
    saved(key, now, kept)        after the save went through (kept: that reason)
    ended(now, leaving=())       now and then, and when notes are left: the
                                 notes whose last saved version to keep
                                 (NoteHistory.keep(key, "after-editing")),
                                 then kept(key, now) for each kept
    moved(old_key, new_key)      when a save made the note again under a new key
"""

EDITING_PAUSE = 5 * 60  # seconds without an edit that end a stretch of editing
WHILE_EDITING_EVERY = 5 * 60  # at most one revision this often while editing


class _NoteState:
    __slots__ = ("last_edit", "starting", "last_kept", "unkept_save")

    def __init__(self):
        self.last_edit = None  # time of the last edit
        self.starting = False  # the next save keeps "before editing"
        self.last_kept = None  # time the last revision was kept
        self.unkept_save = False  # a saved version that no revision holds


class RevisionPolicy:
    def __init__(self, pause=EDITING_PAUSE, every=WHILE_EDITING_EVERY):
        self.pause = pause
        self.every = every
        self.notes = {}

    def _state(self, key):
        state = self.notes.get(key)
        if state is None:
            state = self.notes[key] = _NoteState()
        return state

    def edited(self, key, now):
        state = self._state(key)
        if state.last_edit is None or now - state.last_edit >= self.pause:
            state.starting = True
        state.last_edit = now

    def reason_to_keep(self, key, now):
        """What the save of the note about to start keeps first: a code of
        store.revisions.REASONS, or None."""
        state = self.notes.get(key)
        if state is None:
            return None
        if state.starting:
            return "before-editing"
        if state.last_kept is not None and now - state.last_kept >= self.every:
            return "while-editing"
        return None

    def saved(self, key, now, kept=None):
        state = self._state(key)
        if kept:
            state.starting = False
            state.last_kept = now
        state.unkept_save = True

    def ended(self, now, leaving=()):
        """The notes whose editing has ended (five minutes after their last
        edit, or being left) with a saved version no revision holds."""
        leaving = set(leaving)
        return [key for key, state in self.notes.items() if state.unkept_save and (
            key in leaving or state.last_edit is None or now - state.last_edit >= self.pause)]

    def kept(self, key, now):
        """The note's saved version was kept ("after editing")."""
        state = self._state(key)
        state.unkept_save = False
        state.last_kept = now

    def moved(self, old_key, new_key):
        state = self.notes.pop(old_key, None)
        if state is not None:
            self.notes[new_key] = state
