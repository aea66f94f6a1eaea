# SPDX-License-Identifier: GPL-3.0-or-later
"""The search index and the links between the notes of one database, in
a cache file of Tessary's own, so that the user's file never grows and
never holds an index that another program's change could leave stale.

$XDG_CACHE_HOME/tessary/notes-<device>-<inode>.index (by default under
~/.cache) is named by the identity of the database's file: a database that
is renamed or moved keeps its index, a copy gets one of its own.  It is an
SQLite database of its own:

info (name PRIMARY KEY, value)
    the database's path (for people), whether the last pass was complete,
    and the database file's signature when that pass began.
notes (rowid PRIMARY KEY, docKey, title, digest, text)
    each note as indexed, by its rowid in DocObj: its identity, title, a
    digest of its title and body, and its plain text (compressed).
words
    an FTS5 index of the title and plain text of each note (no markup);
    it keeps no copy of the text, which notes.text holds, and no places of
    the words in it (detail=column), only in which of the two each word
    is: a third of the size.  Prefix indexes of one and two letters keep
    a search for the first letters typed fast.
links (source, target)
    the links between notes (see links): the rowid of the note that links,
    and the identity of the note it links to.

The rules:

1. The user's database is only read, by a connection that cannot write.
2. A pass makes the index match the database: it reads every note, a
   chunk of rows at a time by rowid, indexes again each note whose title
   or body differs from what was indexed, and forgets the notes that are
   gone.  A pass is needed when the index is new or its last pass did not
   finish, when the database file changed since its last complete pass
   began (its size and modification time, and those of its WAL file), and
   whenever the caller learns that another program committed a change
   (PRAGMA data_version of its own connection).  Tessary's own saves are
   put in at once (note_saved).
3. Until a pass is complete, searches answer from what is indexed so far.
4. An index of another format, or damaged (SQLite reports corruption, or
   no database), is thrown away and made anew.  When the cache folder
   cannot be used, the index lives in a temporary file for the session.
5. A search finds notes whose title or text holds every term of the query
   (see search_query): those whose title holds it first, then the others,
   each the most recently added first (highest rowids).  When more than
   RANK_LIMIT notes match, the result says so and lists the most recently
   added first, whatever their titles: ranking every note that holds a
   common word, or the first letter of one, says little.
6. The index holds the notes' text: its folder is made private (0700)
   and its file readable by its owner alone (0600).
7. A query with phrases (several words, or a word of a script written
   without spaces: see search_query) asks the index for the notes that
   hold all their words, and reads their text to keep those that hold
   each phrase: of up to RANK_LIMIT such notes, all (ranked as rule 5
   says); of more, the newest, until `limit` hold the phrases or
   PHRASE_CANDIDATES were read.  When notes are left unread, the result
   says that there are more.
"""

import collections
import contextlib
import hashlib
import os
import re
import sqlite3
import tempfile
import zlib

from ..text.plain_text import visible_text
from ..text.search_query import (
    PhraseCheck, indexed_text, match_expression, match_spans, parse, phrases)
from .links import linked_doc_keys
from .errors import StoreError
from .notes import BUSY_TIMEOUT_SECONDS, SEARCH_TEXT_LIMIT, NoteStore
from .rows import as_text, file_uri, shown_path, text_of_blob
from .private_files import private_folder

FORMAT = 3
APPLICATION_ID = 0x54657349  # "TesI"
RANK_LIMIT = 1000
# At most this many notes that hold a phrase's words are read to see
# whether they hold the phrase (rule 7).
PHRASE_CANDIDATES = 5000
PHRASE_CHUNK = 100  # texts read at a time
CHUNK_ROWS = 100
# How long a write of the index waits for another connection's.
INDEX_BUSY_SECONDS = 5.0

