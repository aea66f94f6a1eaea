# SPDX-License-Identifier: GPL-3.0-or-later
"""Refont's pass over the document table: the output line by line, which
rows are written back and by which key, rows it must leave alone, and
tables that are views, lack rowids or have triggers of their own."""

import contextlib
import os
import signal
import sqlite3

import pytest

from conftest import (
    FONTS,
    PAIR,
    PROP,
    InvalidText,
    body_of,
    child_env,
    expected_stdout,
    interrupt_process,
    make_db,
    query,
    run,
    slow_write_log,
    start,
    stored_rows,
    written,
)

# Bodies that no rule changes.
PLAIN = ["<p>first</p>", "<p>second</p>", "<p>third \u00e9</p>"]


def test_rows_in_table_order_and_only_changed_ones_written(tmp_path):
    rows = [(3, "Café ☕", PAIR.format("c")), (1, "Notes", PLAIN[0]), (2, None, PAIR.format("b"))]
    db = make_db(tmp_path / "notes.db", rows)
    result = run([str(db), *FONTS])
    assert (result.status, result.stderr) == (0, "")
    assert result.stdout == expected_stdout(str(db), "Notes", "None", "Café ☕")
    # An unchanged body is not written back (no update trigger fires).
    assert written(db) == [2, 3]
    assert [body_of(db, i) for i in (1, 2, 3)] == [PLAIN[0], PROP.format("b"), PROP.format("c")]


def test_empty_table(tmp_path):
    db = make_db(tmp_path / "notes.db")
    result = run([str(db), *FONTS])
    assert (result.status, result.stdout, result.stderr) == (0, expected_stdout(str(db)), "")


@pytest.mark.parametrize(
    "name",
    [b"notes?mode=ro#frag%41.db", b"caf\xe9 notes.db", b"%2e%2e.db"],
    ids=["uri-characters", "not-utf8", "percent-escapes"],
)
def test_file_names_are_taken_literally(tmp_path, name):
    decoy = make_db(tmp_path / "notes", [(1, "Decoy", PAIR.format("x"))])
    db = make_db(os.fsencode(tmp_path) + b"/" + name, [(1, "Real", PAIR.format("x"))])
    result = run([db, *FONTS])
    assert (result.status, result.stderr) == (0, "")
    # What the output cannot show (bytes that are not UTF-8) it shows as "?".
    shown = expected_stdout(os.fsdecode(db), "Real").encode("utf-8", "replace").decode("utf-8")
    assert result.stdout == shown
    assert written(db) == [1] and written(decoy) == []


def test_relative_name_is_found_in_the_current_folder(tmp_path):
    make_db(tmp_path / "notes.db", [(1, "Here", PAIR.format("x"))])
    result = run(["notes.db", *FONTS], cwd=tmp_path)
    assert (result.status, result.stdout) == (0, expected_stdout("notes.db", "Here"))
    assert written(tmp_path / "notes.db") == [1]


def test_rows_without_valid_text_are_left_byte_for_byte(tmp_path):
    rows = [
        (1, "Text", PAIR.format(1)),
        (2, "Null", None),
        (3, "Blob", b"\x00\xff<p>"),
        (4, "Integer", 42),
        (5, "Real", 2.5),
        (6, "Bad text", InvalidText(PAIR.format("caf\xe9").encode("latin-1"))),
        (7, InvalidText(b"Bad \xffname"), PAIR.format(7)),
        (8, "Last", PAIR.format(8)),
    ]
    # docData without a declared type, so that numbers stay numbers.
    schema = "CREATE TABLE DocObj (docID INTEGER PRIMARY KEY, docDisplayName TEXT, docData)"
    db = make_db(tmp_path / "notes.db", rows, schema=schema)
    before = stored_rows(db)
    assert [kind for (*_, kind, _) in before] == [b"text", b"null", b"blob", b"integer", b"real",
                                                   b"text", b"text", b"text"]
    result = run([str(db), *FONTS])
    assert result.status == 0
    names = ["Text", "Null", "Blob", "Integer", "Real", "Bad text", "Bad \ufffdname", "Last"]
    assert result.stdout == expected_stdout(str(db), *names)
    assert written(db) == [1, 7, 8]
    assert stored_rows(db)[1:6] == before[1:6]
    # One line for each row left alone, naming it.
    assert result.stderr.splitlines() == [
        "Left as it was: document 2, 'Null': its body is NULL",
        "Left as it was: document 3, 'Blob': its body is a blob, not text",
        "Left as it was: document 4, 'Integer': its body is a number, not text",
        "Left as it was: document 5, 'Real': its body is a number, not text",
        "Left as it was: document 6, 'Bad text': its body is not valid UTF-8 text",
    ]


