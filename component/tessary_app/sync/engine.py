# SPDX-License-Identifier: GPL-3.0-or-later
"""One run of the sync: this database's changes written into the folder as
records of its device, the other devices' records applied, then return.

No Qt: safe to run in a thread of its own (it opens its own connection).
The format of the folder is described in docs/sync.md."""

import dataclasses
import os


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
    not read; notices: other sentences the user should see (a deletion that
    lost to an edit, a new device identity)."""

    folder: str = ""
    sent: int = 0
    received: int = 0
    merged: int = 0
    conflicts: int = 0
    held_back: list = dataclasses.field(default_factory=list)
    skipped: list = dataclasses.field(default_factory=list)
    notices: list = dataclasses.field(default_factory=list)

    def sentence(self):
        """The run in one sentence, e.g. "Synced with FOLDER: sent 3 changes,
        received 5 (1 merged, 0 conflicts).\""""
        sent = f"sent {self.sent} change{'' if self.sent == 1 else 's'}"
        return (f"Synced with {self.folder}: {sent}, received {self.received} "
                f"({self.merged} merged, {self.conflicts} conflict"
                f"{'' if self.conflicts == 1 else 's'}).")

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


def sync_once(database_path, folder, passphrase=None, allow_trash=False, device_home=None):
    """Sends this database's changes into `folder` (a SyncFolder) and applies
    the other devices' changes; returns a SyncResult, raises SyncError.

    passphrase: the folder's passphrase (a folder is encrypted when its
    first device had one); allow_trash: apply a batch of deletions that
    would otherwise be held back; device_home: where this machine keeps its
    device identity (default_device_home() when None)."""
    raise SyncError("The sync is not available in this build yet.")
