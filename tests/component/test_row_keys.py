# SPDX-License-Identifier: GPL-3.0-or-later
"""Which value names a note's row, for each schema of the table of cases
that Refont's rule is checked against too (tests/shared/row_keys.tsv)."""

import contextlib
import pathlib
import sqlite3

import pytest

from tessary_app.store import NoteStore
from tessary_app.store.keys import key_column

CASES = pathlib.Path(__file__).resolve().parents[1] / "shared" / "row_keys.tsv"


def cases():
    for line in CASES.read_text(encoding="utf-8").splitlines():
        if line and not line.startswith("#"):
            schema, kind, without_rowid, key = line.split("\t")
            yield pytest.param(schema, kind, without_rowid == "1", key, id=schema)


@pytest.mark.parametrize("schema, kind, without_rowid, key", cases())
def test_each_schema_names_its_notes_as_the_table_says(tmp_path, schema, kind, without_rowid,
                                                       key):
    path = tmp_path / "notes.db"
    with contextlib.closing(sqlite3.connect(path)) as db:
        db.executescript(schema)
        table = "Notes" if kind == "view" else "DocObj"
        db.execute(f"INSERT INTO {table} (docID, docDisplayName, docData) VALUES (7, 'n', 'b')")
        db.commit()
        # The case's schema makes what the table says it makes.
        assert db.execute("SELECT type, wr FROM pragma_table_list WHERE name = 'DocObj'"
                          ).fetchall() == [(kind, int(without_rowid))]
    assert key_column(kind == "view", without_rowid) == key
    store, rows, _ = NoteStore.open(str(path))
    try:
        assert store.keys.by_rowid == (key == "rowid")
        # The note is found by the key it was listed with.
        assert [store.read_body(row.key).text for row in rows] == ["b"]
    finally:
        store.close()
