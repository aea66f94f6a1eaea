# SPDX-License-Identifier: GPL-3.0-or-later
"""Refont's command line and confirmation: usage text, argument checks, the
database file checked before the question, and the Yes rule.  None of these
may touch the database unless the reply is Yes."""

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


@pytest.mark.parametrize(
    "args",
    [[], ["notes.db", "Arial", "11", "Courier New"], ["notes.db", *FONTS, "extra"]],
    ids=["none", "four", "six"],
)
def test_wrong_argument_count_prints_usage_and_reads_nothing(args):
    result = run(args)
    assert (result.status, result.stdout, result.stderr) == (0, USAGE, "")
    assert result.stdin_read == 0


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
    assert result.status == 0, result.stderr
    assert result.stdout.startswith(PROMPT + "Loading/setting specified defaults into :")
    assert result.stdout.endswith("Updating:  Note\nDone!\n")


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


@pytest.mark.parametrize(
    "prepare, cause",
    [
        (None, "FileNotFoundError: [Errno 2] No such file or directory: "),
        (os.mkdir, "IsADirectoryError: [Errno 21] Is a directory: "),
        (os.mkfifo, "OSError: not a regular file: "),
    ],
    ids=["missing", "folder", "fifo"],
)
def test_database_that_cannot_be_opened_is_said_before_the_question(tmp_path, prepare, cause):
    db = tmp_path / "notes.db"
    if prepare:
        prepare(db)
    result = run([str(db), *FONTS])
    assert (result.status, result.stdout, result.stdin_read) == (1, OPEN_FAILED, 0)
    assert result.stderr == f"Cause: {cause}{str(db)!r}\n"
    assert sorted(os.listdir(tmp_path)) == (["notes.db"] if prepare else [])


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
    assert (result.status, result.stderr) == (0, "")
    assert result.stdout.endswith("Done!\n")
