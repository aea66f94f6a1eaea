# SPDX-License-Identifier: GPL-3.0-or-later
"""Refont's command line and confirmation: usage text, options and argument
checks, the database checked before the question, and the Yes rule.  None
of these may touch the database unless the reply is Yes."""

import os
import subprocess

import pytest

from conftest import (
    FONTS,
    NOT_YES,
    OPEN_FAILED,
    PROMPT,
    TIMEOUT,
    child_env,
    expected_stdout,
    interrupt_process,
    make_db,
    program,
    run,
    start,
)

USAGE = (
    "\n"
    "Command line util to change all documents and notes\n"
    "to specified fontname and fontsize.\n"
    "\n"
    "Usage is:\n"
    "    Refont DBName NewPropFontName NewPropFontSize NewMonoFontName NewMonoFontSize\n"
    "    Refont --preview [--diff] DBName NewPropFontName NewPropFontSize NewMonoFontName"
    " NewMonoFontSize\n"
    "    Refont --undo DBName\n"
    "\n"
    "Options:\n"
    "    --preview    show what the pass would change, note by note and font by font;\n"
    "                 nothing is asked and nothing is written\n"
    "    --diff       with --preview: show each changed declaration, before and after\n"
    "    --no-backup  make no copy of the database before the pass\n"
    "    --undo       put back what the last pass on DBName changed, from the copy made\n"
    "                 before it; notes changed since then are left as they are\n"
    "    --help       show this text\n"
    "\n"
    "Before its first change the pass copies the database into\n"
    "$XDG_DATA_HOME/tessary/backups/ (by default ~/.local/share/tessary/backups/)\n"
    "and prints the copy's path after \"Done!\".\n"
    "\n"
    "Note:\n"
    "    Use surrounding double quotes if fontname contains spaces.\n"
    "\n"
    "\n"
    "\n"
)


@pytest.fixture
def db(tmp_path):
    return make_db(tmp_path / "notes.db", [(1, "Note", "<p>text</p>")])


@pytest.mark.parametrize("args", [[], ["--help"], ["--preview", "--help", "x"]],
                         ids=["none", "help", "help-among-options"])
def test_usage_asked_for_is_status_0(args):
    result = run(args)
    assert (result.status, result.stdout, result.stderr, result.stdin_read) == (0, USAGE, "", 0)


NEEDS_FIVE = "Refont: a database and four font values are needed, 5 arguments; {} given.\n"


@pytest.mark.parametrize(
    "args, said",
    [
        (["notes.db"], NEEDS_FIVE.format("1 was")),
        (["notes.db", "Arial", "11", "Courier New"], NEEDS_FIVE.format("4 were")),
        (["notes.db", *FONTS, "extra"], NEEDS_FIVE.format("6 were")),
        (["--preview", "notes.db"], NEEDS_FIVE.format("1 was")),
        (["--", "--help"], NEEDS_FIVE.format("1 was")),
        (["--undo"], "Refont: --undo takes one argument, the database; 0 were given.\n"),
        (["--undo", "notes.db", "Arial"],
         "Refont: --undo takes one argument, the database; 2 were given.\n"),
        (["--undo", "--preview", "notes.db"], "Refont: --undo goes with no other option.\n"),
        (["--no-backup", "--diff", "notes.db", *FONTS],
         "Refont: --no-backup has no meaning with --preview, which writes nothing.\n"),
        (["--force", "notes.db", *FONTS], "Refont: there is no option '--force'.\n"),
    ],
    ids=["one", "four", "six", "preview-one", "double-dash", "undo-none", "undo-two",
         "undo-and-preview", "no-backup-and-diff", "unknown-option"],
)
def test_wrong_command_line_prints_usage_and_status_2(tmp_path, args, said):
    db = make_db(tmp_path / "notes.db", [(1, "Note", "<p>text</p>")])
    before = db.read_bytes()
    result = run(args, cwd=tmp_path)
    assert (result.status, result.stdout, result.stderr, result.stdin_read) == (2, USAGE, said, 0)
    assert db.read_bytes() == before


