# SPDX-License-Identifier: GPL-3.0-or-later
"""Recovery files: the journal of text that is not in the database yet.

What the user types is copied here within a second, and what a save could
not store stays here until it can be saved: a crash loses at most that
second.  The database save is the commit; the file is removed as soon as
everything it holds is saved.

The files live in the user's state folder ($XDG_STATE_HOME, by default
~/.local/state), under tessary/, one per opening of a database (named by
the process and the time), so that two windows never write over each
other's copy; each names its database inside.  A file is written whole
under a temporary name, flushed to the disk and renamed into place, so
that a crash leaves the old copy or the new one, never half of one.

A long note is not copied whole every second: its copy is the text as
last saved (or read), which the file keeps while typing goes on, and the
edits made since (editing.edit_journal), added each second to NAME.journal
beside it, a line at a time.  Reading the file makes the edits again in
that copy, and checks each.  Lines are added before the file that names
them is put in place: a crash leaves a file whose edits are all there.

Who may offer a file back.  Beside each NAME.json lies NAME.lock, on
which its writer holds an exclusive lock (flock) for as long as it lives
and writes the file; the kernel lets go of it when the writer ends, in
whatever way.  A window that opens the database takes the lock of every
file left for it that it can get: a living writer's file is never offered,
and a dead writer's is offered by exactly one window, the one that holds
its lock until the text is restored or discarded.  A lock file is removed
only by the holder of its lock, and only once its journal is gone.
"""

import errno
import fcntl
import os
import time

from ..store import NoteKey, token_digest
from ..store.backups import sync_folder
from ..store.private_files import private_folder


def state_folder():
    base = os.environ.get("XDG_STATE_HOME") or ""
    # Only an absolute XDG_STATE_HOME is used: a relative one would put the
    # recovery files wherever Tessary happened to be started.
    if not os.path.isabs(base):
        base = os.path.join(os.path.expanduser("~"), ".local", "state")
    return os.path.join(base, "tessary")


class UnsavedText:
    """The text of one note that is not in the database yet.

    key and title name the note; base is the token of the body the text was
    made from (see store.NoteBody; in a recovery file, its digest); html is
    the text itself.  base_text is that body, where it is known (never in a
    file): a change made elsewhere meanwhile can then be merged."""

    def __init__(self, key, title, base, html, when="", base_text=None):
        self.key = key
        self.title = title
        self.base = tuple(base)
        self.html = html
        self.when = when
        self.base_text = base_text
        # The revision of the open note's document it was taken from (None:
        # not taken from an open note).
        self.revision = None
        # Why its save keeps the stored body as a version first (a code of
        # store.revisions.REASONS), or None.
        self.keep = None
        # The edits made since html was the text (a Journal), or None: html
        # is the text as it is.
        self.journal = None

    def whole(self):
        """This text with its journal's edits made: html is the text."""
        if self.journal is None:
            return self
        text = UnsavedText(self.key, self.title, self.base, brought_up_to_date(
            self.html, self.journal.shape, self.journal.edits), self.when, self.base_text)
        text.revision, text.keep = self.revision, self.keep
        return text

    def as_json(self):
        item = {
            "rowid": self.key.rowid,
            "docKey": self.key.doc_key.hex(),
            "title": self.title,
            "base": list(token_digest(self.base)),
            "html": self.html,
            "when": self.when,
        }
        if self.journal is not None:
            # The copy's time: the edits carry theirs.
            item["when"] = self.journal.since
            item["journal"] = self.journal.name
            item["shape"] = list(self.journal.shape)
        return item

    @classmethod
    def from_json(cls, item):
        key = NoteKey(int(item["rowid"]), bytes.fromhex(item["docKey"]))
        text = cls(key, str(item["title"]), item["base"], str(item["html"]), str(item["when"]))
        if "journal" in item:
            text.journal = Journal(str(item["journal"]), [int(n) for n in item["shape"]], [],
                                   text.when)
        return text


class Journal:
    """The edits made to a note since its text was `html` (UnsavedText):
    name tells its lines in the journal file from others; shape is
    edit_journal.shape of the document html makes, checked before the
    edits are made again; since is when html was the text."""

    def __init__(self, name, shape, edits, since):
        self.name = name
        self.shape = shape
        self.edits = edits
        self.since = since


def brought_up_to_date(html, shape, edits):
    """The text that `edits` (editing.edit_journal) made of `html`, as far
    as they can be made again exactly (each is checked)."""
    if not edits:
        return html
    from ..editing import edit_journal
    from ..editing.document import NoteDocument
    from ..editing.note_document import load_body

    document = NoteDocument()
    load_body(document, html)
    if edit_journal.shape(document) != list(shape):
        return html  # the copy reads otherwise than the text it was: nothing fits
    edit_journal.replay(document, edits)
    return document.toHtml()


