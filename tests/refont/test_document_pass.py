"""Refont's pass over the document table: the output line by line, which
rows are written back, the opening failures, and rows it must leave alone."""

import os
import signal
import sqlite3
import subprocess

import pytest

from conftest import (
    FONTS,
    LOADING,
    OPEN_FAILED,
    PROMPT,
    TIMEOUT,
    InvalidText,
    body_of,
    child_env,
    expected_stdout,
    make_db,
    program,
    run,
    stored_rows,
    written,
)

# Bodies that no rule changes.
PLAIN = ["<p>first</p>", "<p>second</p>", "<p>third \u00e9</p>"]


def test_every_row_is_written_back_in_order(tmp_path):
    db = make_db(tmp_path / "notes.db", [(3, "Café ☕", PLAIN[2]), (1, "Notes", PLAIN[0]),
                                         (2, None, PLAIN[1])])
    result = run([str(db), *FONTS])
    assert (result.status, result.stderr) == (0, "")
    assert result.stdout == expected_stdout(str(db), "Notes", "None", "Café ☕")
    # Unchanged bodies are still written back, each row once.
    assert written(db) == [1, 2, 3]
    assert [body_of(db, i) for i in (1, 2, 3)] == PLAIN


def test_empty_table(tmp_path):
    db = make_db(tmp_path / "notes.db")
    result = run([str(db), *FONTS])
    assert (result.status, result.stdout, result.stderr) == (0, expected_stdout(str(db)), "")


def not_a_database(path):
    path.write_text("just some notes, not a database\n" * 100)


def without_the_table(path):
    make_db(path, schema="CREATE TABLE Other (x)", script="")


@pytest.mark.parametrize(
    "prepare, cause",
    [
        (None, "unable to open database file"),
        (not_a_database, "file is not a database"),
        (without_the_table, "no such table: DocObj"),
        (os.mkdir, "unable to open database file"),
    ],
    ids=["missing-file", "not-a-database", "missing-table", "directory"],
)
def test_opening_failure_gives_the_fixed_message_and_status_1(tmp_path, prepare, cause):
    db = tmp_path / "notes.db"
    if prepare:
        prepare(db)
    before = db.read_bytes() if db.is_file() else None
    result = run([str(db), *FONTS])
    assert result.status == 1
    assert result.stdout == PROMPT + LOADING + str(db) + "\n" + OPEN_FAILED
    assert "Cause:" in result.stderr and cause in result.stderr
    # A missing file is not created; an existing one is left as it was.
    assert (db.read_bytes() if db.is_file() else None) == before
    assert db.exists() == (prepare is not None)


@pytest.mark.parametrize(
    "name",
    [b"notes?mode=ro#frag%41.db", b"caf\xe9 notes.db", b"%2e%2e.db"],
    ids=["uri-characters", "not-utf8", "percent-escapes"],
)
def test_file_names_are_taken_literally(tmp_path, name):
    decoy = make_db(tmp_path / "notes", [(1, "Decoy", PLAIN[0])])
    db = make_db(os.fsencode(tmp_path) + b"/" + name, [(1, "Real", PLAIN[0])])
    result = run([db, *FONTS])
    shown = os.fsdecode(db).encode("utf-8", "replace").decode("utf-8")
    assert (result.status, result.stderr) == (0, "")
    assert result.stdout == expected_stdout(shown, "Real")
    assert written(db) == [1] and written(decoy) == []


def test_relative_name_is_found_in_the_current_folder(tmp_path):
    make_db(tmp_path / "notes.db", [(1, "Here", PLAIN[0])])
    result = run(["notes.db", *FONTS], cwd=tmp_path)
    assert (result.status, result.stdout) == (0, expected_stdout("notes.db", "Here"))
    assert written(tmp_path / "notes.db") == [1]


def test_rows_without_valid_text_are_left_byte_for_byte(tmp_path):
    rows = [
        (1, "Text", PLAIN[0]),
        (2, "Null", None),
        (3, "Blob", b"\x00\xff<p>"),
        (4, "Integer", 42),
        (5, "Real", 2.5),
        (6, "Bad text", InvalidText(b"<p>caf\xe9</p>")),
        (7, InvalidText(b"Bad \xffname"), PLAIN[1]),
        (8, "Last", PLAIN[2]),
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
    lines = result.stderr.splitlines()
    assert len(lines) == 5
    for line, doc_id in zip(lines, (2, 3, 4, 5, 6)):
        assert f"document {doc_id}, " in line


def test_text_keys_and_keys_that_match_no_row(tmp_path):
    schema = "CREATE TABLE DocObj (docID TEXT PRIMARY KEY, docDisplayName TEXT, docData TEXT)"
    rows = [
        ("a", "A", PLAIN[0]),
        ("ключ", "B", PLAIN[1]),
        ("3", "C", PLAIN[2]),
        (None, "D", PLAIN[0]),
        (InvalidText(b"k\xff"), "E", PLAIN[1]),
    ]
    db = make_db(tmp_path / "notes.db", rows, schema=schema)
    before = stored_rows(db)
    result = run([str(db), *FONTS])
    assert result.status == 0
    assert result.stdout == expected_stdout(str(db), "A", "B", "C", "D", "E")
    assert written(db) == ["a".encode(), "ключ".encode(), b"3"]
    # A NULL key, or a key that is not valid text, matches no row: said, not
    # passed over in silence, and the row stays as it was.
    lines = result.stderr.splitlines()
    assert len(lines) == 2 and "'D'" in lines[0] and "'E'" in lines[1]
    assert stored_rows(db)[3:] == before[3:]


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


# Each update takes a while, so that the interrupt lands in the middle.
SLOW_WRITE_LOG = """
CREATE TABLE Written (docID);
CREATE TRIGGER LogWrite AFTER UPDATE OF docData ON DocObj
BEGIN
  INSERT INTO Written SELECT new.docID FROM (
    WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 100000)
    SELECT max(x) FROM n);
END;
"""


def test_interrupt_ends_the_pass_and_keeps_the_rows_done(tmp_path):
    rows = [(i, f"Note {i}", PLAIN[0]) for i in range(1, 501)]
    db = make_db(tmp_path / "notes.db", rows, script=SLOW_WRITE_LOG)
    reply = tmp_path / "reply"
    reply.write_bytes(b"Yes\n")
    child = subprocess.Popen(
        [program(), str(db), *FONTS],
        stdin=reply.open("rb"),
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        env=child_env(PYTHONUNBUFFERED="1"),
        # Ctrl+C must reach the program even where the test runner ignores it.
        preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL),
    )
    try:
        while not child.stdout.readline().startswith(b"Updating:  Note 3"):
            assert child.poll() is None, "Refont ended before it could be interrupted"
        child.send_signal(signal.SIGINT)
        stdout, stderr = child.communicate(timeout=TIMEOUT)
    finally:
        child.kill()
    assert child.returncode == 1
    assert stderr.decode().rstrip().endswith("KeyboardInterrupt")
    assert b"Done!" not in stdout
    done = written(db)
    assert done == list(range(1, len(done) + 1)) and 2 <= len(done) < 500
    # The row in hand when the interrupt came is not half written.
    with sqlite3.connect(db) as check:
        assert check.execute("PRAGMA integrity_check").fetchone() == ("ok",)
