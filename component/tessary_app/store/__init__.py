# SPDX-License-Identifier: GPL-3.0-or-later
"""Every SQL statement of Tessary, and no toolkit: one module per concern.

notes
    the notes (DocObj), their order and the trash, in the user's database;
locks
    whether another process holds a lock on a database file.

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