# Each case: the schema, and the docIDs of its rows; every body differs.  The
# index orders the keys otherwise than the table: the pass keeps table order.
KEYS = {
    "duplicate keys": ("CREATE TABLE DocObj (docID, docDisplayName, docData)", [7, 7, 7, 8]),
    "NOCASE keys": (
        "CREATE TABLE DocObj (docID TEXT COLLATE NOCASE, docDisplayName, docData);"
        " CREATE INDEX ByKey ON DocObj (docID);",
        ["a", "A", "ä", "b"],
    ),
    "NULL and bad text keys": (
        "CREATE TABLE DocObj (docID TEXT, docDisplayName, docData)",
        [None, None, InvalidText(b"k\xff"), "k"],
    ),
}


@pytest.mark.parametrize("schema, keys", KEYS.values(), ids=KEYS.keys())
def test_each_row_is_written_by_its_own_key(tmp_path, schema, keys):
    db = tmp_path / "notes.db"
    with contextlib.closing(sqlite3.connect(db)) as con:
        con.executescript(schema)
        for n, key in enumerate(keys):
            con.execute("INSERT INTO DocObj (docID, docDisplayName, docData) VALUES (?, ?, ?)",
                        (bytes(key) if isinstance(key, InvalidText) else key, f"N{n}",
                         PAIR.format(n)))
        con.commit()
    result = run([str(db), *FONTS])
    assert (result.status, result.stderr) == (0, "")
    assert result.stdout == expected_stdout(str(db), *(f"N{n}" for n in range(len(keys))))
    assert query(db, "SELECT docData FROM DocObj ORDER BY rowid") == [
        (PROP.format(n).encode(),) for n in range(len(keys))
    ]


def utf16_database(path, bodies):
    """A UTF-16le database; each body is given as its stored bytes."""
    with contextlib.closing(sqlite3.connect(path)) as con:
        con.execute("PRAGMA encoding = 'UTF-16le'")
        con.execute("CREATE TABLE DocObj (docID INTEGER PRIMARY KEY, docDisplayName, docData)")
        for n, body in enumerate(bodies, 1):
            con.execute(f"INSERT INTO DocObj VALUES (?, ?, CAST(X'{body.hex()}' AS TEXT))",
                        (n, f"N{n}"))
        con.commit()
    return path


def test_utf16_database_lone_surrogates_are_never_written_back(tmp_path):
    # The database's own conversion would read "\ud800b" as one wrong
    # character, and writing that back loses the b.
    lone = "\ud800".encode("utf-16-le", "surrogatepass")
    bodies = [
        "<p>a".encode("utf-16-le") + lone + "b</p>".encode("utf-16-le"),
        PAIR.format("a").encode("utf-16-le") + lone + "b".encode("utf-16-le"),
        PAIR.format("ü").encode("utf-16-le"),
    ]
    db = utf16_database(tmp_path / "notes.db", bodies)
    result = run([str(db), *FONTS])
    assert result.status == 0, result
    assert result.stdout == expected_stdout(str(db), "N1", "N2", "N3")
    assert result.stderr.splitlines() == [
        f"Left as it was: document {n}, 'N{n}': its body is not valid UTF-16 text" for n in (1, 2)
    ]
    stored = query(db, "SELECT CAST(docData AS BLOB) FROM DocObj ORDER BY docID")
    assert stored == [(bodies[0],), (bodies[1],), (PROP.format("ü").encode("utf-16-le"),)]


