# SPDX-License-Identifier: GPL-3.0-or-later
"""Refont --preview: what a pass would change, note by note and font by
font, with nothing asked and nothing written; and --diff."""

import os

import pytest

from conftest import FONTS, InvalidText, make_db, run, written

MONO_PAIR = "<pre style=\"font-family:'DejaVu Sans Mono'; font-size:9pt;\">code</pre>"
NOTES = [
    (1, "Welcome", "<p style=\"font-family:'Noto Sans'; font-size:10pt; line-height:120%\">Hi"
                   " <a href=\"x/line-height\">a link</a></p>" + MONO_PAIR),
    (2, "Plain", "<p>Set font-family:Arial; font-size:9pt; here</p>"),
    (3, "Null", None),
    (4, "Other program", "<span style='font-family:\"Noto Sans\"; font-size:12pt;'>x</span>"),
    (5, "Code \x1b[2J", MONO_PAIR + MONO_PAIR.replace("9pt", "large")),
    (6, "Already", "<pre style=\"font-family:'Courier New'; font-size:10pt;\">code</pre>"),
    (7, "Bad text", InvalidText(b"<p style=\"font-family:A; font-size:1pt;\">\xff</p>")),
]

HEAD = "Preview of the pass on : {db}\n"
SUMMARY = (
    "4 notes would change, 3 notes would be left as they are; nothing was written.\n"
    "Font families that would change:\n"
    "    DejaVu Sans Mono (3 declarations) \u2192 Courier New 10pt\n"
    "    Noto Sans (2 declarations) \u2192 Arial 11pt\n"
)
NOTE_LINES = {
    "Welcome": "Would change:  Welcome (5 declarations)\n",
    "Other": "Would change:  Other program (2 declarations)\n",
    "Code": "Would change:  Code \\x1b[2J (4 declarations)\n",
    "Already": "Would change:  Already (only the blank after monospace text)\n",
}
DIFFS = {
    "Welcome": (
        "    - font-family:'Noto Sans'; font-size:10pt; line-height:120%\n"
        "    + font-family:'Arial'; font-size:11pt; dummytag:120%\n"
        "    - font-family:'DejaVu Sans Mono'; font-size:9pt;\n"
        "    + font-family:'Courier New'; font-size:10pt;\n"
    ),
    "Other": (
        "    - font-family:\"Noto Sans\"; font-size:12pt;\n"
        "    + font-family:\"Arial\"; font-size:11pt;\n"
    ),
    "Code": (
        "    - font-family:'DejaVu Sans Mono'; font-size:9pt;\n"
        "    + font-family:'Courier New'; font-size:10pt;\n"
    ) + (
        "    - font-family:'DejaVu Sans Mono'; font-size:large;\n"
        "    + font-family:'Courier New'; font-size:10pt;\n"
    ),
    "Already": "",
}
LEFT = (
    "Would be left as it is: document 3, 'Null': its body is NULL\n"
    "Would be left as it is: document 7, 'Bad text': its body is not valid UTF-8 text\n"
)


@pytest.mark.parametrize("diff", [False, True], ids=["preview", "diff"])
def test_preview_says_what_would_change_and_writes_nothing(tmp_path, backups, diff):
    db = make_db(tmp_path / "notes.db", NOTES)
    os.utime(db, ns=(1_000_000_000, 1_000_000_000))
    before = db.read_bytes()

    result = run(["--diff" if diff else "--preview", str(db), *FONTS])

    notes = "".join(NOTE_LINES[n] + (DIFFS[n] if diff else "") for n in NOTE_LINES)
    assert (result.status, result.stdout, result.stderr) == (
        0, HEAD.format(db=db) + notes + SUMMARY, LEFT)
    assert result.stdin_read == 0
    assert (db.read_bytes(), db.stat().st_mtime_ns) == (before, 1_000_000_000)
    assert sorted(os.listdir(tmp_path)) == ["notes.db"]
    assert not backups.exists()


def test_the_pass_writes_the_notes_the_preview_names(tmp_path):
    db = make_db(tmp_path / "notes.db", NOTES)
    preview = run(["--preview", str(db), *FONTS])
    named = [line.split("  ", 1)[1].rsplit(" (", 1)[0]
             for line in preview.stdout.splitlines() if line.startswith("Would change:")]
    assert run([str(db), *FONTS]).status == 0
    assert named == ["Welcome", "Other program", "Code \\x1b[2J", "Already"]
    assert written(db) == [1, 4, 5, 6]


def test_preview_of_notes_that_would_not_change(tmp_path):
    db = make_db(tmp_path / "notes.db", [(1, "Plain", "<p>x</p>"), (2, "Text", "font-size:small;")])
    result = run(["--preview", str(db), *FONTS])
    assert (result.status, result.stdout, result.stderr) == (
        0, HEAD.format(db=db)
        + "0 notes would change, 2 notes would be left as they are; nothing was written.\n", "")
