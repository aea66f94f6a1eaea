# SPDX-License-Identifier: GPL-3.0-or-later
"""One run of the sync: this database's changes written into the folder as
records of its device, the other devices' records applied, then return.

No Qt: safe to run in a thread of its own (it opens its own connection).
The format of the folder is described in docs/sync.md.

A run, in order:
1. the folder's key file (made by the first device; with a passphrase the
   folder is encrypted) and this database's device identity;
2. records made earlier but not yet in the folder are written again;
3. sending: every note whose digest differs from what was last sent or
   applied (whoever changed it: the window, the font tool, a script) gets
   a revision made from the one it held, and the revisions go into new
   records of this device's own folder;
   (the files attached to this database's notes go into the folder
   first, once each, so that they are there before the notes naming them);
4. receiving: the other devices' new records, in order, one short
   transaction each, with how far each device was read in the same
   transaction; then the files attached to the notes that are not in this
   database yet, each checked against its SHA-256 (a file whose record
   has not arrived yet is taken by a later run); then this device's
   progress file; where a note that arrived had the same place in the
   order as another here, the position it takes instead is sent at once;
5. compaction, when this device's folder holds many records.
"""

import collections
import dataclasses
import hashlib
import heapq
import itertools
import os
import re
import time

from ..store import NoteStore, StoreError
from ..store.attachments import (LARGEST_ATTACHMENT, attachment_data, attachments_named,
                                 kept_attachment_digests, put_attachment)
from ..store.keys import decode_doc_key
from ..store.links import doc_key_of_href, note_href
from ..store.sync_state import Revision, SyncNote, SyncState, SyncTables
from ..store.tree import is_number
from ..text.attachments import size_text
from . import records, states
from .folder import FileTooLarge, UnsafeName
from .identity import AlreadyRunning, DeviceHome, DeviceHomeError
from .records import RecordError


class SyncError(Exception):
    """A run that could not be done; str() is one sentence for the user.
    Nothing in the database was changed by the part that failed."""


@dataclasses.dataclass
class SyncResult:
    """What one run did.

    sent: changes written into the folder; received: changes of other
    devices applied; merged: of those, the ones merged with a change made
    here; conflicts: the ones kept side by side with a change made here;
    held_back: titles of the notes that other devices moved to the trash
    and that were not moved here because there were too many at once (see
    allow_trash); skipped: (file name, sentence) for each record that was
    not read (an attached file's too); notices: other sentences the user
    should see (a deletion that lost to an edit, a new device identity);
    files_sent, files_received: attached files written into the folder,
    and taken from it."""

    folder: str = ""
    sent: int = 0
    received: int = 0
    merged: int = 0
    conflicts: int = 0
    held_back: list = dataclasses.field(default_factory=list)
    skipped: list = dataclasses.field(default_factory=list)
    notices: list = dataclasses.field(default_factory=list)
    files_sent: int = 0
    files_received: int = 0

    def sentence(self):
        """The run in one sentence, e.g. "Synced with FOLDER: sent 3 changes,
        received 5 (1 merged, 0 conflicts).\"" (and the attached files that
        travelled, when some did)."""
        sent = f"sent {self.sent} change{'' if self.sent == 1 else 's'}"
        files = ""
        if self.files_sent or self.files_received:
            files = (f"; attached files: {self.files_sent} sent, {self.files_received}"
                     " received")
        return (f"Synced with {self.folder}: {sent}, received {self.received} "
                f"({self.merged} merged, {self.conflicts} conflict"
                f"{'' if self.conflicts == 1 else 's'}){files}.")

    def held_back_sentence(self):
        """What was held back, and how to let it go; empty when nothing was."""
        if not self.held_back:
            return ""
        count = len(self.held_back)
        notes = "1 note" if count == 1 else f"{count} notes"
        return (f"{notes} that other devices moved to the trash {'was' if count == 1 else 'were'}"
                " held back, as that is more than is usually deleted at once; run the sync"
                " again with --AllowTrash to move them to the trash here too.")


def default_device_home():
    """Where this machine keeps its device identity: $XDG_DATA_HOME/tessary/."""
    data_home = os.environ.get("XDG_DATA_HOME") or os.path.join(
        os.path.expanduser("~"), ".local", "share")
    return os.path.join(data_home, "tessary")


# A record holds at most this many changes, or about this much text.
CHANGES_PER_RECORD = 500
TEXT_PER_RECORD = 8 << 20
# A device's folder is compacted once it holds this many records.
COMPACT_AFTER = 256
# At most this many of the notes (and never more than TRASH_LIMIT_NOTES)
# go to the trash in one run without allow_trash; a single note always may.
TRASH_LIMIT_NOTES = 10
TRASH_LIMIT_SHARE = 0.05
# How long a run waits for another program's write to end.
BUSY_WAIT_SECONDS = 5
# The states kept as merge bases: of every revision of the last days (a
# device that was away that long still merges cleanly), and of each
# note's newest revisions whatever their age.
KEPT_STATES = 4
KEPT_STATES_DAYS = 60
# How many of a revision's ancestors a snapshot names with it.
SNAPSHOT_ANCESTRY = 4
# How far back a revision's ancestors are looked for.
ANCESTRY_LIMIT = 20_000
CONFLICT_SUFFIX = " (other version)"

