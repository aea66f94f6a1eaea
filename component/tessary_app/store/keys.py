# SPDX-License-Identifier: GPL-3.0-or-later
"""A note's identity across sessions: SQL's quote() of its docID, as bytes
(NoteKey.doc_key).  Unlike a rowid, it survives a VACUUM, and unlike the
docID itself it tells 7, 7.0 and '7' apart.  The tables Tessary keeps
beside DocObj and the links between notes name notes by it."""

# The identity of the DocObj row `d`, in SQL.
KEY_SQL = "CAST(quote(d.docID) AS BLOB)"
# quote(NULL): a note whose docID is NULL has no lasting identity.
NO_IDENTITY = b"NULL"


def decode_doc_key(doc_key):
    """The docID value that `doc_key` is the quote() of, or None when it
    names no value that can be looked up directly (NULL, text that is not
    UTF-8, or no quote() form at all)."""
    if not doc_key or doc_key == NO_IDENTITY:
        return None
    if doc_key[:1] == b"'" and doc_key[-1:] == b"'" and len(doc_key) >= 2:
        try:
            return doc_key[1:-1].replace(b"''", b"'").decode("utf-8")
        except UnicodeDecodeError:
            return None
    if doc_key[:2] == b"X'" and doc_key[-1:] == b"'":
        try:
            return bytes.fromhex(doc_key[2:-1].decode("ascii"))
        except ValueError:
            return None
    for kind in (int, float):
        try:
            return kind(doc_key.decode("ascii"))
        except (UnicodeDecodeError, ValueError):
            continue
    return None
