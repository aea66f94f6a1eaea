# SPDX-License-Identifier: GPL-3.0-or-later
"""The backup folder of a notes database (docs/backups.md, shared with
Refont): where it is, which copies it holds, when a new copy is due,
making and checking one, which ones are kept, and restoring one.

Copies are made with SQLite's own means on connections of their own
(store.backups), in a worker thread (BackupWorker), never on the window's.

Which copies are kept (rotate, after every good copy Tessary makes):

- Tessary's regular copies ("daily"): the newest of each of the last 7
  days, of the last 4 weeks and of the last 6 months that have one.
- Copies made before a Refont pass ("before-refont") or before a restore
  ("before-restore"): those of the last 30 days, at most 5 of each kind;
  the newest of each kind is kept however old, so that the last pass, or
  the last restore, can always be taken back.
- Copies made on request ("manual"), and kinds this version does not
  know: until the user deletes them.
- A copy that fails its check, or that holds under half the notes of the
  good copy before it, is moved into aside/ with a note of why: it never
  counts as good, so it never pushes a good copy out.  The newest 7 stay
  there.  One kept aside for having few notes can be accepted (accept),
  when the user did delete those notes.

On top of that, the copies stay within the limit of disk use set in
Preferences (limit_setting; see backup_space): before a copy is made,
the oldest go until it has room, and again once it is made.  The limit
counts every copy whole, a clone that shares blocks with the database
(share_blocks) too: what the copies take is never more than it says.
"""

import calendar
import collections
import contextlib
import errno
import hashlib
import shutil
import json
import os
import re
import threading
import time

from .backup_space import AUTOMATIC, ROTATED_KINDS, limit_bytes, to_free
from ..store import StoreError, shown_path
from ..store.backups import copy_database, refuse_if_in_use, replace_database, sync_folder
from ..store.integrity import check_database
from ..store.private_files import private_folder

DAY = 86400
KEEP_DAILY, KEEP_WEEKLY, KEEP_MONTHLY = 7, 4, 6
KEEP_BEFORE_DAYS, KEEP_BEFORE_COUNT = 30, 5
KEEP_ASIDE = 7
ASIDE = "aside"
# A copy without its description that is this old was never finished.
UNFINISHED_AFTER = DAY
NAME_BYTES = 64

STEM = re.compile(r"^(\d{8}-\d{6})(?:-(\d+))?-([a-z][a-z-]*)$")
# A copy being made: `.<stem>.<process id>.db.part`, renamed to
# `<stem>.db` once it is whole and checked.
PARTIAL = re.compile(r"^\.(.+)\.(\d+)\.db\.part$")
# A copy dated more than this after now was made while the clock was
# ahead: its date says nothing about when the next one is due.
CLOCK_SLACK = 300


def backups_root():
    base = os.environ.get("XDG_DATA_HOME") or ""
    # A relative XDG_DATA_HOME is ignored, as other desktop programs ignore it:
    # it would put the copies wherever Tessary happened to be started.
    if not os.path.isabs(base):
        base = os.path.join(os.path.expanduser("~"), ".local", "share")
    return os.path.join(base, "tessary", "backups")


def folder_name(database_path):
    """`<file name>-<16 hex digits>`: the database's file name, cut to its
    first 64 bytes (at a character boundary), and the start of the SHA-256
    of its real path, so that two databases never share a folder."""
    real = os.fsencode(os.path.realpath(database_path))
    name = os.path.basename(real)
    if len(name) > NAME_BYTES:
        cut = name[:NAME_BYTES]
        # A UTF-8 character is at most 4 bytes: one of these ends whole.
        for length in range(NAME_BYTES, NAME_BYTES - 4, -1):
            try:
                name[:length].decode("utf-8")
            except UnicodeDecodeError:
                continue
            cut = name[:length]
            break
        name = cut
    return os.fsdecode(name + b"-" + hashlib.sha256(real).hexdigest()[:16].encode("ascii"))


def notes_text(count):
    return f"{count:,} note{'' if count == 1 else 's'}"


def utc_text(when):
    return time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(when))


def parse_utc(text):
    return calendar.timegm(time.strptime(text, "%Y-%m-%dT%H:%M:%SZ"))