SCHEMA_SQL = f"""
PRAGMA application_id = {APPLICATION_ID};
CREATE TABLE info (name TEXT PRIMARY KEY, value);
CREATE TABLE notes (rowid INTEGER PRIMARY KEY, docKey BLOB, title TEXT, digest BLOB, text BLOB);
CREATE VIRTUAL TABLE words USING fts5 (title, body, content = '', detail = column,
    tokenize = 'unicode61 remove_diacritics 2', prefix = '1 2');
INSERT INTO words (words, rank) VALUES ('automerge', 8);
CREATE TABLE links (source INTEGER NOT NULL, target BLOB NOT NULL);
CREATE INDEX links_by_target ON links (target);
CREATE INDEX links_by_source ON links (source);
PRAGMA user_version = {FORMAT};
"""
INFO_SQL = "SELECT value FROM info WHERE name = ?"
SET_INFO_SQL = "INSERT OR REPLACE INTO info (name, value) VALUES (?, ?)"
INDEXED_SQL = "SELECT docKey, title, digest, text FROM notes WHERE rowid = ?"
UNINDEX_WORDS_SQL = "INSERT INTO words (words, rowid, title, body) VALUES ('delete', ?, ?, ?)"
INDEX_WORDS_SQL = "INSERT INTO words (rowid, title, body) VALUES (?, ?, ?)"
PUT_NOTE_SQL = "INSERT OR REPLACE INTO notes (rowid, docKey, title, digest, text) VALUES (?, ?, ?, ?, ?)"
FORGET_NOTE_SQL = "DELETE FROM notes WHERE rowid = ?"
FORGET_LINKS_SQL = "DELETE FROM links WHERE source = ?"
PUT_LINK_SQL = "INSERT INTO links (source, target) VALUES (?, ?)"
INDEXED_BETWEEN_SQL = "SELECT rowid FROM notes WHERE rowid > ? AND rowid <= ?"
MATCHES_SQL = "SELECT rowid FROM words WHERE words MATCH ? ORDER BY rowid DESC LIMIT ?"
# The index keeps no places of words (detail=column), so no BM25: what
# ranks a note is whether its title holds the query.
TITLE_MATCHES_SQL = "SELECT rowid FROM words WHERE words MATCH ?"
NOTES_SQL = "SELECT rowid, docKey, title FROM notes WHERE rowid IN ({marks})"
TEXT_SQL = "SELECT text FROM notes WHERE rowid = ?"
PHRASE_TEXT_SQL = "SELECT rowid, title, text FROM notes WHERE rowid IN ({marks})"
BACKLINKS_SQL = (
    "SELECT DISTINCT n.rowid, n.docKey, n.title FROM links AS l JOIN notes AS n"
    " ON n.rowid = l.source WHERE l.target = ? AND n.docKey != l.target"
)
COUNT_SQL = "SELECT count(*) FROM notes"
TITLES_SQL = "SELECT rowid, docKey, title FROM notes ORDER BY rowid DESC"

# The user's database, as a pass reads it.
# A blob is read whole: only the whole can say whether it is text.
SOURCE_COLUMNS = (
    "rowid, CAST(quote(docID) AS BLOB), docDisplayName, typeof(docData),"
    " CASE typeof(docData) WHEN 'text' THEN substr(docData, 1, ?) WHEN 'blob' THEN docData END"
)
SOURCE_CHUNK_SQL = f"SELECT {SOURCE_COLUMNS} FROM DocObj WHERE rowid > ? ORDER BY rowid LIMIT ?"
SOURCE_NOTE_SQL = f"SELECT {SOURCE_COLUMNS} FROM DocObj WHERE rowid = ?"
SOURCE_HIGHEST_SQL = "SELECT max(rowid) FROM DocObj"

# A note found: its rowid in DocObj, identity (NoteKey.doc_key) and title.
IndexedNote = collections.namedtuple("IndexedNote", "rowid doc_key title")
# What a search found: the notes, best first; how many matched (or at least,
# when `more`); the query's terms (for search_query.match_spans); whether
# the index was complete.
SearchResult = collections.namedtuple("SearchResult", "notes total more terms complete")
# How far a pass has come: rows read and the highest rowid it will read.
Progress = collections.namedtuple("Progress", "rows_read rowid highest")


class IndexDamaged(StoreError):
    """The index file is damaged: discard() it and open it again."""

    def __init__(self, message):
        super().__init__(message, "damaged")


def cache_folder():
    base = os.environ.get("XDG_CACHE_HOME", "")
    if not os.path.isabs(base):
        base = os.path.join(os.path.expanduser("~"), ".cache")
    return os.path.join(base, "tessary")


