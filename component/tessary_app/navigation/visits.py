# SPDX-License-Identifier: GPL-3.0-or-later
"""The notes a tab has shown, in order, and where the cursor was in each:
what Back and Forward step through.  No toolkit: the navigator feeds it."""

# So far back a tab remembers; the oldest visits go first.
MOST_VISITS = 100


class Visit:
    def __init__(self, key, position=0):
        self.key = key
        self.position = position


class Visits:
    """One tab's visits: entries[at] is the note it shows now."""

    def __init__(self):
        self.entries = []
        self.at = -1

    @property
    def current(self):
        return self.entries[self.at] if self.at >= 0 else None

    def can_go(self, step):
        return 0 <= self.at + step < len(self.entries) and self.at >= 0

    def shown(self, key, same):
        """The tab shows note `key` now.  A note reached by Back or Forward
        is the current visit already; any other ends the visits ahead of
        the current one and becomes the newest.  `same(a, b)` tells
        whether two keys name one note."""
        current = self.current
        if current is not None and same(current.key, key):
            current.key = key  # the newest form of its key
            return
        del self.entries[self.at + 1:]
        self.entries.append(Visit(key))
        if len(self.entries) > MOST_VISITS:
            del self.entries[0]
        self.at = len(self.entries) - 1

    def moved(self, key, position, same):
        """The cursor is at `position` in the note `key` shown by this tab."""
        current = self.current
        if current is not None and same(current.key, key):
            current.position = position

    def go(self, step):
        """The Visit `step` (-1 back, +1 forward) from the current one,
        which it becomes; None where there is none."""
        if not self.can_go(step):
            return None
        self.at += step
        return self.entries[self.at]

    def drop(self, step):
        """The current visit, reached by `step`, names a note that is no
        more: it goes, and the visit it was reached from is current again."""
        del self.entries[self.at]
        if step > 0:
            self.at -= 1

    def forget(self, key, same):
        """The note `key` is gone: its visits go, and two visits of one note
        brought together by that become one."""
        kept = []
        at = self.at
        for index, visit in enumerate(self.entries):
            if same(visit.key, key) or (kept and same(kept[-1].key, visit.key)):
                if index <= self.at:
                    at -= 1
                continue
            kept.append(visit)
        self.entries = kept
        self.at = min(max(at, 0 if kept else -1), len(kept) - 1)