class Copy(collections.namedtuple("Copy", "stem path kind made notes size info problem")):
    """One copy: its stem, the .db file, kind, when it was made (seconds
    since the epoch), its notes and bytes, its whole description (info),
    and, for one kept aside, why (problem); "" for a good copy."""

    @property
    def aside(self):
        return bool(self.problem)

    @property
    def refont_fonts(self):
        """The font arguments of the Refont pass it was made before, or None."""
        refont = self.info.get("refont")
        return refont.get("fonts") if isinstance(refont, dict) else None


def _read_copy(folder, stem, aside):
    """The Copy described by `<stem>.json` in `folder`, or None when the
    description or the copy cannot be read."""
    try:
        with open(os.path.join(folder, stem + ".json"), "rb") as source:
            info = json.loads(source.read().decode("utf-8"))
        made = parse_utc(info["made"])
        kind, notes, size, check = info["kind"], info["notes"], info["size"], info["check"]
    except (OSError, ValueError, KeyError, TypeError):
        return None
    path = os.path.join(folder, stem + ".db")
    good = check == "ok" and not aside
    if not os.path.isfile(path) or not isinstance(kind, str) or (not good and not aside):
        return None
    problem = "" if good else (check if check != "ok" else "kept aside")
    return Copy(stem, path, kind, made, notes, size, info, problem)


def _list(folder, aside):
    try:
        names = os.listdir(folder)
    except OSError:
        return []
    found = [_read_copy(folder, name[:-5], aside) for name in names
             if name.endswith(".json") and STEM.match(name[:-5])]
    return sorted((copy for copy in found if copy is not None), key=_order, reverse=True)


def _order(copy):
    """Copies by time, and by their number within the same second."""
    number = STEM.match(copy.stem).group(2)
    return copy.made, int(number or 1)


def to_retire(copies, now):
    """Which of the good `copies` (newest first) rotation removes."""
    keep = set()
    daily = [copy for copy in copies if copy.kind == "daily"]
    for bucket, count in ((lambda t: time.gmtime(t)[:3], KEEP_DAILY),
                          (lambda t: time.strftime("%G-%V", time.gmtime(t)), KEEP_WEEKLY),
                          (lambda t: time.gmtime(t)[:2], KEEP_MONTHLY)):
        seen = set()
        for copy in daily:
            key = bucket(copy.made)
            if key not in seen:
                if len(seen) == count:
                    break
                seen.add(key)
                keep.add(copy.stem)
    for kind in ("before-refont", "before-restore"):
        same = [copy for copy in copies if copy.kind == kind]
        for position, copy in enumerate(same):
            if position == 0 or (position < KEEP_BEFORE_COUNT
                                 and now - copy.made < KEEP_BEFORE_DAYS * DAY):
                keep.add(copy.stem)
    return [copy for copy in copies if copy.kind in ROTATED_KINDS and copy.stem not in keep]


Space = collections.namedtuple("Space", "used copies aside shared limit newest_size")
Space.__doc__ = """The disk the backups take: `used` bytes (the sizes of
every file in the folder and in aside/), how many `copies` and copies kept
`aside`, how many of them are clones that share blocks with the database
(`shared`: they take less than their size), the `limit` in bytes (None:
none) and the newest good copy's size (0: none)."""


def _files_size(folder):
    total = 0
    with contextlib.suppress(OSError):
        for entry in os.scandir(folder):
            with contextlib.suppress(OSError):
                if entry.is_file(follow_symlinks=False):
                    total += entry.stat(follow_symlinks=False).st_size
    return total


def _remove_copy(folder, stem):
    for suffix in (".json", ".db"):
        with contextlib.suppress(FileNotFoundError):
            os.unlink(os.path.join(folder, stem + suffix))