def index_path(database_path, folder=None):
    """Where the index of the database at `database_path` is kept."""
    info = os.stat(database_path)
    return os.path.join(folder or cache_folder(), f"notes-{info.st_dev:x}-{info.st_ino:x}.index")


def signature(database_path):
    """What changes whenever the database file is written: the size and
    modification time of the file and of its WAL file."""
    parts = []
    for path in (database_path, os.fsencode(database_path) + b"-wal"):
        try:
            info = os.stat(path)
            parts.append(f"{info.st_size}:{info.st_mtime_ns}")
        except OSError:
            parts.append("-")
    return " ".join(parts)


def title_bytes(title):
    """A title as read (text as bytes, a number, a blob or NULL) as the
    bytes of the text shown for it, or None for no title."""
    if title is None or isinstance(title, bytes):
        return title
    return as_text(title).encode("utf-8")


def body_bytes(kind, body):
    """The text of a body as read (see NoteSource.chunk) as bytes, or None
    when it is not text: a blob counts when it holds text."""
    if kind == b"blob":
        text = text_of_blob(body)
        return None if text is None else text[:SEARCH_TEXT_LIMIT].encode("utf-8")
    return body


def digest_of(title, kind, body):
    digest = hashlib.blake2b(digest_size=16)
    for part in (title or b"", kind, body or b""):
        digest.update(len(part).to_bytes(8, "little"))
        digest.update(part)
    return digest.digest()


BLANKS = re.compile(r"[^\S\n]+")


def plain_text(body):
    """The text of a stored body as indexed: what a reader sees, one line a
    paragraph, runs of blanks as one."""
    lines = BLANKS.sub(" ", visible_text(body)).split("\n")
    return "\n".join(filter(None, map(str.strip, lines)))


def pack(text):
    """Text compressed as the index keeps it: raw deflate with a 4 KB
    window, whose small state costs no fresh pages for each note (zlib's
    default state does, which took 30 times as long)."""
    packer = zlib.compressobj(6, zlib.DEFLATED, -12, 5)
    return packer.compress(text.encode("utf-8")) + packer.flush()


def unpack(packed):
    return zlib.decompress(packed, -15).decode("utf-8")


def _reason(error):
    return error.strerror if isinstance(error, OSError) and error.strerror else str(error)


def _damaged(error):
    code = getattr(error, "sqlite_errorcode", 0) & 0xFF
    return code in (sqlite3.SQLITE_CORRUPT, sqlite3.SQLITE_NOTADB)


class NoteSource:
    """The user's database, read by a pass: a read-only connection of its
    own, for the thread that runs the pass (rule 1)."""

    def __init__(self, database_path):
        self.path = database_path
        try:
            self.connection = sqlite3.connect(file_uri(database_path) + "?mode=ro", uri=True,
                                              timeout=BUSY_TIMEOUT_SECONDS, isolation_level=None,
                                              check_same_thread=False)
        except sqlite3.Error as error:
            raise StoreError(f"{shown_path(database_path)} cannot be read: {error}.") from error
        self.connection.text_factory = bytes

    def close(self):
        self.connection.close()

    # Failures read as the store's are: StoreError sentences.
    _rows = NoteStore._all

    def highest_rowid(self):
        return self._rows(SOURCE_HIGHEST_SQL)[0][0] or 0

    def chunk(self, after, limit):
        """(rowid, doc_key, title, kind, body) of up to `limit` notes past
        rowid `after`; title as stored (bytes for text); body as bytes, None
        unless text or a blob."""
        return self._rows(SOURCE_CHUNK_SQL, (SEARCH_TEXT_LIMIT, after, limit))

    def note(self, rowid):
        """The note at `rowid` as chunk gives it, or None when it is gone."""
        rows = self._rows(SOURCE_NOTE_SQL, (SEARCH_TEXT_LIMIT, rowid))
        return rows[0] if rows else None


