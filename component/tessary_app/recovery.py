# SPDX-License-Identifier: GPL-3.0-or-later
"""Recovery files: a copy of text that could not be saved into the database.

They live in the user's state folder ($XDG_STATE_HOME, by default
~/.local/state), under tessary/, one per opening of a database (named by
the process and the time), so that two windows never write over each
other's copy; each names its database inside.  A file is
written whole under a temporary name, flushed to the disk and renamed into
place, so that a crash leaves the old copy or the new one, never half of
one.  It is removed as soon as everything it holds is saved; the next start
on the same database offers back what a process that is no longer running
left behind, or an earlier opening in this one.
"""

import os
import time

from .store import NoteKey, token_digest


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

    def as_json(self):
        return {
            "rowid": self.key.rowid,
            "docKey": self.key.doc_key.hex(),
            "title": self.title,
            "base": list(token_digest(self.base)),
            "html": self.html,
            "when": self.when,
        }

    @classmethod
    def from_json(cls, item):
        key = NoteKey(int(item["rowid"]), bytes.fromhex(item["docKey"]))
        return cls(key, str(item["title"]), item["base"], str(item["html"]), str(item["when"]))


class RecoveryFile:
    """This process's recovery file for one database."""

    def __init__(self, database_path, folder=None):
        self.database_path = database_path
        self.folder = folder or state_folder()
        self.path = os.path.join(self.folder, f"{os.getpid()}-{time.time_ns()}.json")
        self.written = None  # what the file holds, while it exists

    def write(self, texts):
        """Keeps `texts` (UnsavedText), or removes the file when there are none.
        Raises OSError when the copy cannot be written."""
        if not texts:
            self.remove()
            return
        import json

        document = {
            "database": os.fsdecode(os.path.realpath(self.database_path)),
            "notes": [text.as_json() for text in texts],
        }
        data = json.dumps(document, indent=1).encode("utf-8", "surrogateescape")
        # Every save that fails comes here; the disk is written only when
        # what waits has changed.
        if data == self.written:
            return
        os.makedirs(self.folder, mode=0o700, exist_ok=True)
        temporary = self.path + ".tmp"
        descriptor = os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_TRUNC | os.O_CLOEXEC,
                             0o600)
        try:
            with os.fdopen(descriptor, "wb") as out:
                out.write(data)
                out.flush()
                os.fsync(out.fileno())
            os.replace(temporary, self.path)
        except BaseException:
            try:
                os.unlink(temporary)
            except OSError:
                pass
            raise
        sync_folder(self.folder)
        self.written = data

    def remove(self):
        self.written = None
        try:
            os.unlink(self.path)
        except FileNotFoundError:
            return
        sync_folder(self.folder)


def sync_folder(folder):
    descriptor = os.open(folder, os.O_RDONLY | os.O_DIRECTORY | os.O_CLOEXEC)
    try:
        os.fsync(descriptor)
    finally:
        os.close(descriptor)


def left_behind(database_path, folder=None):
    """What ended processes, or earlier openings in this one, left for this
    database: a list of (file path, [UnsavedText] or None for a file that
    cannot be read).  Call it before this opening writes its own file."""
    folder = folder or state_folder()
    try:
        names = sorted(os.listdir(folder))
    except OSError:
        return []
    database = os.fsdecode(os.path.realpath(database_path))
    found = []
    for name in names:
        pid = name.split("-")[0]
        if not (name.endswith(".json") and pid.isdigit()):
            continue
        if int(pid) != os.getpid() and process_exists(int(pid)):
            continue
        path = os.path.join(folder, name)
        named, texts = read_texts(path)
        if named is None or named == database:
            found.append((path, texts))
    return found


def read_texts(path):
    """(the database named, [UnsavedText]) of a recovery file; (None, None)
    for a file that cannot be read."""
    import json

    try:
        with open(path, "rb") as source:
            document = json.loads(source.read().decode("utf-8", "surrogateescape"))
        return (str(document["database"]),
                [UnsavedText.from_json(item) for item in document["notes"]])
    except (OSError, ValueError, KeyError, TypeError):
        return None, None


def process_exists(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        return True
    return True


def discard(path):
    try:
        os.unlink(path)
    except FileNotFoundError:
        pass