class BackupFolder:
    """The copies of one database."""

    def __init__(self, database_path, root=None):
        self.database_path = database_path
        self.path = os.path.join(root or backups_root(), folder_name(database_path))
        self.aside_path = os.path.join(self.path, ASIDE)
        # Tessary's own top folder, of which every folder down to the
        # copies is private: tessary/ of the data folder.
        self.top = root or os.path.dirname(backups_root())
        # The limit of the copies' disk use, as set in Preferences (MB,
        # AUTOMATIC or NO_LIMIT); set from the window's thread.
        self.limit_setting = AUTOMATIC
        # A copy may be a clone sharing the database's unchanged blocks,
        # where the file system can (store.backups.clone_database).
        self.share_blocks = True
        # Set while the database is being closed: a copy waiting for
        # another program to let the database go gives up.
        self.closing = threading.Event()

    def shown(self):
        return shown_path(self.path)

    def copies(self):
        """The good copies, newest first."""
        return _list(self.path, aside=False)

    def aside(self):
        """The copies kept aside, newest first."""
        return _list(self.aside_path, aside=True)

    def due(self, now=None):
        """True when Tessary's regular copy is due: none made (good or kept
        aside) in the last 24 hours.  A copy dated in the future (made
        before the clock was set back) does not count: it would hold up
        every copy until the clock reaches its date."""
        now = time.time() if now is None else now
        made = [copy.made for copy in self.copies() + self.aside()
                if copy.kind == "daily" and copy.made <= now + CLOCK_SLACK]
        return not made or now - max(made) >= DAY

    def limit(self):
        """The limit in bytes now, or None."""
        try:
            database_size = os.path.getsize(self.database_path)
        except OSError:
            database_size = 0
        return limit_bytes(self.limit_setting, database_size)

    def _sized(self):
        """Every copy, good or kept aside, newest first, each with the size
        of its files; and the size of the folder's other files."""
        copies = sorted(self.copies() + self.aside(), key=_order, reverse=True)
        sized = []
        for copy in copies:
            folder = os.path.dirname(copy.path)
            size = 0
            for suffix in (".db", ".json"):
                with contextlib.suppress(OSError):
                    size += os.path.getsize(os.path.join(folder, copy.stem + suffix))
            sized.append(copy._replace(size=size))
        used = _files_size(self.path) + _files_size(self.aside_path)
        return sized, used - sum(copy.size for copy in sized)

    def space(self):
        """What the backups take now (Space)."""
        copies, others = self._sized()
        good = [copy for copy in copies if not copy.aside]
        return Space(sum(copy.size for copy in copies) + others, len(good),
                     len(copies) - len(good),
                     sum(1 for copy in copies if copy.info.get("shared") is True),
                     self.limit(), good[0].size if good else 0)

    def keep_within_limit(self, adding=0, keep=()):
        """Removes the oldest copies that may go (backup_space.to_free)
        until the backups, with `adding` bytes more, take no more than
        the limit; the stems removed."""
        copies, others = self._sized()
        removed = to_free(copies, self.limit(), others, adding, keep)
        for copy in removed:
            _remove_copy(self.aside_path if copy.aside else self.path, copy.stem)
        return [copy.stem for copy in removed]

    def remove_leftovers(self):
        """Deletes the copies that were being made when their process
        ended (killed, or the machine went down): whole-sized files that
        are no copies.  Those of a process that still runs stay."""
        with contextlib.suppress(OSError):
            for name in os.listdir(self.path):
                found = PARTIAL.match(name)
                if found and not _process_runs(int(found.group(2))):
                    with contextlib.suppress(FileNotFoundError):
                        os.unlink(os.path.join(self.path, name))

    # ------------------------------------------------------------ making

    def _prepare(self, folder):
        try:
            private_folder(folder, self.top)
        except OSError as error:
            raise StoreError(f"The backup folder {shown_path(folder)} cannot be made:"
                             f" {error.strerror}.", "readonly") from error

    def _new_stem(self, kind, now):
        """`<time>-<kind>`, or `<time>-<n>-<kind>` after n - 1 copies of any
        kind made in the same second, so that copies keep their order."""
        moment = time.strftime("%Y%m%d-%H%M%S", time.gmtime(now))
        numbers = [0]
        for folder in (self.path, self.aside_path):
            with contextlib.suppress(OSError):
                for name in os.listdir(folder):
                    # <stem>.db, <stem>.json, and what is being written.
                    found = STEM.match(name.lstrip(".").split(".", 1)[0])
                    if found and found.group(1) == moment:
                        numbers.append(int(found.group(2) or 1))
        number = max(numbers) + 1
        return f"{moment}-{kind}" if number == 1 else f"{moment}-{number}-{kind}"

    def _describe(self, folder, stem, info):
        """Writes `<stem>.json` under a temporary name, then renames it."""
        final = os.path.join(folder, stem + ".json")
        temporary = os.path.join(folder, f".{stem}.json.tmp")
        data = json.dumps(info, indent=1, ensure_ascii=False).encode("utf-8")
        try:
            descriptor = os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_TRUNC | os.O_CLOEXEC,
                                 0o600)
            with os.fdopen(descriptor, "wb") as out:
                out.write(data)
                out.flush()
                os.fsync(out.fileno())
            os.replace(temporary, final)
            sync_folder(folder)
        except OSError as error:
            with contextlib.suppress(OSError):
                os.unlink(temporary)
            full = error.errno in (errno.ENOSPC, errno.EDQUOT)
            raise StoreError(
                f"The copy's description could not be written: "
                f"{'the disk is full' if full else error.strerror}.",
                "full" if full else "readonly") from error

    def make(self, kind="daily", now=None, keep=()):
        """Makes, checks and describes a copy of the database, then retires
        old ones (see rotate) and keeps the rest within the limit, never
        removing those whose stems are in `keep`.  The Copy; one kept aside
        has a problem.
        Raises StoreError (a sentence) when no copy could be written: the
        disk is full, the folder cannot be written, the database is busy."""
        now = time.time() if now is None else now
        self._prepare(self.path)
        stem = self._new_stem(kind, now)
        path = os.path.join(self.path, stem + ".db")
        # Under a name that is no copy's until it is whole: a copy cut off
        # by the end of the process is never taken for one.
        partial = os.path.join(self.path, f".{stem}.{os.getpid()}.db.part")
        try:
            database_size = os.path.getsize(self.database_path)
        except OSError:
            database_size = 0  # the copy will say what is wrong
        # Room for the new copy first: the disk is not taken over the limit
        # while it is written.  The newest good copy stays whatever happens.
        self.keep_within_limit(adding=database_size, keep=keep)
        shared = copy_database(self.database_path, partial, self.share_blocks,
                               self.closing.is_set)
        try:
            checked = check_database(partial)
            os.replace(partial, path)
        except BaseException:
            with contextlib.suppress(FileNotFoundError):
                os.unlink(partial)
            raise
        problem = ""
        if not checked.ok:
            problem = f"it did not pass its check: {checked.problems}"
        else:
            # The copy before, by its date; not one dated in the future.
            good = [copy for copy in self.copies() if copy.made <= now + CLOCK_SLACK]
            if good and checked.notes * 2 < good[0].notes:
                problem = (f"it holds {notes_text(checked.notes)}, under half the"
                           f" {good[0].notes:,} of the copy of {utc_text(good[0].made)}")
        info = {
            "database": shown_path(os.path.realpath(self.database_path)),
            "kind": kind,
            "made": utc_text(now),
            "notes": checked.notes if checked.ok else 0,
            "size": os.path.getsize(path),
            "check": problem or "ok",
        }
        if shared:
            info["shared"] = True  # a clone: its unchanged blocks are the database's
        try:
            if problem:
                copy = self._set_aside(path, stem, now, problem, info["notes"])
            else:
                self._describe(self.path, stem, info)
                copy = _read_copy(self.path, stem, aside=False)
        except (OSError, StoreError):
            _remove_copy(self.path, stem)
            _remove_copy(self.aside_path, stem)
            raise
        self.rotate(now, keep)
        self.keep_within_limit(keep=(stem, *keep))
        return copy

    def rotate(self, now=None, keep=()):
        """Removes the copies that are no longer kept (see the module's
        text), but for those whose stems are in `keep`; the stems removed."""
        now = time.time() if now is None else now
        retired = [copy.stem for copy in to_retire(self.copies(), now) if copy.stem not in keep]
        for stem in retired:
            _remove_copy(self.path, stem)
        for copy in self.aside()[KEEP_ASIDE:]:
            _remove_copy(self.aside_path, copy.stem)
        self._set_aside_unfinished(now)
        return retired

    def _set_aside_unfinished(self, now):
        """A .db without its description, older than a day, was never
        finished (a crash, a full disk): it goes aside.  One that goes away
        meanwhile (another program's rotation took it) is left alone; a
        copy that cannot be set aside is said (StoreError)."""
        try:
            names = os.listdir(self.path)
        except FileNotFoundError:
            return  # the folder itself went: nothing is left to set aside
        for name in names:
            stem = name[:-3]
            path = os.path.join(self.path, name)
            if not (name.endswith(".db") and STEM.match(stem)) or os.path.exists(
                    os.path.join(self.path, stem + ".json")):
                continue
            try:
                if now - os.path.getmtime(path) > UNFINISHED_AFTER:
                    self._set_aside(path, stem, now, "it was never finished")
            except FileNotFoundError:
                continue
            except OSError as error:
                raise StoreError(f"The unfinished copy {shown_path(path)} could not be set"
                                 f" aside: {error.strerror}.", "readonly") from error

    def _set_aside(self, path, stem, now, problem, notes=0):
        """Moves (or, for a file that is not a copy yet, copies) `path` into
        aside/ as `stem`, described with `problem`."""
        self._prepare(self.aside_path)
        target = os.path.join(self.aside_path, stem + ".db")
        if os.path.dirname(os.path.abspath(path)) == self.path:
            os.replace(path, target)
        else:
            descriptor = os.open(target, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_CLOEXEC,
                                 0o600)
            with open(path, "rb") as source, os.fdopen(descriptor, "wb") as out:
                shutil.copyfileobj(source, out)
                out.flush()
                os.fsync(out.fileno())
        kind = STEM.match(stem).group(3)
        self._describe(self.aside_path, stem, {
            "database": shown_path(os.path.realpath(self.database_path)), "kind": kind,
            "made": utc_text(now), "notes": notes, "size": os.path.getsize(target),
            "check": problem})
        return _read_copy(self.aside_path, stem, aside=True)

    def accept(self, copy):
        """Counts a copy kept aside for having few notes as good after all
        (the user did delete them).  The Copy as it is now listed."""
        checked = check_database(copy.path)
        if not checked.ok:
            raise StoreError(f"The copy of {utc_text(copy.made)} cannot count as good:"
                             f" {checked.problems}.", "damaged")
        info = dict(copy.info, notes=checked.notes, check="ok")
        os.replace(copy.path, os.path.join(self.path, copy.stem + ".db"))
        self._describe(self.path, copy.stem, info)
        with contextlib.suppress(FileNotFoundError):
            os.unlink(os.path.join(self.aside_path, copy.stem + ".json"))
        return _read_copy(self.path, copy.stem, aside=False)

    def remove(self, copy):
        """Deletes a copy for good (the user asked)."""
        _remove_copy(self.aside_path if copy.aside else self.path, copy.stem)

    # --------------------------------------------------------- restoring

    def restore(self, copy, now=None):
        """Puts `copy` in the place of the database, after a copy of the
        database as it is ("before-restore"), so that the restore can be
        taken back.  Every connection to the database must be closed
        first (the session closes its store, and opens it again after).
        Returns the before-restore Copy (kept aside if the database was
        damaged); raises StoreError with a sentence, and then the database
        is as it was."""
        now = time.time() if now is None else now
        checked = check_database(copy.path)
        if not checked.ok:
            raise StoreError(f"The copy of {utc_text(copy.made)} cannot be restored:"
                             f" {checked.problems}.", "damaged")
        refuse_if_in_use(self.database_path)
        try:
            # The copy to restore stays, whatever the limit.
            before = self.make("before-restore", now, keep=(copy.stem,))
        except StoreError as error:
            if error.kind != "damaged":
                raise
            # SQLite cannot copy what it cannot read: the damaged file is
            # kept as it is (nothing has it open now), then replaced.
            self._prepare(self.path)
            before = self._set_aside(self.database_path, self._new_stem("before-restore", now),
                                     now, f"the database was damaged: {error}")
        replace_database(self.database_path, copy.path)
        return before


def _process_runs(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except OSError:
        return True  # another user's: it runs
    return True


class BackupWorker:
    """Runs backup jobs one at a time in a thread of its own, so that a
    copy never holds up the window."""

    def __init__(self):
        self.thread = None

    def busy(self):
        return self.thread is not None and self.thread.is_alive()

    def start(self, job, done):
        """Runs `job()` in the worker; `done(result, error)` is called in the
        worker's thread when it ends (error: a StoreError, or None).  False
        when a job is still running."""
        if self.busy():
            return False

        def run():
            try:
                result, error = job(), None
            except StoreError as failure:
                result, error = None, failure
            except Exception as failure:  # a sentence for the user, never a traceback
                result, error = None, StoreError(f"The backup failed: {failure}.")
            done(result, error)

        self.thread = threading.Thread(target=run, name="tessary-backup")
        self.thread.start()
        return True

    def wait(self, timeout=None):
        """Waits for the job that runs, if any (before the runtime ends)."""
        if self.thread is not None:
            self.thread.join(timeout)