VIEW = """
CREATE TABLE Notes (id INTEGER PRIMARY KEY, title, html);
CREATE VIEW DocObj AS SELECT id AS docID, title AS docDisplayName, html AS docData FROM Notes;
CREATE TRIGGER SaveNote INSTEAD OF UPDATE OF docData ON DocObj
BEGIN UPDATE Notes SET html = new.docData WHERE id = old.docID; END;
"""
WITHOUT_ROWID = """
CREATE TABLE DocObj (docID PRIMARY KEY, docDisplayName, docData) WITHOUT ROWID;
"""
NO_ROWIDS = (
    "DocObj has no rowids (it is a view or a WITHOUT ROWID table): documents are found by their"
    " docID, and one whose docID is not unique is left as it was.\n"
)


@pytest.mark.parametrize("schema, table", [(VIEW, "Notes"), (WITHOUT_ROWID, "DocObj")],
                         ids=["view with INSTEAD OF trigger", "WITHOUT ROWID"])
def test_tables_without_rowids_are_found_by_docid(tmp_path, schema, table):
    db = tmp_path / "notes.db"
    with contextlib.closing(sqlite3.connect(db)) as con:
        con.executescript(schema)
        con.executemany(f"INSERT INTO {table} VALUES (?, ?, ?)",
                        [(1, "One", PAIR.format(1)), (2, "Two", PLAIN[0]), (3, "Three", PAIR.format(3))])
        con.commit()
    result = run([str(db), *FONTS])
    assert (result.status, result.stderr) == (0, NO_ROWIDS)
    assert result.stdout == expected_stdout(str(db), "One", "Two", "Three")
    assert query(db, "SELECT docData FROM DocObj ORDER BY docID") == [
        (PROP.format(1).encode(),), (PLAIN[0].encode(),), (PROP.format(3).encode(),)
    ]


def test_view_with_a_docid_that_is_not_unique_is_left_as_it_was(tmp_path):
    db = tmp_path / "notes.db"
    with contextlib.closing(sqlite3.connect(db)) as con:
        con.executescript(VIEW.replace("id AS docID", "id / 2 AS docID, id").replace(
            "id = old.docID", "id = old.id"))
        con.executemany("INSERT INTO Notes VALUES (?, ?, ?)",
                        [(n, f"N{n}", PAIR.format(n)) for n in (2, 3, 4)])
        con.commit()
    result = run([str(db), *FONTS])
    assert result.status == 0, result
    assert result.stderr == NO_ROWIDS + (
        "Left as it was: document 1, 'N2': its docID is not unique\n" * 2
    )
    assert query(db, "SELECT html FROM Notes ORDER BY id") == [
        (PAIR.format(2).encode(),), (PAIR.format(3).encode(),), (PROP.format(4).encode(),)
    ]


def test_trigger_that_adds_rows_does_not_make_the_pass_endless(tmp_path):
    copies = """
    CREATE TRIGGER KeepOldVersion AFTER UPDATE OF docData ON DocObj
    BEGIN INSERT INTO DocObj (docDisplayName, docData) VALUES ('old ' || old.docDisplayName, old.docData); END;
    """
    db = make_db(tmp_path / "notes.db", [(1, "One", PAIR.format(1)), (2, "Two", PAIR.format(2))],
                 script=copies)
    result = run([str(db), *FONTS])
    assert result.status == 0, result
    assert result.stdout == expected_stdout(str(db), "One", "Two")
    assert result.stderr == (
        "2 documents were added while Refont ran and left as they were; run Refont again to"
        " rewrite them too.\n"
    )
    assert query(db, "SELECT docDisplayName, docData FROM DocObj ORDER BY docID") == [
        (b"One", PROP.format(1).encode()), (b"Two", PROP.format(2).encode()),
        (b"old One", PAIR.format(1).encode()), (b"old Two", PAIR.format(2).encode()),
    ]