@pytest.mark.parametrize(
    "reply",
    [b"yes\n", b"YES\n", b" Yes\n", b"Yes \n", b"\n", b"Ye\n", b"Yes\r\r\n", b"No\nYes\n"],
)
def test_any_reply_but_yes_quits_without_touching_the_database(db, reply):
    before = db.read_bytes()
    result = run([str(db), *FONTS], reply=reply)
    assert (result.status, result.stdout, result.stderr) == (0, PROMPT + NOT_YES, "")
    assert db.read_bytes() == before


@pytest.mark.parametrize("reply", [b"Yes\n", b"Yes\r\n", b"Yes"], ids=["LF", "CRLF", "no-line-end"])
def test_yes_goes_on_whatever_the_line_end(db, reply):
    result = run([str(db), *FONTS], reply=reply)
    assert (result.status, result.stdout, result.stderr) == (
        0, expected_stdout(str(db), "Note"), "")


def test_end_of_input_at_the_prompt_is_said_in_a_sentence(db):
    before = db.read_bytes()
    result = run([str(db), *FONTS], reply=b"")
    assert (result.status, result.stdout, result.stderr) == (
        1,
        PROMPT,
        "No reply was read (the input ended): nothing was changed.\n",
    )
    assert db.read_bytes() == before


def test_ctrl_c_at_the_prompt_is_said_in_a_sentence(db):
    before = db.read_bytes()
    process = start([str(db), *FONTS], stdin=subprocess.PIPE)
    assert process.stdout.read(len(PROMPT)).decode() == PROMPT
    stdout, stderr = interrupt_process(process)
    assert (process.returncode, stdout, stderr) == (1, "", "Interrupted: nothing was changed.\n")
    assert db.read_bytes() == before


def pipe_without_reader():
    read_end, write_end = os.pipe()
    os.close(read_end)
    return write_end


def full_disk():
    return os.open("/dev/full", os.O_WRONLY)


# Output written at once, as to a terminal or with PYTHONUNBUFFERED set: the
# first line that cannot be written stops the run there.
@pytest.mark.parametrize(
    "usage, output, cause",
    [
        (True, pipe_without_reader, "BrokenPipeError: [Errno 32] Broken pipe"),
        (False, full_disk, "OSError: [Errno 28] No space left on device"),
    ],
    ids=["usage-closed-pipe", "question-full-disk"],
)
def test_output_that_cannot_be_written_is_said_in_a_sentence(db, usage, output, cause):
    before = db.read_bytes()
    stdout = output()
    try:
        with open(os.devnull, "rb") as stdin:
            done = subprocess.run([program(), *([] if usage else [str(db), *FONTS])], stdin=stdin,
                                  stdout=stdout, stderr=subprocess.PIPE,
                                  env=child_env(PYTHONUNBUFFERED="1"), timeout=TIMEOUT)
    finally:
        os.close(stdout)
    assert (done.returncode, done.stderr.decode()) == (
        1, f"Stopped: {cause}; nothing was changed.\n")
    assert db.read_bytes() == before


def not_a_database(path):
    path.write_text("just some notes, not a database\n" * 100)


def without_the_table(path):
    make_db(path, schema="CREATE TABLE Other (x)", script="")


def without_columns(path):
    make_db(path, schema="CREATE TABLE DocObj (DOCID, docText)", script="")


NO_NOTES = ", so it holds no Tessary notes"


