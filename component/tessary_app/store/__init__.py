# SPDX-License-Identifier: GPL-3.0-or-later
"""Every SQL statement of Tessary, and no toolkit: one module per concern.

notes
    the notes (DocObj), their order and the trash, in the user's database;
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

from .notes import (  # noqa: F401  (the store's interface)
    BUSY_TIMEOUT_SECONDS,
    NoteBody,
    NoteKey,
    NoteRow,
    NoteStore,
    SaveOutcome,
    StoreError,
    TrashEntry,
    as_text,
    create_database,
    file_uri,
    shown_path,
    token_digest,
    token_of,
    token_of_text,
)
from .history import NoteHistory, Revision, RevisionBody  # noqa: F401,E402