# A link between notes as it travels: by the note's lasting identity.
ID_LINK_PREFIX = "tessary://note-id/"
ID_LINK = re.compile(r"tessary://note-id/([0-9a-f]{32})")
LOCAL_LINK = re.compile(r"tessary://note/[^\"'\s<>]*", re.IGNORECASE)


def sync_once(database_path, folder, passphrase=None, allow_trash=False, device_home=None,
              attachment_limit=LARGEST_ATTACHMENT):
    """Sends this database's changes into `folder` (a SyncFolder) and applies
    the other devices' changes; returns a SyncResult, raises SyncError.

    passphrase: the folder's passphrase (a folder is encrypted when its
    first device had one); allow_trash: apply a batch of deletions that
    would otherwise be held back; device_home: where this machine keeps its
    device identity (default_device_home() when None); attachment_limit:
    the largest attached file, in bytes, taken from the folder (a larger
    one is reported in the result, and left there)."""
    result = SyncResult(folder=folder.describe())
    _run_alone(database_path, folder, passphrase, allow_trash, device_home, result,
               attachment_limit=attachment_limit)
    return result


def _run_alone(database_path, folder, passphrase, allow_trash, device_home, result,
               compact_after=None, attachment_limit=LARGEST_ATTACHMENT):
    home = DeviceHome(device_home or default_device_home())
    try:
        with home.running(database_path):
            _run(database_path, folder, passphrase, allow_trash, home, result, compact_after,
                 attachment_limit)
    except AlreadyRunning:
        raise SyncError("Another sync of this database is running; try again when it has"
                        " ended.") from None
    except DeviceHomeError as error:
        raise SyncError(str(error)) from None


def _run(database_path, folder, passphrase, allow_trash, home, result, compact_after=None,
         attachment_limit=LARGEST_ATTACHMENT):
    store = open_store(database_path)
    try:
        run = Run(store, folder, passphrase, allow_trash, home, result)
        run.attachment_limit = min(attachment_limit, LARGEST_ATTACHMENT)
        if compact_after is not None:
            run.compact_after = compact_after
        run.run()
    except StoreError as error:
        raise SyncError(f"The notes database cannot be synced now: {error}.") from None
    except OSError as error:
        raise SyncError(f"The sync folder {result.folder} cannot be used: "
                        f"{error.strerror or error}.") from None
    except UnsafeName as error:
        raise SyncError(f"The sync folder {result.folder} cannot be used: {error}") from None
    finally:
        store.close()


def open_store(database_path):
    """The database, on a connection of the run's own that waits a little
    for the window's or another program's write instead of failing."""
    try:
        store, _, _ = NoteStore.open(database_path)
    except StoreError as error:
        raise SyncError(str(error)) from None
    store.connection.execute(f"PRAGMA busy_timeout = {int(BUSY_WAIT_SECONDS * 1000)}")
    return store


def compact(database_path, folder, passphrase=None, device_home=None):
    """A run that compacts this device's folder whatever its size; a SyncResult."""
    result = SyncResult(folder=folder.describe())
    _run_alone(database_path, folder, passphrase, False, device_home, result, compact_after=0)
    return result


# ------------------------------------------------------------------ clock

class Clock:
    """A hybrid logical clock: milliseconds of the wall clock, a counter for
    events in the same millisecond (or while the wall clock is behind a
    clock seen), and the device; compared as text."""

    def __init__(self, device, last=""):
        self.device = device
        self.millis, self.counter = 0, 0
        self.observe(last)

    def observe(self, clock):
        if clock and records.CLOCK.fullmatch(clock):
            millis, counter, _ = clock.split(".")
            if (int(millis), int(counter)) > (self.millis, self.counter):
                self.millis, self.counter = int(millis), int(counter)

    def tick(self):
        now = int(time.time() * 1000)
        if now > self.millis:
            self.millis, self.counter = now, 0
        else:
            self.counter += 1
        return self.value()

    def value(self):
        return f"{self.millis:013d}.{self.counter:06d}.{self.device}"


def digest_of(state):
    return hashlib.sha256(records.dumps(state)).hexdigest()[:32]


def first_identity(note, occurrence):
    """The lasting identity of a note found at the first run, made alike by
    every copy of the database joined apart: from its docID and when
    Tessary created it (a copy keeps both, whatever was edited since), or,
    for a note whose creation Tessary never saw, from what it holds (and
    its rank among identical notes)."""
    if note.created is not None:
        made = ["note", note.doc_key.decode("utf-8", "replace"), repr(note.created)]
    else:
        made = ["note", note.title, note.body, occurrence]
    return hashlib.sha256(records.dumps(made)).hexdigest()[:32]


def beside(position, below, above, first):
    """A key just before `position` (first) or just after it, short of the
    nearest keys `below` and `above` (None where there is none); `position`
    itself where no number is left between."""
    if first:
        moved = (below + position) / 2 if below is not None else position - 0.5
    else:
        moved = (position + above) / 2 if above is not None else position + 0.5
    lowest, highest = sorted((moved, position))
    if moved == position or any(key is not None and lowest <= key <= highest
                                for key in (below, above)):
        return position
    return moved