def test_update_that_writes_no_row_is_said_and_rolled_back(tmp_path):
    refuse = """
    CREATE TABLE Written (docID);
    CREATE TRIGGER Locked BEFORE UPDATE ON DocObj WHEN old.docID = 1
    BEGIN INSERT INTO Written VALUES (old.docID); SELECT RAISE(IGNORE); END;
    """
    db = make_db(tmp_path / "notes.db", [(1, "One", PAIR.format(1)), (2, "Two", PAIR.format(2))],
                 script=refuse)
    result = run([str(db), *FONTS])
    assert result.status == 0, result
    assert result.stderr == "Left as it was: document 1, 'One': no row was written\n"
    assert [body_of(db, i) for i in (1, 2)] == [PAIR.format(1), PROP.format(2)]
    # The document's transaction was rolled back, the trigger's insert with it.
    assert written(db) == []


@pytest.mark.parametrize(
    "name, shown",
    [
        ("Clear\x1b[2J\x1b[H", "Clear\\x1b[2J\\x1b[H"),
        ("Fake\rDone!\nUpdating:  x", "Fake\\x0dDone!\\x0aUpdating:  x"),
        ("Tab\tBell\x07Del\x7fCSI\x9b", "Tab\\x09Bell\\x07Del\\x7fCSI\\x9b"),
        ("Plain ☕ \\x1b", "Plain ☕ \\x1b"),
    ],
    ids=["escape sequences", "line ends", "other controls", "none"],
)
def test_display_names_are_printed_with_control_characters_escaped(tmp_path, name, shown):
    db = make_db(tmp_path / "notes.db", [(1, name, PLAIN[0])])
    result = run([str(db), *FONTS])
    assert (result.status, result.stderr) == (0, "")
    assert result.stdout == expected_stdout(str(db), shown)


def test_display_name_the_output_cannot_show_is_replaced(tmp_path):
    db = make_db(tmp_path / "notes.db", [(1, "Café ☕", PLAIN[0])])
    result = run([str(db), *FONTS], env=child_env(PYTHONIOENCODING="ascii"))
    assert (result.status, result.stderr) == (0, "")
    assert result.stdout == expected_stdout(str(db), "Caf? ?")


# The rewriting rules themselves are tested on their own; these show that
# the pass hands them the body and the four arguments in the right places.
@pytest.mark.parametrize(
    "fonts, prop, mono",
    [
        (
            FONTS,
            "font-family:'Arial'; font-size:11pt;",
            "font-family:'Courier New'; font-size:10pt; ",
        ),
        (
            ["Ärial Ünicode", "12.5", "等幅 Mono", "9"],
            "font-family:'Ärial Ünicode'; font-size:12.5pt;",
            "font-family:'等幅 Mono'; font-size:9pt; ",
        ),
    ],
    ids=["ascii", "non-ascii"],
)
def test_body_is_rewritten_with_the_given_fonts(tmp_path, fonts, prop, mono):
    body = (
        "<p><span style=\" font-family:'Arial'; font-size:10pt;\">text ☕</span>"
        "<span style=\" font-family:'DejaVu Sans Mono'; font-size:9pt;\">code</span></p>"
    )
    db = make_db(tmp_path / "notes.db", [(1, "Note", body)])
    result = run([str(db), *fonts])
    assert (result.status, result.stderr) == (0, "")
    assert body_of(db, 1) == (
        f'<p><span style=" {prop}">text ☕</span><span style=" {mono}">code</span></p>'
    )


