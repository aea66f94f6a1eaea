# SPDX-License-Identifier: GPL-3.0-or-later
"""Every SQL statement of Tessary, and no toolkit: one module per concern.

rows
    what every module reads a row with (as_text, has_table, NoteRow...);
notes
    the notes (DocObj) and their order, in the user's database;
trash
    deleted notes, whole, and the shape of a deleted subtree;
tree, times
    which note holds which, their order and pins, and when Tessary created
    and changed each note (tables of Tessary's own beside DocObj);
keys
    how a note is found, also after another program renumbered the rows,
    and its identity across sessions: quote(docID);
links
    links between notes by identity, and where one leads;
note_index
    the search index and the links between notes, in a cache file of
    Tessary's own;
conflicts
    versions of a note kept side by side, until the user keeps one;
errors
    what a failed step means, as a sentence (StoreError);
locks
    whether another process holds a lock on a database file;
revisions, history
    the notes' earlier versions, kept in the user's database (revisions:
    the tables and when the store keeps a version by itself; history: what
    a caller reads, restores and keeps);
version_text
    how a kept version is made small (no SQL).

Callers import the names they need from here.
"""

from .conflicts import Conflict  # noqa: F401  (the store's interface)
from .errors import StoreError  # noqa: F401
from .keys import NoteKey  # noqa: F401
from .notes import (  # noqa: F401
    BUSY_TIMEOUT_SECONDS,
    NoteStore,
    SaveOutcome,
    count_notes,
    create_database,
)
from .rows import (  # noqa: F401
    NoteBody,
    NoteRow,
    as_text,
    file_uri,
    shown_path,
    token_digest,
    token_of,
    token_of_text,
)
from .trash import TrashEntry  # noqa: F401
from .history import NoteHistory, Revision, RevisionBody  # noqa: F401,E402
