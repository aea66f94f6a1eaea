# SPDX-License-Identifier: GPL-3.0-or-later
"""Finding notes by their words: the text of every note, without its
markup, folded for matching.

The index is filled a chunk at a time from the event loop once the user
starts searching, so that opening a database never waits for it; until it
is complete, notes not read yet are matched by their titles alone.  After
another program changed the database, the next search reads every note
again, while the old texts keep answering.
"""

from ..text.plain_text import fold, note_text

CHUNK_ROWS = 200


def query_words(query):
    return fold(query).split()


class SearchIndex:
    def __init__(self):
        self.texts = {}  # rowid -> folded text
        self.next_rowid = None  # where the next chunk starts; None: not reading
        self.seen = set()  # rows met in the current pass
        self.wanted = False  # the user searched: keep the index up to date

    @property
    def reading(self):
        return self.next_rowid is not None

    def start(self):
        """Reads every note (again), from the first."""
        self.wanted = True
        self.next_rowid = 0
        self.seen = set()

    def mark_stale(self):
        """Another program changed the database: read again before the next search."""
        if self.wanted and not self.reading:
            self.start()

    def read_chunk(self, store):
        """Reads the next chunk of notes; True when the pass is complete.
        Raises store.StoreError when the database cannot be read now."""
        rows = store.search_texts(self.next_rowid, CHUNK_ROWS)
        for rowid, body in rows:
            self.texts[rowid] = note_text(body)
            self.seen.add(rowid)
        if len(rows) == CHUNK_ROWS:
            self.next_rowid = rows[-1][0]
            return False
        # Notes gone since the last pass, or whose body is no text now.
        for rowid in set(self.texts) - self.seen:
            del self.texts[rowid]
        self.next_rowid = None
        self.seen = set()
        return True

    def put(self, rowid, body):
        """A body that Tessary itself saved."""
        if self.wanted:
            self.texts[rowid] = note_text(body)
            self.seen.add(rowid)

    def forget(self, rowid):
        self.texts.pop(rowid, None)

    def matches(self, words, titles, candidates=None):
        """The rowids among `candidates` (default: every key of `titles`,
        rowid -> folded title) whose title or text holds every word."""
        texts = self.texts
        found = []
        for rowid in titles if candidates is None else candidates:
            title = titles.get(rowid, "")
            text = texts.get(rowid, "")
            if all(word in title or word in text for word in words):
                found.append(rowid)
        return found