@pytest.mark.parametrize("stop", [signal.SIGINT, signal.SIGTERM, signal.SIGHUP],
                         ids=["SIGINT", "SIGTERM", "SIGHUP"])
def test_a_stop_ends_the_pass_in_a_sentence_and_keeps_the_rows_done(tmp_path, stop):
    # Every third note is in the fonts already: visited, not rewritten.
    rows = [(i, f"Note {i}", (PROP if i % 3 == 0 else PAIR).format(i)) for i in range(1, 501)]
    changing = [i for i in range(1, 501) if i % 3]
    # Each update takes a while, so that the stop lands in the middle.
    db = make_db(tmp_path / "notes.db", rows, script=slow_write_log(100_000))
    reply = tmp_path / "reply"
    reply.write_bytes(b"Yes\n")
    process = start([str(db), *FONTS], stdin=reply.open("rb"))
    while not process.stdout.readline().startswith(b"Updating:  Note 30"):
        assert process.poll() is None, "Refont ended before it could be stopped"
    _, stderr = interrupt_process(process, stop)
    assert process.returncode == 1
    # The batches committed before the stop, and the sentence counts their
    # rewritten notes: the batch under way is taken back whole.
    done = written(db)
    assert done == changing[:len(done)] and 2 <= len(done) < len(changing)
    assert stderr == (
        f"Interrupted: {len(done)} of 500 documents were rewritten; run Refont again to finish,"
        f" or Refont --undo {db} to take them back.\n"
    )
    # The row in hand when the interrupt came is not half written.
    with contextlib.closing(sqlite3.connect(db)) as check:
        assert check.execute("PRAGMA integrity_check").fetchone() == ("ok",)


# A Ctrl+C that the runtime takes while a line is being written: the
# stream's write raises KeyboardInterrupt (as the runtime's handler does)
# once it has passed on the first text that holds the mark.
INTERRUPTING_STREAM = """
import sys


class InterruptingStream:
    def __init__(self, stream, mark):
        self._stream, self._mark = stream, mark

    def write(self, text):
        written = self._stream.write(text)
        if self._mark and self._mark in text:
            self._mark = None
            raise KeyboardInterrupt
        return written

    def __getattr__(self, name):
        return getattr(self._stream, name)


sys.{stream} = InterruptingStream(sys.{stream}, {mark!r})
"""


@pytest.mark.parametrize(
    "stream, mark, left",
    [
        # Its Updating line, on standard output.
        ("stdout", "Note 3", ""),
        # The line that says a note is left as it was, on standard error.
        ("stderr", "Note 4",
         "Left as it was: document 4, 'Note 4': its body is a blob, not text\n"),
    ],
    ids=["Updating line", "Left as it was line"],
)
def test_an_interrupt_while_a_line_is_written_ends_it_before_the_sentence(
        tmp_path, stream, mark, left):
    rows = [(i, f"Note {i}", PAIR.format(i)) for i in range(1, 7)]
    rows[3] = (4, "Note 4", b"\x00\xff")
    db = make_db(tmp_path / "notes.db", rows)
    hook = tmp_path / "hook"
    hook.mkdir()
    (hook / "sitecustomize.py").write_text(INTERRUPTING_STREAM.format(stream=stream, mark=mark))
    result = run([str(db), *FONTS],
                 env=child_env(PYTHONPATH=str(hook), PYTHONDONTWRITEBYTECODE="1"))
    assert result.status == 1, result
    # Whole lines: the one written when the interrupt came, then the sentence
    # on a line of its own, counting what the batches committed.
    assert result.stdout.endswith(f"Updating:  {mark}\n"), result.stdout[-200:]
    done = written(db)
    assert result.stderr == left + (
        f"Interrupted: {len(done)} of 6 documents {'was' if len(done) == 1 else 'were'}"
        f" rewritten; run Refont again to finish, or Refont --undo {db} to take them back.\n"
    )