class RecoveryFile:
    """This opening's recovery file for one database, and the lock that
    keeps it this opening's."""

    def __init__(self, database_path, folder=None):
        self.database_path = database_path
        self.folder = folder or state_folder()
        name = f"{os.getpid()}-{time.time_ns()}"
        self.path = os.path.join(self.folder, name + ".json")
        self.lock_path = os.path.join(self.folder, name + ".lock")
        self.journal_path = journal_path(self.path)
        # The descriptor that holds the lock, from the first write to the
        # end of this opening.
        self.lock = None
        self.written = None  # what the file holds, while it exists
        self.durable = False  # whether it was flushed to the disk
        self.journaled = {}  # journal name -> how many of its edits are in the journal file

    def write(self, texts, durable=True):
        """Keeps `texts` (UnsavedText), or removes the file when there are none.
        Raises OSError when the copy cannot be written.  Without `durable`,
        the copy is not flushed to the disk: it survives the end of the
        process, however it ends, but not the system's (the copy of what
        is typed, rewritten every second, which a save soon removes)."""
        if not texts:
            self.remove()
            return
        import json

        items = [text.as_json() for text in texts]
        # Every save that fails comes here; the disk is written only when
        # what waits has changed.  A long note's copy changes only when it
        # is saved: its edits go to the journal file.
        if items == self.written and (self.durable or not durable):
            self._add_edits(texts, durable)
            return
        private_folder(self.folder, self.folder)
        if self.lock is None:
            self.lock = _take_lock(self.lock_path, create=True)
            if self.lock is None:
                # Another window clearing old lock files has it for a moment.
                raise OSError(errno.EAGAIN, "the recovery file's lock is busy; tried again soon")
        self._add_edits(texts, durable)
        document = {
            "database": os.fsdecode(os.path.realpath(self.database_path)),
            "notes": items,
        }
        data = json.dumps(document, indent=1).encode("utf-8", "surrogateescape")
        temporary = self.path + ".tmp"
        descriptor = os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_TRUNC | os.O_CLOEXEC,
                             0o600)
        try:
            with os.fdopen(descriptor, "wb") as out:
                out.write(data)
                out.flush()
                if durable:
                    os.fsync(out.fileno())
            os.replace(temporary, self.path)
        except BaseException:
            try:
                os.unlink(temporary)
            except OSError:
                pass
            raise
        if durable:
            sync_folder(self.folder)
        self.written = items
        self.durable = durable
        names = {text.journal.name for text in texts if text.journal is not None}
        if names:
            self.journaled = {name: held for name, held in self.journaled.items()
                              if name in names}
        else:
            self._remove_journal()

    def _add_edits(self, texts, durable):
        """Adds to the journal file the edits of `texts` it does not hold yet."""
        import json

        lines = []
        for text in texts:
            if text.journal is None:
                continue
            held = self.journaled.get(text.journal.name, 0)
            edits = text.journal.edits[held:]
            if edits:
                lines.append(json.dumps({"journal": text.journal.name, "when": text.when,
                                         "edits": edits}, separators=(",", ":")) + "\n")
        if not lines:
            return
        descriptor = os.open(self.journal_path,
                             os.O_WRONLY | os.O_CREAT | os.O_APPEND | os.O_CLOEXEC, 0o600)
        try:
            held = os.fstat(descriptor).st_size
            data = "".join(lines).encode("utf-8", "surrogateescape")
            try:
                while data:
                    data = data[os.write(descriptor, data):]
                if durable:
                    os.fsync(descriptor)
            except OSError:
                # Half a line would end the journal before the lines after it.
                os.ftruncate(descriptor, held)
                raise
        finally:
            os.close(descriptor)
        for text in texts:
            if text.journal is not None:
                self.journaled[text.journal.name] = len(text.journal.edits)

    def _remove_journal(self):
        if self.journaled or os.path.exists(self.journal_path):
            self.journaled = {}
            try:
                os.unlink(self.journal_path)
            except FileNotFoundError:
                pass

    def remove(self):
        """Everything is saved: the file goes (its lock stays this
        opening's until it ends)."""
        self.written = None
        try:
            os.unlink(self.path)
        except FileNotFoundError:
            return
        finally:
            self._remove_journal()
        if self.durable:
            sync_folder(self.folder)

    def close(self):
        """This opening ends: a file that still holds text stays, for the
        next opening to offer back; its lock is let go."""
        if self.lock is not None:
            if self.written is None:
                _remove_lock(self.lock_path, self.lock)
            else:
                os.close(self.lock)
            self.lock = None


