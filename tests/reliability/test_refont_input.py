# SPDX-License-Identifier: GPL-3.0-or-later
"""Refont on hostile and odd input: very large bodies and tables, NUL
characters and encoded surrogates, very long and unusual font names, and
database names that are no database file."""

import contextlib
import hashlib
import os
import sqlite3

import pytest

from conftest import (
    FONTS,
    FULL,
    LONG_TIMEOUT,
    OPEN_FAILED,
    SANITIZED,
    refont,
    report_figure,
    run_refont,
    sized,
    updating_lines,
)

InvalidText = refont.InvalidText
MB = 1_000_000
MiB = 1 << 20

# A stretch of a note as the editor stores it; bodies of any size are made
# of copies of it.  The rewriting rules act on each copy alone, so a body of
# n copies becomes n copies of the stretch as Refont rewrites it alone.
STRETCH = (
    '<p style=" margin-top:0px; margin-bottom:0px;"><span style=" font-family:\'Noto Sans\';'
    ' font-size:10pt;">Minutes of the meeting{char}, item {{}}: the plan</span>'
    "<span style=\" font-family:'Noto Sans'; font-size:10pt; font-weight:600;\">agreed</span></p>\n"
    "<pre><span style=\" font-family:'DejaVu Sans Mono'; font-size:9pt;\">x = f(y);</span><br />"
    "<span style=\" font-family:'DejaVu Sans Mono'; font-size:9pt;\">return x;</span></pre>\n"
    '<p style="-qt-paragraph-type:empty;"><span style=" font-size:medium;"><br /></span></p>\n'
)
# The widest character decides how the runtime holds the text in memory.
WIDEST_CHARACTER = {"ascii": "", "latin-1": " (café)", "bmp": " “draft”", "astral": " 🙂"}


def stretch(kind):
    return STRETCH.format(char=WIDEST_CHARACTER[kind]).replace("{}", "7")


def rewritten_alone(tmp_path, body):
    db = refont.make_db(tmp_path / "one.db", [(1, "One", body)])
    result = run_refont([str(db), *FONTS])
    assert result.status == 0, result
    return refont.body_of(db, 1)


def stored_body_digest(db):
    with contextlib.closing(sqlite3.connect(db)) as con:
        (body,) = con.execute("SELECT CAST(docData AS BLOB) FROM DocObj WHERE docID = 1").fetchone()
    return hashlib.sha256(body).hexdigest(), len(body)


def ceiling_bytes(body_bytes):
    return 60 * MB + 4 * body_bytes


# Binding a text through the runtime's sqlite3 module takes its text object
# (1, 2 or 4 bytes a character), a UTF-8 copy of it unless it is ASCII, and
# SQLite's own copy: with 2 or 4 bytes a character, a plain Python update of
# a 100 MB body needs as much as Refont does.
BEYOND_LATIN_1 = pytest.mark.xfail(
    FULL,
    reason="a 100 MB body with text beyond Latin-1 cannot be written through the runtime's"
    " sqlite3 module within four times its size",
    strict=True,
)
LARGE = sized(8 * MB, 100 * MB)
QUARTER = LARGE // 4
TIMES = {}