class NoteIndex:
    """The index of one database, through one connection (one thread)."""

    def __init__(self, connection, path, database_path, problem=""):
        self.connection = connection
        self.path = path
        self.database_path = database_path
        # Why the index is not where it belongs (rule 4), or "".
        self.problem = problem

    # ------------------------------------------------------------- opening

    @classmethod
    def open(cls, database_path, folder=None):
        """The index of the database at `database_path`, made when missing
        and made anew when of another format or damaged (rule 4)."""
        try:
            path = index_path(database_path, folder)
            private_folder(os.path.dirname(path), os.path.dirname(path))
            return cls._open_file(path, database_path)
        except (OSError, sqlite3.Error) as error:
            where = f"in {shown_path(folder or cache_folder())} ({_reason(error)})"
        try:
            # A private folder: no other user can put a file in its way.
            path = os.path.join(tempfile.mkdtemp(prefix="tessary-index-"), "notes.index")
            index = cls._open_file(path, database_path)
        except (OSError, sqlite3.Error) as error:
            raise StoreError(f"The search index cannot be kept {where}, nor in a temporary"
                             f" file ({_reason(error)}).") from error
        index.problem = f"The search index cannot be kept {where}, so it is made anew at each start."
        index.temporary = True
        return index

    @classmethod
    def open_again(cls, index):
        """Another connection to the same index, for another thread."""
        connection = cls._connect(index.path)
        again = cls(connection, index.path, index.database_path, index.problem)
        again.temporary = False
        return again

    temporary = False

    @staticmethod
    def _connect(path):
        connection = sqlite3.connect(path, timeout=INDEX_BUSY_SECONDS, isolation_level=None,
                                     check_same_thread=False)
        connection.execute("PRAGMA journal_mode = WAL")
        connection.execute("PRAGMA synchronous = NORMAL")
        return connection

    @classmethod
    def _open_file(cls, path, database_path):
        for attempt in (1, 2):
            # Made by its owner alone, before SQLite makes it (rule 6).
            with contextlib.suppress(FileExistsError):
                os.close(os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600))
            connection = None
            try:
                connection = cls._connect(path)
                version, = connection.execute("PRAGMA user_version").fetchone()
                if version == 0 and not connection.execute(
                        "SELECT 1 FROM sqlite_master LIMIT 1").fetchall():
                    connection.executescript(SCHEMA_SQL)
                elif version != FORMAT or connection.execute(
                        "PRAGMA application_id").fetchone()[0] != APPLICATION_ID:
                    raise sqlite3.DatabaseError("an index of another format")
                index = cls(connection, path, database_path)
                index._set("database", os.fsdecode(os.path.abspath(database_path)))
                return index
            except sqlite3.DatabaseError as error:
                if connection is not None:
                    connection.close()
                if attempt == 2 or not (_damaged(error) or "another format" in str(error)):
                    raise
                cls.discard(path)

    @staticmethod
    def discard(path):
        """Deletes the index file at `path` and its journal files."""
        for suffix in ("", "-wal", "-shm", "-journal"):
            with contextlib.suppress(FileNotFoundError):
                os.unlink(path + suffix)

    def close(self):
        self.connection.close()
        if self.temporary:
            self.discard(self.path)
            with contextlib.suppress(OSError):
                os.rmdir(os.path.dirname(self.path))

    # ------------------------------------------------------------- state

    def _run(self, sql, params=()):
        try:
            return self.connection.execute(sql, params).fetchall()
        except sqlite3.Error as error:
            if _damaged(error):
                raise IndexDamaged("the search index is damaged") from error
            raise StoreError(f"the search index cannot be used: {error}") from error

    def _info(self, name):
        rows = self._run(INFO_SQL, (name,))
        return rows[0][0] if rows else None

    def _set(self, name, value):
        self._run(SET_INFO_SQL, (name, value))

    @property
    def complete(self):
        """True when the last pass finished and nothing said since that
        the database changed."""
        return self._info("complete") == 1

    def needs_pass(self):
        """True when a pass must run before the index can be trusted (rule 2)."""
        return not self.complete or self._info("signature") != signature(self.database_path)

    def changed_elsewhere(self):
        """Another program changed the database: a pass is needed."""
        self._set("complete", 0)

    def count(self):
        return self._run(COUNT_SQL)[0][0]

    # ------------------------------------------------------------- writing

    @contextlib.contextmanager
    def _transaction(self):
        self._run("BEGIN IMMEDIATE")
        try:
            yield
            self._run("COMMIT")
        except BaseException:
            with contextlib.suppress(sqlite3.Error):
                self.connection.execute("ROLLBACK")
            raise

    def _forget(self, rowid, indexed):
        _, title, _, text = indexed
        # What was indexed, word for word: FTS5 takes the words out again.
        self._run(UNINDEX_WORDS_SQL, (rowid, indexed_text(title), indexed_text(unpack(text))))
        self._run(FORGET_NOTE_SQL, (rowid,))
        self._run(FORGET_LINKS_SQL, (rowid,))

    def _put(self, rowid, doc_key, title, kind, body):
        """Indexes one note (as NoteSource.chunk reads it) unless it is
        indexed as it is; True when it had to be."""
        title, body = title_bytes(title), body_bytes(kind, body)
        digest = digest_of(title, kind, body)
        indexed = self._run(INDEXED_SQL, (rowid,))
        if indexed and indexed[0][2] == digest and indexed[0][0] == doc_key:
            return False
        if indexed:
            self._forget(rowid, indexed[0])
        title_text = (title or b"(untitled)").decode("utf-8", "replace")
        body_text = body.decode("utf-8", "replace") if body is not None else ""
        text = plain_text(body_text)
        self._run(INDEX_WORDS_SQL, (rowid, indexed_text(title_text), indexed_text(text)))
        self._run(PUT_NOTE_SQL, (rowid, doc_key, title_text, digest,
                                 pack(text)))
        for target in linked_doc_keys(body_text):
            self._run(PUT_LINK_SQL, (rowid, target))
        return True

    def note_saved(self, rowid, doc_key, title, body):
        """A note that Tessary itself saved (title and body as text)."""
        with self._transaction():
            self._put(rowid, doc_key, title.encode("utf-8", "surrogatepass"), b"text",
                      body.encode("utf-8", "surrogatepass"))

    def refresh(self, source, rowid):
        """The note at `rowid` indexed as `source` has it now: Tessary saved,
        renamed, made or restored it (or deleted it: then it is forgotten)."""
        row = source.note(rowid)
        if row is None:
            self.note_removed(rowid)
            return
        with self._transaction():
            self._put(*row)

    def note_removed(self, rowid):
        """A note that Tessary itself deleted."""
        with self._transaction():
            indexed = self._run(INDEXED_SQL, (rowid,))
            if indexed:
                self._forget(rowid, indexed[0])

    def start_pass(self, source):
        """A pass over the database that `source` (a NoteSource) reads."""
        return IndexPass(self, source)

    # ------------------------------------------------------------- reading

    def search(self, query, limit=50):
        """The notes that `query` finds, best first (rule 5): a SearchResult."""
        terms = parse(query)
        expression = match_expression(terms)
        if expression is None:
            return SearchResult([], 0, False, terms, self.complete)
        checked = phrases(terms)
        if checked:
            chosen, total, more = self._phrase_matches(expression, checked, limit)
        else:
            rows = [rowid for rowid, in self._run(MATCHES_SQL, (expression, RANK_LIMIT + 1))]
            more = len(rows) > RANK_LIMIT
            total = min(len(rows), RANK_LIMIT)
            chosen = (rows if more else self._ranked(expression, rows))[:min(limit, RANK_LIMIT)]
        found = {}
        for start in range(0, len(chosen), 500):
            part = chosen[start:start + 500]
            found.update((row[0], row) for row in self._run(
                NOTES_SQL.format(marks=", ".join("?" * len(part))), part))
        notes = [IndexedNote(*found[rowid]) for rowid in chosen if rowid in found]
        return SearchResult(notes, total, more, terms, self.complete)

    def _ranked(self, expression, rows):
        """`rows` (rowids, highest first) with those whose title holds
        every word of `expression` first (rule 5)."""
        in_title = {rowid for rowid, in self._run(TITLE_MATCHES_SQL,
                                                   (f"{{title}} : ({expression})",))}
        return [rowid for rowid in rows if rowid in in_title] + \
            [rowid for rowid in rows if rowid not in in_title]

    def _phrase_matches(self, expression, checked, limit):
        """(rowids chosen, total, more) for a query with phrases: the notes
        that hold every word (the index) and each phrase (their text, rule
        7), in the order of rule 5.  Where more than RANK_LIMIT notes hold
        the words, the newest `limit` that hold the phrases are enough: the
        result says that there are more, as it does past RANK_LIMIT."""
        rows = [rowid for rowid, in self._run(MATCHES_SQL, (expression, PHRASE_CANDIDATES + 1))]
        candidates = rows[:PHRASE_CANDIDATES]
        many = len(rows) > RANK_LIMIT
        if not many:
            candidates = self._ranked(expression, candidates)
        enough = min(limit, RANK_LIMIT) if many else RANK_LIMIT + 1
        check = PhraseCheck(checked)
        matching = []
        read = 0
        while read < len(candidates) and len(matching) < enough:
            part = candidates[read:read + PHRASE_CHUNK]
            texts = {rowid: (title, text) for rowid, title, text in self._run(
                PHRASE_TEXT_SQL.format(marks=", ".join("?" * len(part))), part)}
            for rowid in part:
                read += 1
                if rowid in texts and check.holds((texts[rowid][0], unpack(texts[rowid][1]))):
                    matching.append(rowid)
                    if len(matching) == enough:
                        break
        # Notes not read may hold the phrases too.
        return matching[:limit], len(matching), read < len(rows)

    def excerpt(self, rowid, terms, width=120):
        """A line of the note's text around the first match of `terms`, and
        where the terms are in it (for a list of results); ("", []) when
        the note is not indexed."""
        rows = self._run(TEXT_SQL, (rowid,))
        if not rows:
            return "", []
        text = unpack(rows[0][0])
        spans = match_spans(text, terms)
        first = spans[0][0] if spans else 0
        line_end = text.find("\n", first)
        start = max(text.rfind("\n", 0, first) + 1, first - width // 3)
        end = min(len(text) if line_end < 0 else line_end, start + width)
        return text[start:end], [(a - start, b - start) for a, b in spans
                                 if start <= a and b <= end]

    def titles(self):
        """Every note indexed (IndexedNote), the last added first."""
        return [IndexedNote(*row) for row in self._run(TITLES_SQL)]

    def backlinks(self, doc_key):
        """The notes that link to the note `doc_key` (not itself), by title."""
        rows = self._run(BACKLINKS_SQL, (doc_key,))
        notes = [IndexedNote(*row) for row in rows]
        return sorted(notes, key=lambda note: (note.title.casefold(), note.rowid))

    def _set_many(self, values):
        for name, value in values.items():
            self._set(name, value)


class IndexPass:
    """One pass over the database (rule 2), run a chunk at a time: from a
    worker thread, or in slices from an event loop."""

    def __init__(self, index, source):
        self.index = index
        self.source = source
        self.after = 0
        self.rows_read = 0
        self.changed = 0
        self.finished = False
        # Taken before the first row is read: a change made during the pass
        # makes the next start look again.
        self.signature = signature(index.database_path)
        self.highest = source.highest_rowid()
        index._set("complete", 0)

    @property
    def progress(self):
        return Progress(self.rows_read, self.after, self.highest)

    def step(self, rows=CHUNK_ROWS):
        """Reads and indexes the next chunk; True once the pass is over.
        Raises StoreError when the database cannot be read now (try again
        later) and IndexDamaged when the index is damaged."""
        if self.finished:
            return True
        chunk = self.source.chunk(self.after, rows)
        last = chunk[-1][0] if len(chunk) == rows else None
        index = self.index
        with index._transaction():
            seen = set()
            for rowid, doc_key, title, kind, body in chunk:
                seen.add(rowid)
                self.changed += index._put(rowid, doc_key, title, kind, body)
            # Notes gone from this stretch of rowids (all past it, at the end).
            upper = last if last is not None else 2 ** 63 - 1
            for (rowid,) in index._run(INDEXED_BETWEEN_SQL, (self.after, upper)):
                if rowid not in seen:
                    index._forget(rowid, index._run(INDEXED_SQL, (rowid,))[0])
            self.rows_read += len(chunk)
            if last is None:
                index._set_many({"complete": 1, "signature": self.signature})
                self.finished = True
            else:
                self.after = last
        return self.finished

    def run(self, stop=lambda: False, report=lambda progress: None):
        """Runs the pass to its end, unless `stop()` says so between chunks."""
        while not self.step():
            report(self.progress)
            if stop():
                return False
        report(self.progress)
        return True