def conflict_identity(note_id, rev):
    return hashlib.sha256(records.dumps(["other version", note_id, rev])).hexdigest()[:32]


Pending = collections.namedtuple("Pending", "clock device sequence name snapshot changes")


class Run:
    """One sync run of one database with one folder."""

    def __init__(self, store, folder, passphrase, allow_trash, home, result):
        self.store = store
        self.folder = folder
        self.passphrase = passphrase
        self.allow_trash = allow_trash
        self.home = home
        self.result = result
        self.tables = SyncTables(store)
        self.compact_after = COMPACT_AFTER
        self.attachment_limit = LARGEST_ATTACHMENT
        # While sending: the noteIDs whose head revision carried no position.
        self.unplaced_heads = None
        # A note's position was moved here to break a tie (see _untied).
        self.untied = False

    # ------------------------------------------------------------- the run

    def run(self):
        self.sealer = self._open_key_file()
        self._take_identity()
        self._flush_outbox()
        self._send()
        self._receive()
        if self.untied:
            self._send()  # the positions moved to break ties, without waiting a run
        self._fetch_attachments()
        with self.store.write_transaction() as db:
            self.tables.thin_revisions(db, KEPT_STATES, "%013d" % (
                (time.time() - KEPT_STATES_DAYS * 86400) * 1000))
        self._publish_progress()
        if self.last_sequence - self.snapshot_sequence > self.compact_after or \
                self._first_records_gone():
            self._compact()

    def _first_records_gone(self):
        """True when this device's records from the first (or from its last
        snapshot) are no longer in the folder, which was emptied or made
        anew: a device that joins later could not start reading them."""
        if not self.last_sequence:
            return False
        own = self._own_sequences()
        return not own or own[0] > max(1, self.snapshot_sequence)

    def _describe(self):
        return self.result.folder

    def _open_key_file(self):
        data = self.folder.read(records.KEY_FILE)
        if data is None and any(records.parse_record_name(name)
                                for name in self.folder.names(records.DEVICES)):
            # Made without it, the key would not open the records there.
            raise SyncError(f"The sync folder {self._describe()} holds other devices' records"
                            f" but not its key file ({records.KEY_FILE}) yet; let the folder"
                            " finish syncing, then sync again.")
        if data is None:
            data, sealer = records.new_key_file(self.passphrase)
            try:
                self.folder.create(records.KEY_FILE, data)
                self.key_digest = hashlib.sha256(data).hexdigest()[:32]
                return sealer
            except FileExistsError:
                data = self.folder.read(records.KEY_FILE)
        self.key_digest = hashlib.sha256(data or b"").hexdigest()[:32]
        try:
            sealer = records.open_key_file(data or b"", self.passphrase)
        except records.WrongPassphrase:
            raise SyncError(f"The passphrase does not open the sync folder {self._describe()};"
                            " nothing was changed.") from None
        except records.PassphraseNeeded:
            raise SyncError(f"The sync folder {self._describe()} is encrypted: give its"
                            " passphrase in TESSARY_SYNC_PASSPHRASE.") from None
        except RecordError as error:
            raise SyncError(f"The sync folder {self._describe()} cannot be used: {error}.") \
                from None
        if self.passphrase is not None and not sealer.encrypted:
            raise SyncError(f"The sync folder {self._describe()} is not encrypted, but a"
                            " passphrase was given; sync without one, or with a new folder.")
        return sealer

    # ------------------------------------------------------------ identity

    def _own_sequences(self):
        prefix = f"{records.DEVICES}{self.device}/"
        found = []
        for name in self.folder.names(prefix):
            parsed = records.parse_record_name(name)
            if parsed and parsed[0] == self.device:
                found.append(parsed[1])
        return sorted(found)

    def _take_identity(self):
        state = self.tables.state() or SyncState(records.new_identifier(), None, 0, "", 0, "")
        self.database_id = state.database_id
        mine = self.home.device_of(self.database_id)
        # First run here, or the database came from another machine: this
        # machine is a device of its own for it.
        new_device = mine is None or mine != state.device
        self.device = mine or self.home.new_device(self.database_id)
        self.last_sequence, self.snapshot_sequence = (0, 0) if new_device else (
            state.last_sequence, state.snapshot_sequence)
        resend_all = False
        if state.key_digest and state.key_digest != self.key_digest:
            # Two devices made the folder's key file at once, and the other's
            # was kept; or the folder was made anew.  What this device wrote
            # before cannot be read with the key there now.
            self._new_identity()
            new_device = resend_all = True
            self.result.notices.append(
                f"The sync folder {self._describe()} has another key than at the last run;"
                " this database sends its notes again under it.")
        elif not new_device and self._written_by_another():
            old = self.device
            self._new_identity()
            new_device = True
            self.result.notices.append(
                f"Another copy of this database writes as device {old}; this one now syncs as"
                f" the new device {self.device}.")
        self.clock = Clock(self.device, state.clock)
        unwritten = self._notes_of_outbox(state.device) if new_device and state.device else set()
        with self.store.write_transaction() as db:
            self.tables.prepare(db)
            if new_device:
                # Records waiting under the old identity are not written
                # under it any more: their notes are sent again as this device.
                self.tables.clear_outbox(db)
                notes = self.tables.notes()
                self.tables.put_notes(db, [note._replace(pending=True) for note in notes.values()
                                           if note.head and (resend_all or note.note_id in
                                                             unwritten)])
            self._save_state(db)

    def _written_by_another(self):
        """True when the folder holds records under this device that this
        database did not write: another copy of it syncs as the same device."""
        own = self._own_sequences()
        if own and own[-1] > self.last_sequence:
            return True
        return any(self.folder.read(records.record_name(self.device, sequence)) not in (None, data)
                   for sequence, data in self.tables.outbox())

    def _new_identity(self):
        self.database_id = records.new_identifier()
        self.device = self.home.new_device(self.database_id)
        self.last_sequence = self.snapshot_sequence = 0

    def _notes_of_outbox(self, device):
        found = set()
        for sequence, data in self.tables.outbox():
            try:
                found.update(change["note"] for change in records.decode_record(
                    data, device, sequence, self.sealer)[2])
            except RecordError:
                continue
        return found

    def _save_state(self, db):
        self.tables.save_state(db, SyncState(self.database_id, self.device, self.last_sequence,
                                             self.clock.value(), self.snapshot_sequence,
                                             self.key_digest))

    # ------------------------------------------------------------- sending

    def _flush_outbox(self):
        for sequence, data in self.tables.outbox():
            name = records.record_name(self.device, sequence)
            try:
                self.folder.create(name, data)
            except FileExistsError:
                if self.folder.read(name) != data:
                    # Another copy of this database wrote it: kept, so that
                    # the next run takes a new identity and sends it again.
                    continue
                # Otherwise written by an earlier run that stopped before it said so.
            self.tables.drop_outbox(sequence)

    def _canonical(self, body, ids_by_doc_key):
        """A note's body as it travels: links to notes by their identity."""
        def by_identity(match):
            doc_key = doc_key_of_href(match.group(0))
            note_id = ids_by_doc_key.get(doc_key)
            return ID_LINK_PREFIX + note_id if note_id else match.group(0)
        return LOCAL_LINK.sub(by_identity, body) if "tessary://note/" in body.lower() else body

    def _localize(self, body, doc_keys_by_id):
        """A body that arrived, with links to notes known here by their docID."""
        def by_doc_id(match):
            doc_key = doc_keys_by_id.get(match.group(1))
            return note_href(doc_key) if doc_key else match.group(0)
        return ID_LINK.sub(by_doc_id, body) if ID_LINK_PREFIX in body else body

    def _scan(self):
        """(local notes by doc_key, sync notes by id, ids by doc_key), with an
        identity given to every note that has none yet."""
        local = {note.doc_key: note for note in self.tables.local_notes()}
        notes = self.tables.notes()
        ids = {}
        for note in sorted(notes.values(), key=lambda n: not n.trashed):
            if note.doc_key is not None:
                ids[note.doc_key] = note.note_id  # a note here wins over one in the trash
        first_run = not notes
        seen = collections.Counter()
        for doc_key, note in local.items():
            if doc_key in ids or note.body is None:
                continue
            if first_run:
                content = (note.title, note.body)
                note_id = first_identity(note, seen[content])
                seen[content] += 1
            else:
                note_id = records.new_identifier()
            # A note with that identity known here already (a copy made
            # since): another identity.
            while note_id in notes:
                note_id = records.new_identifier()
            notes[note_id] = SyncNote(note_id, doc_key, None, None, False, False)
            ids[doc_key] = note_id
        return local, notes, ids

    def _local_state(self, note, ids):
        return {"title": note.title, "body": self._canonical(note.body, ids), "trashed": False,
                "place": {"parent": ids.get(note.parent_key, "") if note.parent_key else "",
                          "position": self._position(note, ids.get(note.doc_key)),
                          "pinned": note.pinned}}

    def _state_here(self, note, ids):
        """The note's state as it is sent from here."""
        return self._sent_untied(note, self._local_state(note, ids))

    def _position(self, note, note_id):
        """Where the note travels in its folder's order: its row's position,
        or, for a note without one, its order key here, which is its docID
        (as a number, as the tree keeps positions).  A note whose revision
        last sent or applied carried no position keeps none (it is listed
        by its docID, as before), so that a database synced by an earlier
        version does not send its notes again, nor reorder the others."""
        if note.position is not None or note.parent_key or note.pinned:
            return note.position
        doc_id = decode_doc_key(note.doc_key)
        if not is_number(doc_id):
            return None
        if note_id is not None and (note_id in self.unplaced_heads
                                    if self.unplaced_heads is not None
                                    else self.tables.unplaced_heads(note_id)):
            return None
        return float(doc_id)

    def _send(self):
        local, notes, ids = self._scan()
        self.unplaced_heads = self.tables.unplaced_heads()
        try:
            self._send_scanned(local, notes, ids)
        finally:
            self.unplaced_heads = None

    def _send_scanned(self, local, notes, ids):
        # The files that the notes scanned name (and any saved since) are
        # in the folder before the records naming them.
        self._send_attachments()
        changes, updated = [], []
        for note_id, sync_note in sorted(notes.items()):
            note = local.get(sync_note.doc_key) if sync_note.doc_key is not None else None
            if note is not None and note.body is not None:
                state = self._local_state(note, ids)
            elif note is None and not sync_note.trashed and sync_note.head:
                state = None  # in the trash here, or removed by another program
            else:
                continue
            digest = digest_of(state) if state is not None else None
            if digest == sync_note.sent_digest and not sync_note.pending:
                continue
            if state is not None:
                state = self._sent_untied(note, state)
                digest = digest_of(state)
                if digest == sync_note.sent_digest and not sync_note.pending:
                    continue
            head = self._head(sync_note)
            if state is None:
                if head is None:
                    continue
                # It travels as a move to the trash.
                state = dict(head.state, trashed=True)
                digest = digest_of(state)
                if digest == sync_note.sent_digest and not sync_note.pending:
                    continue
            if head is not None and digest_of(head.state) == digest:
                change = self._change(head.rev, note_id, head.parents, head.clock, head.state)
            else:
                parents = [sync_note.head] if sync_note.head else []
                change = self._change(None, note_id, parents, self.clock.tick(), state)
            changes.append(change)
            updated.append(sync_note._replace(head=change["rev"], sent_digest=digest,
                                              trashed=state["trashed"], pending=False))
        if not changes:
            return
        batches = self._batches(changes)
        with self.store.write_transaction() as db:
            for change in changes:
                self.tables.put_revision(db, change["rev"], change["note"], change["parents"],
                                         change["clock"], records.state_of(change))
            self.tables.put_notes(db, updated)  # new notes' identities with them
            for batch in batches:
                self.last_sequence += 1
                data = records.encode_record(self.device, self.last_sequence, self.clock.tick(),
                                             batch, self.sealer)
                self.tables.add_outbox(db, self.last_sequence, data)
            self._save_state(db)
        self.result.sent += len(changes)
        self._flush_outbox()

    def _head(self, note):
        """The revision the note holds, with its state; None when not kept."""
        head = self.tables.revision(note.head) if note.head else None
        return head if head is not None and head.state is not None else None

    def _change(self, rev, note_id, parents, clock, state):
        rev = rev or records.revision_id(note_id, parents, state)
        return {"note": note_id, "rev": rev, "parents": sorted(parents), "clock": clock,
                "title": state["title"], "body": state["body"], "trashed": state["trashed"],
                "place": state["place"]}

    def _batches(self, changes):
        batches, batch, size = [], [], 0
        for change in changes:
            length = len(change["body"]) + len(change["title"])
            if batch and (len(batch) >= CHANGES_PER_RECORD or size + length > TEXT_PER_RECORD):
                batches.append(batch)
                batch, size = [], 0
            batch.append(change)
            size += length
        if batch:
            batches.append(batch)
        return batches

    # ---------------------------------------------------------- attachments

    def _attachment_records(self):
        """The names of the attachment records in the folder now."""
        return set(self.folder.names(records.ATTACHMENTS))

    def _send_attachments(self):
        """Every file kept here that a note names and that the folder does
        not hold yet is written into it, once, whoever else names it; a
        folder emptied or made anew gets them again."""
        named = attachments_named(self.store)
        if not named:
            return
        kept = kept_attachment_digests(self.store)
        wanted = {records.attachment_name(sha256, self.sealer): sha256
                  for sha256 in named if sha256 in kept}
        if not wanted:
            return
        present = self._attachment_records()
        for name, sha256 in sorted(wanted.items()):
            if name in present:
                continue
            data = attachment_data(self.store, sha256)
            if data is None:
                continue
            record = records.encode_attachment(sha256, data, self.sealer)
            del data  # (while it is written, only its record is held)
            try:
                self.folder.create(name, record)
                self.result.files_sent += 1
            except FileExistsError:
                pass  # another device wrote it meanwhile
            del record

    def _fetch_attachments(self):
        """The files that the notes here name and that this database does
        not keep, taken from their records where these have arrived (a
        record still on its way is taken by a later run)."""
        named = attachments_named(self.store)
        if not named:
            return
        kept = kept_attachment_digests(self.store)
        missing = {sha256: file_name for sha256, file_name in named.items()
                   if sha256 not in kept}
        if not missing:
            return
        present = self._attachment_records()
        for sha256, file_name in sorted(missing.items()):
            name = records.attachment_name(sha256, self.sealer)
            if name in present:
                self._fetch_attachment(name, sha256, file_name)

    def _fetch_attachment(self, name, sha256, file_name):
        limit = self.attachment_limit
        try:
            data = self.folder.read(name, records.attachment_record_limit(limit))
            if data is None:
                return  # gone since it was listed: looked for again next time
            size = records.attachment_size(data)
            if size > limit:
                raise FileTooLarge(name, size)
            data = records.decode_attachment(data, sha256, self.sealer)
        except FileTooLarge as error:
            size = f" ({size_text(error.size)})" if error.size else ""
            self.result.skipped.append((name, (
                f"the attached file \u201c{file_name}\u201d{size} is larger than the"
                f" {size_text(limit)} a file may be here; it was left in the folder.")))
            return
        except RecordError as error:
            self.result.skipped.append((name, (
                f"{error}; the attached file \u201c{file_name}\u201d was not taken from it.")))
            return
        put_attachment(self.store, data)
        self.result.files_received += 1

    # ----------------------------------------------------------- receiving

    def _pending_records(self):
        """The other devices' records not applied yet, each device's in order
        and without gaps (a record still on its way stops its device there)."""
        read = self.tables.read_progress()
        by_device = collections.defaultdict(list)
        for name in self.folder.names(records.DEVICES):
            parsed = records.parse_record_name(name)
            if parsed and parsed[0] != self.device and parsed[1] > read.get(parsed[0], 0):
                by_device[parsed[0]].append((parsed[1], name))
        queues = {}
        for device, found in by_device.items():
            found.sort()
            expected = read.get(device, 0) + 1
            queue = []
            for sequence, name in found:
                if sequence != expected and queue:
                    break  # a gap: the rest waits for the record on its way
                data = self.folder.read(name)
                if data is None:
                    break  # gone since it was listed (compacted): read again next time
                try:
                    clock, snapshot, changes = records.decode_record(
                        data, device, sequence, self.sealer)
                except records.NewerFormat as error:
                    self.result.skipped.append((name, f"{error}; update Tessary to read it."))
                    break
                except RecordError as error:
                    if sequence != expected:
                        break
                    self.result.skipped.append((name, f"{error}; it was left unread."))
                    queue.append(Pending("", device, sequence, name, False, []))
                    expected = sequence + 1
                    continue
                if sequence != expected and not snapshot:
                    break  # the records before are still on their way
                # (A snapshot holds every note: the records before it that
                # are gone, compacted or lost with the folder, are not needed.)
                queue.append(Pending(clock, device, sequence, name, snapshot, changes))
                expected = sequence + 1
            if queue:
                queues[device] = queue
        return queues

    def _in_order(self, queues):
        """The records of every device, by clock, each device's in sequence."""
        heap = [(queue[0].clock, device, 0) for device, queue in queues.items()]
        heapq.heapify(heap)
        while heap:
            _, device, index = heapq.heappop(heap)
            queue = queues[device]
            yield queue[index]
            if index + 1 < len(queue):
                heapq.heappush(heap, (queue[index + 1].clock, device, index + 1))

    def _receive(self):
        queues = self._pending_records()
        if not queues:
            return
        self.notes = self.tables.notes()
        if not self.allow_trash and self._hold_back(queues):
            return
        self.unplaced = {}
        for pending in self._in_order(queues):
            with self.store.write_transaction() as db:
                for change in pending.changes:
                    self.clock.observe(change["clock"])
                    self._apply(db, change)
                self.tables.set_read(db, pending.device, pending.sequence)
                self.clock.observe(pending.clock)
                self._save_state(db)
        if self.unplaced:
            with self.store.write_transaction() as db:
                for note_id, place in list(self.unplaced.items()):
                    self._place(db, self.notes.get(note_id), place, final=True)
        self._resolve_links()

    def _hold_back(self, queues):
        """True when the records would move more notes to the trash than a
        run does without being asked: their titles go into the result."""
        notes = self.notes
        local = {n.doc_key: n for n in self.tables.local_notes()}
        alive = [n for n in notes.values() if not n.trashed and n.doc_key in local]
        going = {}
        for queue in queues.values():
            for pending in queue:
                for change in pending.changes:
                    note = notes.get(change["note"])
                    if note is None or note.trashed or note.doc_key not in local:
                        continue
                    if change["trashed"]:
                        going[change["note"]] = local[note.doc_key].title or "(untitled)"
                    else:
                        going.pop(change["note"], None)
        limit = max(1, min(TRASH_LIMIT_NOTES, int(TRASH_LIMIT_SHARE * len(alive))))
        if len(going) <= limit:
            return False
        self.result.held_back = sorted(going.values())
        return True

    def _walk(self, rev):
        """`rev` and its ancestors, nearest first (as far as ANCESTRY_LIMIT)."""
        seen, frontier = set(), collections.deque([rev])
        while frontier and len(seen) < ANCESTRY_LIMIT:
            current = frontier.popleft()
            if current not in seen:
                seen.add(current)
                yield current
                frontier.extend(self.tables.parents_of(current))

    def _ancestors(self, rev):
        return set(self._walk(rev))

    def _common_ancestor(self, one, other):
        mine = self._ancestors(one)
        nearest = next((rev for rev in self._walk(other) if rev in mine), None)
        return self.tables.revision(nearest) if nearest else None

    def _apply(self, db, change):
        """One change of another device, applied here."""
        rev, note_id = change["rev"], change["note"]
        if self.tables.has_revision(rev):
            return
        state = records.state_of(change)
        self.tables.put_revision(db, rev, note_id, change["parents"], change["clock"], state)
        note = self.notes.get(note_id)
        if note is None or note.head is None:
            if note is None and state["trashed"]:
                self._keep_note(db, SyncNote(note_id, None, rev, digest_of(state), True, False))
                return
            self._put(db, note or SyncNote(note_id, None, None, None, True, False), rev, state)
            self.result.received += 1
            return
        note = self._take_local_change(db, note)
        head = note.head
        if head in change["parents"] or head in change["ancestry"] or \
                head in self._ancestors(rev):
            self._put(db, note, rev, state)
            self.result.received += 1
            return
        if rev in self._ancestors(head):
            return  # an older revision than the one here
        ours = self.tables.revision(head)
        if ours is None or ours.state is None:
            ours = self._revision_here(db, note)
        base = self._common_ancestor(head, rev)
        (earlier_rev, earlier), (_, later) = sorted(
            [((ours.clock, head), ours.state), ((change["clock"], rev), state)],
            key=lambda side: side[0])
        merged, outcome = states.merge(base.state if base else None, earlier, later)
        self.result.received += 1
        title = merged["title"] or "(untitled)"
        if outcome == "kept-edit":
            self.result.notices.append(
                f"\"{title}\" was moved to the trash on one device while it was edited on"
                " another; the edited note was kept.")
        # Where the result is one side's revision, that revision is the
        # note's (the later one when both are alike), and nothing new is
        # made: devices that merged in another order still come to rest.
        theirs_later = (ours.clock, head) < (change["clock"], rev)
        if merged == state and (merged != ours.state or theirs_later):
            note = self._put(db, note, rev, state)
        elif merged == ours.state:
            pass
        else:
            merge_rev = records.revision_id(note_id, [head, rev], merged)
            self.tables.put_revision(db, merge_rev, note_id, [head, rev],
                                     max(ours.clock, change["clock"]), merged)
            if outcome == "merged":
                self.result.merged += 1
            note = self._put(db, note, merge_rev, merged, pending=True)
        if outcome == "conflict":
            self.result.conflicts += 1
            self._keep_other_version(db, note, earlier_rev[1], earlier)

    def _revision_here(self, db, note):
        """The note as it is here, in place of a head revision that is not
        kept (a damaged table): merged with no base, so nothing is lost."""
        local = self.tables.local_note(note.doc_key) if note.doc_key is not None else None
        state = self._state_here(local, self._ids_by_doc_key()) if local and local.body \
            is not None else dict(states.EMPTY, trashed=note.trashed)
        return Revision(note.head, note.note_id, [], "", state)

    def _take_local_change(self, db, note):
        """A note changed here after this run sent its changes (the window
        saved meanwhile): that version becomes a revision first, so that it
        is merged and not overwritten."""
        if note.trashed or note.doc_key is None:
            return note
        local = self.tables.local_note(note.doc_key)
        if local is None or local.body is None:
            return note
        state = self._state_here(local, self._ids_by_doc_key())
        digest = digest_of(state)
        if digest == note.sent_digest:
            return note
        change = self._change(None, note.note_id, [note.head], self.clock.tick(), state)
        self.tables.put_revision(db, change["rev"], note.note_id, change["parents"],
                                 change["clock"], state)
        note = note._replace(head=change["rev"], sent_digest=digest, pending=True)
        self._keep_note(db, note)
        return note

    def _keep_note(self, db, note):
        self.tables.put_note(db, note)
        self.notes[note.note_id] = note

    def _ids_by_doc_key(self):
        return {n.doc_key: n.note_id for n in self.notes.values()
                if n.doc_key is not None and not n.trashed}

    def _doc_keys_by_id(self):
        return {n.note_id: n.doc_key for n in self.notes.values()
                if n.doc_key is not None and not n.trashed}

    def _put(self, db, note, rev, state, pending=False):
        """The note here takes `state`; its SyncNote as it is now."""
        key = self.tables.find(db, note.doc_key) if note.doc_key is not None else None
        if state["trashed"]:
            if key is not None:
                self.tables.to_trash(db, key)
            note = note._replace(head=rev, sent_digest=digest_of(state), trashed=True,
                                 pending=pending)
            self._keep_note(db, note)
            return note
        if key is None and note.doc_key is not None:
            trash_id = self.tables.trashed().get(note.doc_key)
            if trash_id is not None:
                key = self.tables.from_trash(db, trash_id)
        body = state["body"]
        if ID_LINK_PREFIX in body:
            body = self._localize(body, self._doc_keys_by_id())
        if key is None:
            key = self.tables.insert_note(db, state["title"], body)
        else:
            current = self.tables.local_note(key.doc_key)
            if current is None or (current.title, current.body) != (state["title"], body):
                self.tables.update_note(db, key, state["title"], body)
        note = SyncNote(note.note_id, key.doc_key, rev, digest_of(state), False, pending)
        self._keep_note(db, note)
        self._place(db, note, state["place"])
        return note

    def _place(self, db, note, place, final=False):
        if note is None or note.doc_key is None or note.trashed:
            return
        parent_key = b""
        if place["parent"]:
            parent = self.notes.get(place["parent"])
            if parent is None or parent.doc_key is None or parent.trashed:
                if not final:
                    self.unplaced[note.note_id] = place  # its holder comes later
                    parent_key = b""
            else:
                parent_key = parent.doc_key
                self.unplaced.pop(note.note_id, None)
        position = place["position"]
        if position is not None:
            position = self._untied(db, note, parent_key, position, place["pinned"])
        self.tables.place(db, note.doc_key, parent_key, position, place["pinned"])

    def _untied(self, db, note, parent_key, position, pinned):
        """`position`, or one just before or after it where another note here
        has the same order key: the note whose identity is lower comes
        first, as on every other device.  (Two devices that made notes apart
        give them the same docIDs, so the same keys; without this, each
        would list its own first.)  A position moved so is sent from here
        as a change of its own, and the other devices take it."""
        tied, below, above = self.tables.tied(db, note.doc_key, parent_key, position, pinned)
        others = [note_id for doc_key, _ in tied
                  for note_id in self.tables.note_ids_of(db, doc_key)]
        if not others:
            return position
        moved = beside(position, below, above, first=note.note_id < min(others))
        self.untied = self.untied or moved != position
        return moved

    def _sent_untied(self, note, state):
        """`state` of a note without a row, whose docID is also the order key
        of other notes in the list here: with a position just before or
        after them, as this list shows them (by rowid), so that every
        device lists them alike."""
        position = state["place"]["position"]
        if note.position is not None or position is None:
            return state
        tied, below, above = self.tables.tied(self.store.connection, note.doc_key, b"",
                                              position, False)
        if not tied:
            return state
        rowid = note.key.rowid
        earlier = [other for _, other in tied if rowid is None or other is None or other < rowid]
        if earlier and len(earlier) < len(tied):
            return state  # listed among them: left as it is
        place = dict(state["place"], position=beside(position, below, above,
                                                      first=not earlier))
        return dict(state, place=place)

    def _keep_other_version(self, db, note, rev, state):
        """The side that lost a conflict, kept as a note of its own beside
        `note`, under an identity every machine gives it alike."""
        other_id = conflict_identity(note.note_id, rev)
        known = self.notes.get(other_id)
        other_state = {"title": state["title"] + CONFLICT_SUFFIX, "body": state["body"],
                       "trashed": False,
                       "place": {"parent": state["place"]["parent"], "position": None,
                                 "pinned": False}}
        other_rev = records.revision_id(other_id, [], other_state)
        if known is None or known.head is None:
            self.tables.put_revision(db, other_rev, other_id, [], self.clock.value(),
                                     other_state)
            known = self._put(db, known or SyncNote(other_id, None, None, None, True, False),
                              other_rev, other_state, pending=True)
        main_key = self.tables.find(db, note.doc_key)
        other_key = self.tables.find(db, known.doc_key) if known.doc_key else None
        if main_key is not None and other_key is not None:
            self.tables.record_conflict(db, main_key, other_key)

    def _resolve_links(self):
        """Links to notes that arrived after the note that holds them."""
        doc_keys = self._doc_keys_by_id()
        waiting = [n for n in self.tables.local_notes()
                   if n.body and ID_LINK_PREFIX in n.body]
        if not waiting:
            return
        with self.store.write_transaction() as db:
            for note in waiting:
                body = self._localize(note.body, doc_keys)
                if body != note.body:
                    key = self.tables.find(db, note.doc_key)
                    if key is not None:
                        self.tables.update_note(db, key, note.title, body)

    # ------------------------------------------------------------ progress

    def _publish_progress(self):
        name = records.progress_name(self.device)
        data = records.encode_progress(self.device, self.tables.read_progress())
        if self.folder.read(name) != data:  # unchanged: not written again
            self.folder.replace_own(name, data)

    # ---------------------------------------------------------- compaction

    def _compact(self):
        """A snapshot of every note's revision, then this device's older
        records removed where every device known has read them."""
        notes = self.tables.notes()
        changes = []
        for note_id, note in sorted(notes.items()):
            head = self._head(note)
            if head is not None:
                change = self._change(head.rev, note_id, head.parents, head.clock, head.state)
                # A device that skips to the snapshot still sees its own
                # revision among these, and takes the snapshot's as it is.
                change["ancestry"] = list(itertools.islice(self._walk(head.rev), 1,
                                                           SNAPSHOT_ANCESTRY + 1))
                changes.append(change)
        batches = self._batches(changes) or [[]]
        first = self.last_sequence + 1
        self.snapshot_sequence = first
        with self.store.write_transaction() as db:
            for batch in batches:
                self.last_sequence += 1
                data = records.encode_record(self.device, self.last_sequence, self.clock.tick(),
                                             batch, self.sealer, snapshot=True)
                self.tables.add_outbox(db, self.last_sequence, data)
            self._save_state(db)
        self._flush_outbox()
        read_by_all = self._read_by_every_device()
        for sequence in self._own_sequences():
            if sequence < first and sequence <= read_by_all:
                self.folder.remove(records.record_name(self.device, sequence))

    def _read_by_every_device(self):
        """The last of this device's records that every other device known
        has read (0 while one of them has no readable progress)."""
        devices = set(self.tables.read_progress())
        for name in self.folder.names(records.DEVICES):
            parts = name[len(records.DEVICES):].split("/")
            if records.DEVICE_ID.fullmatch(parts[0]) and parts[0] != self.device:
                devices.add(parts[0])
        lowest = self.last_sequence
        for device in devices:
            try:
                read = records.decode_progress(
                    self.folder.read(records.progress_name(device)), device)
            except RecordError:
                return 0
            lowest = min(lowest, read.get(self.device, 0))
        return lowest