@pytest.mark.parametrize(
    "kind, size",
    [
        pytest.param("ascii", QUARTER, id="ascii-quarter"),
        pytest.param("ascii", LARGE, id="ascii"),
        pytest.param("latin-1", LARGE, id="latin-1"),
        pytest.param("bmp", LARGE, id="bmp", marks=BEYOND_LATIN_1),
        pytest.param("astral", LARGE, id="astral", marks=BEYOND_LATIN_1),
    ],
)
def test_large_body_is_rewritten_within_the_memory_ceiling(tmp_path, kind, size):
    piece = stretch(kind)
    copies = size // len(piece.encode())
    expected = rewritten_alone(tmp_path, piece).encode() * copies
    db = tmp_path / "large.db"
    # No update trigger: it would hold the old and the new row in memory.
    refont.make_db(db, [(1, "Large", piece * copies), (2, "Small", piece)], script="")
    body_bytes = len(piece.encode()) * copies

    result = run_refont([str(db), *FONTS], measure=True, timeout=LONG_TIMEOUT)

    assert (result.status, result.stderr, updating_lines(result.stdout)) == (0, "", 2), result
    assert stored_body_digest(db) == (hashlib.sha256(expected).hexdigest(), len(expected))
    peak = result.peak_kb * 1024
    TIMES[kind, size] = result.seconds
    report_figure(
        f"one {body_bytes / MB:.0f} MB body ({kind}): {result.seconds:.2f} s, peak"
        f" {peak / MB:.0f} MB (ceiling {ceiling_bytes(body_bytes) / MB:.0f} MB)"
    )
    if kind == "ascii" and size == LARGE and ("ascii", QUARTER) in TIMES:
        report_figure(
            f"time for 4 times the body: {result.seconds / TIMES['ascii', QUARTER]:.2f} times"
            " as long"
        )
    if not SANITIZED:
        assert peak <= ceiling_bytes(body_bytes)


def test_memory_stays_flat_over_many_rows(tmp_path):
    body = stretch("latin-1") * 4
    expected = rewritten_alone(tmp_path, body)
    peaks = {}
    for rows in sized((500, 5_000), (10_000, 100_000)):
        db = tmp_path / f"rows{rows}.db"
        with contextlib.closing(sqlite3.connect(db)) as con:
            con.execute(refont.SCHEMA)
            con.executemany("INSERT INTO DocObj VALUES (?, ?, ?)",
                            ((i, f"Note {i}", body) for i in range(1, rows + 1)))
            con.commit()
        result = run_refont([str(db), *FONTS], measure=True, timeout=LONG_TIMEOUT)
        assert (result.status, result.stderr, updating_lines(result.stdout)) == (0, "", rows)
        assert refont.query(db, "SELECT count(*) FROM DocObj WHERE docData = ?", (expected,)) == [
            (rows,)
        ]
        peaks[rows] = result.peak_kb * 1024
        report_figure(f"{rows} rows: {result.seconds:.1f} s, peak {peaks[rows] / MB:.1f} MB")
        db.unlink()
    few, many = sorted(peaks)
    if not SANITIZED:
        assert peaks[many] <= peaks[few] + 8 * MiB, peaks


PAIR = "<span style=\" font-family:'Arial'; font-size:10pt;\">{}</span>"
PROP = "<span style=\" font-family:'Arial'; font-size:11pt;\">{}</span>"


@pytest.mark.parametrize(
    "name, body, expected",
    [
        pytest.param("N\0L", "<p>a\0b</p>" + PAIR.format("\0"), "<p>a\0b</p>" + PROP.format("\0"),
                     id="NUL in text"),
        pytest.param("NUL", PAIR.replace("Arial", "Ari\0al").format("x"), PROP.format("x"),
                     id="NUL in a family"),
        pytest.param("Astral", "😀" + PAIR.format("𝄞 🙂"), "😀" + PROP.format("𝄞 🙂"),
                     id="characters beyond the BMP"),
        pytest.param(InvalidText(b"Sur\xed\xa0\x80"), PAIR.format("x"), PROP.format("x"),
                     id="surrogate in the name"),
        pytest.param("Lone", InvalidText(PAIR.format("a\udc00").encode("utf-8", "surrogatepass")),
                     None, id="lone surrogate in the body"),
        pytest.param("Pair", InvalidText(b"<p>\xed\xa0\xbd\xed\xb8\x80</p>"), None,
                     id="surrogate pair encoded one by one"),
        pytest.param("Mixed", InvalidText(b"<p>\x00\xed\xb0\x80</p>"), None,
                     id="NUL and a surrogate"),
    ],
)
def test_nul_and_surrogates(tmp_path, name, body, expected):
    db = refont.make_db(tmp_path / "notes.db", [(1, name, body), (2, "After", PAIR.format("y"))])
    before = refont.stored_rows(db)
    result = run_refont([str(db), *FONTS])
    assert (result.status, refont.finished(result.stdout)) == (0, True), result
    printed = name.decode("utf-8", "replace") if isinstance(name, bytes) else name
    printed = printed.replace("\0", "\\x00")  # control characters are shown escaped
    assert f"Updating:  {printed}\n" in result.stdout
    if expected is None:
        # Not valid text: left byte for byte, said on standard error.
        assert refont.stored_rows(db)[0] == before[0]
        assert result.stderr.startswith("Left as it was: document 1, ") and (
            result.stderr.count("\n") == 1
        ), result.stderr
    else:
        assert (refont.body_of(db, 1), result.stderr) == (expected, "")
    assert refont.body_of(db, 2) == PROP.format("y")