def journal_path(path):
    """The journal file of the recovery file `path` (NAME.json)."""
    return path[:-len(".json")] + ".journal"


def _take_lock(lock_path, create=False):
    """A descriptor holding the lock of `lock_path`, or None when another
    holds it.  With `create`, the lock file must be new (a writer's own)."""
    flags = os.O_RDWR | os.O_CREAT | os.O_CLOEXEC | (os.O_EXCL if create else 0)
    descriptor = os.open(lock_path, flags, 0o600)
    try:
        fcntl.flock(descriptor, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except BlockingIOError:
        os.close(descriptor)
        return None
    except BaseException:
        os.close(descriptor)
        raise
    return descriptor


def _remove_lock(lock_path, descriptor):
    """Removes a lock file whose lock `descriptor` holds, and lets it go."""
    try:
        os.unlink(lock_path)
    except FileNotFoundError:
        pass
    os.close(descriptor)


class Claim:
    """A recovery file left behind, held by this window: no other window
    offers it while the claim lasts.  texts is None for a file that cannot
    be read."""

    def __init__(self, path, texts, lock):
        self.path = path
        self.texts = texts
        self.lock = lock

    @property
    def lock_path(self):
        return self.path[:-len(".json")] + ".lock"

    def discard(self):
        """The text is restored, or the user threw it away: the file goes."""
        if self.lock is None:
            return
        for path in (self.path, journal_path(self.path)):
            try:
                os.unlink(path)
            except FileNotFoundError:
                pass
        _remove_lock(self.lock_path, self.lock)
        self.lock = None

    def release(self):
        """Left for a later window to offer."""
        if self.lock is not None:
            os.close(self.lock)
            self.lock = None


def left_behind(database_path, folder=None):
    """Claims (see Claim) of the recovery files for this database whose
    writers have ended (or an earlier opening in this process), taken for
    this window.  Call it before this opening writes its own file."""
    folder = folder or state_folder()
    try:
        names = sorted(os.listdir(folder))
    except OSError:
        return []
    database = os.fsdecode(os.path.realpath(database_path))
    found = []
    for name in names:
        if name.endswith(".lock") and name[:-len(".lock")] + ".json" not in names:
            _clear_lock(os.path.join(folder, name))
        if not name.endswith(".json"):
            continue
        path = os.path.join(folder, name)
        claim = Claim(path, None, None)
        try:
            claim.lock = _take_lock(claim.lock_path)
        except OSError:
            continue  # a folder this user cannot write: nothing can be claimed
        if claim.lock is None:
            continue  # its writer lives, or another window offers it
        if not os.path.exists(path):
            claim.discard()  # saved and removed meanwhile
            continue
        named, claim.texts = read_texts(path)
        if named is None or named == database:
            found.append(claim)
        else:
            claim.release()
    return found


def _clear_lock(lock_path):
    """Removes the lock file of a writer that ended with nothing to offer
    (killed after all it held was saved), unless one holds it."""
    try:
        descriptor = _take_lock(lock_path)
    except OSError:
        return
    if descriptor is None:
        return
    path = lock_path[:-len(".lock")] + ".json"
    if os.path.exists(path):
        os.close(descriptor)  # written meanwhile: it is its writer's
        return
    try:
        os.unlink(journal_path(path))
    except FileNotFoundError:
        pass
    _remove_lock(lock_path, descriptor)


def read_texts(path):
    """(the database named, [UnsavedText]) of a recovery file; (None, None)
    for a file that cannot be read."""
    import json

    try:
        with open(path, "rb") as source:
            document = json.loads(source.read().decode("utf-8", "surrogateescape"))
        texts = [UnsavedText.from_json(item) for item in document["notes"]]
    except (OSError, ValueError, KeyError, TypeError):
        return None, None
    journaled = {text.journal.name: text for text in texts if text.journal is not None}
    if journaled:
        for line in _journal_lines(journal_path(str(path))):
            text = journaled.get(line.get("journal")) if isinstance(line, dict) else None
            if text is not None and isinstance(line.get("edits"), list):
                text.journal.edits += line["edits"]
                text.when = str(line.get("when", text.when))
        texts = [text.whole() for text in texts]
    return str(document["database"]), texts


def _journal_lines(path):
    """The lines of a journal file that can be read; a line cut short by a
    crash ends it."""
    import json

    try:
        with open(path, "rb") as source:
            data = source.read().decode("utf-8", "surrogateescape")
    except OSError:
        return []
    lines = []
    for line in data.splitlines():
        try:
            lines.append(json.loads(line))
        except ValueError:
            break
    return lines