@pytest.mark.parametrize(
    "prepare, cause",
    [
        (None, "FileNotFoundError: [Errno 2] No such file or directory: {name!r}"),
        (os.mkdir, "IsADirectoryError: [Errno 21] Is a directory: {name!r}"),
        (os.mkfifo, "OSError: not a regular file: {name!r}"),
        (not_a_database, "the file is not an SQLite database"
                         " (sqlite3.DatabaseError: file is not a database)"),
        (without_the_table, "the database has no table DocObj" + NO_NOTES),
        (lambda path: path.write_bytes(b""), "the database has no table DocObj" + NO_NOTES),
        (without_columns, "the table DocObj has no columns docDisplayName, docData" + NO_NOTES),
    ],
    ids=["missing", "folder", "fifo", "not-a-database", "missing-table", "empty-file",
         "missing-columns"],
)
@pytest.mark.parametrize("task", [[], ["--preview"], ["--undo"]], ids=["pass", "preview", "undo"])
def test_database_that_cannot_be_used_is_said_before_the_question(tmp_path, prepare, cause, task):
    db = tmp_path / "notes.db"
    if prepare:
        prepare(db)
    before = sorted(os.listdir(tmp_path))
    content = db.read_bytes() if db.is_file() else None
    result = run([*task, str(db), *([] if task == ["--undo"] else FONTS)])
    assert (result.status, result.stdout, result.stdin_read) == (1, OPEN_FAILED, 0)
    assert result.stderr == f"Cause: {cause.format(name=str(db))}\n"
    assert sorted(os.listdir(tmp_path)) == before
    assert (db.read_bytes() if db.is_file() else None) == content


BAD_ARGUMENTS = [
    # (position among the four font arguments, value, name in the message)
    (1, "10pt", "NewPropFontSize"),
    (1, "", "NewPropFontSize"),
    (1, "-3", "NewPropFontSize"),
    (3, "0", "NewMonoFontSize"),
    (3, "0.0", "NewMonoFontSize"),
    (3, "10.", "NewMonoFontSize"),
    (3, ".5", "NewMonoFontSize"),
    (3, " 10", "NewMonoFontSize"),
    (3, "1e3", "NewMonoFontSize"),
    (3, "\u0661\u0660", "NewMonoFontSize"),  # digits, but not ASCII ones
    (0, "", "NewPropFontName"),
    (0, "Ari'al", "NewPropFontName"),
    (0, 'Ari"al', "NewPropFontName"),
    (0, "Arial;color:red", "NewPropFontName"),
    (0, "<b>Arial", "NewPropFontName"),
    (2, "Mono>", "NewMonoFontName"),
    (2, "Mono{", "NewMonoFontName"),
    (2, "Mono}", "NewMonoFontName"),
    (2, "Mono\tSans", "NewMonoFontName"),
    (2, "Mono\x7f", "NewMonoFontName"),
    (2, "Mono\x85", "NewMonoFontName"),
    (2, b"Mono\xff", "NewMonoFontName"),  # bytes that are not text in UTF-8
]


@pytest.mark.parametrize("position, value, name", BAD_ARGUMENTS)
def test_bad_font_argument_is_refused_before_the_prompt(db, position, value, name):
    fonts = list(FONTS)
    fonts[position] = value
    before = db.read_bytes()
    result = run([str(db), *fonts])
    assert (result.status, result.stdout, result.stdin_read) == (2, "", 0)
    assert result.stderr.count("\n") == 1 and name in result.stderr
    assert db.read_bytes() == before


def test_every_bad_argument_is_named(db):
    result = run([str(db), "", "10pt", "Mono;", "-1"])
    assert result.status == 2
    lines = result.stderr.splitlines()
    assert [line.split()[3] for line in lines] == [
        "NewPropFontName",
        "NewPropFontSize",
        "NewMonoFontName",
        "NewMonoFontSize",
    ]


@pytest.mark.parametrize(
    "fonts",
    [
        ["Noto Sans CJK JP", "10.5", "DejaVu Sans Mono", "0.5"],
        ["Ärial Ünicode", "007", "等幅フォント", "9"],
    ],
)
def test_good_font_arguments_are_accepted(db, fonts):
    result = run([str(db), *fonts])
    assert (result.status, result.stdout, result.stderr) == (0, expected_stdout(str(db), "Note"), "")