def font_cases():
    # 100 KB names and sizes, each still one argument of the command line.
    long_prop = "Noto Sans " + "é" * 49_995
    long_mono = "Mono " + "x" * 99_995
    yield pytest.param([long_prop, "1" + "0" * 99_999, long_mono, "9." + "5" * 99_998],
                       id="100 KB each")
    yield pytest.param(["Ærial Ünïcode Ωmega", "11", "等幅 ゴシック Mono", "10"], id="non-ASCII")
    yield pytest.param(["👩‍💻 Emoji 🙂", "12", "Mono 🖥️ Code", "9"], id="emoji")
    yield pytest.param(["  Sans\u00a0Serif  ", "11", "Courier\u2003New", "10"], id="spaces")
    yield pytest.param(["e\u0301\u0327 \u05e2\u05d1\u05e8\u05d9\u05ea \u200f\u200d\u2028\ufeff",
                        "11", "\ue000 \uffff mono", "10"], id="marks, bidi, format, private use")
    yield pytest.param(["font-family: A&B (x) [y] \\ / = % # ? ! @ ` ~ , . : *", "11",
                        "font-size:9pt Mono", "10"], id="punctuation and declaration words")


@pytest.mark.parametrize("fonts", font_cases())
def test_unusual_font_names(tmp_path, fonts):
    body = "<p>" + PAIR.format("text") + PAIR.replace("Arial", "DejaVu Sans Mono").format("code")
    db = refont.make_db(tmp_path / "notes.db", [(1, "Note", body)])
    result = run_refont([str(db), *fonts])
    assert (result.status, result.stderr) == (0, ""), result
    prop, prop_size, mono, mono_size = fonts
    assert refont.body_of(db, 1) == (
        f"<p><span style=\" font-family:'{prop}'; font-size:{prop_size}pt;\">text</span>"
        f"<span style=\" font-family:'{mono}'; font-size:{mono_size}pt; \">code</span>"
    )
    # Whatever the names, what Refont wrote it leaves alone the next time.
    stored = refont.stored_rows(db)
    assert run_refont([str(db), *fonts]).status == 0
    assert refont.stored_rows(db) == stored


def test_fifo_is_refused_without_waiting(tmp_path):
    fifo = tmp_path / "notes.db"
    os.mkfifo(fifo)
    result = run_refont([str(fifo), *FONTS])
    assert result.status == 1, result
    assert result.stdout.endswith(OPEN_FAILED)
    assert "Cause:" in result.stderr
    assert sorted(os.listdir(tmp_path)) == ["notes.db"]


def test_modules_in_the_current_folder_are_not_run(tmp_path):
    planted = tmp_path / "downloads"
    (planted / "sqlite3").mkdir(parents=True)
    marker = tmp_path / "planted code ran"
    plant = f"open({str(marker)!r}, 'a').write(__name__ + '\\n')\n"
    for module in ("sqlite3/__init__.py", "sitecustomize.py", "usercustomize.py"):
        (planted / module).write_text(plant)
    db = refont.make_db(planted / "notes.db", [(1, "Note", PAIR.format("x"))])
    result = run_refont(["notes.db", *FONTS], cwd=planted)
    assert not marker.exists(), marker.read_text()
    assert (result.status, result.stderr) == (0, ""), result
    assert refont.body_of(db, 1) == PROP.format("x")
