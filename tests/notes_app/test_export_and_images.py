# SPDX-License-Identifier: GPL-3.0-or-later
"""The built Tessary: the command-line export (no window, no display;
status 0 with a sentence on standard output, or 1 with one on standard
error), a note whose image is a FIFO, which must not keep the window from
showing, and a screenshot pasted from the clipboard, which must be in the
note after a restart."""

import base64
import contextlib
import os
import re
import sqlite3
import subprocess

import pytest

from conftest import reliability, sample_database, wait_for

NO_DISPLAY = {"DISPLAY": "", "WAYLAND_DISPLAY": ""}


@pytest.fixture
def exporter(tessary):
    """Runs of the built Tessary with the real component."""
    program = reliability.install_real_component(tessary)
    return lambda *args: tessary.run(list(args), program=program, env=NO_DISPLAY)


def run_export(exporter, *args):
    result = exporter(*args)
    assert "Traceback" not in result.stderr, result
    assert "Quit OK" not in result.stdout
    return result


def test_an_export_writes_every_note_without_a_window(exporter, tmp_path):
    database = sample_database(tmp_path / "notes.db")
    before = database.read_bytes()
    folder = tmp_path / "out" / "html"
    result = run_export(exporter, f"--Export=html:{folder}", str(database))
    assert (result.returncode, result.stdout.strip()) == (
        0, f"Exported 8 notes as HTML to {folder}.")
    names = sorted(os.listdir(folder))
    assert "index.html" in names and "Welcome to Tessary.html" in names and len(names) == 9
    assert database.read_bytes() == before


@pytest.mark.parametrize("option, database, sentence", [
    ("--Export=doc:{out}", "notes.db", "There is no export format \u201cdoc\u201d"),
    ("--Export=html", "notes.db", "The export needs a format and a folder."),
    ("--Export=html:{out}", None, "Name the database to export."),
    ("--Export=html:{out}", "missing.db", "There is no notes database"),
    ("--Export=html:{full}", "notes.db", "is not empty; export into a new or empty folder"),
    ("--Export=text:{out}", "broken.db", "cannot"),
])
def test_an_export_that_cannot_be_done_says_why_and_ends_with_1(exporter, tmp_path, option,
                                                                 database, sentence):
    sample_database(tmp_path / "notes.db")
    (tmp_path / "broken.db").write_bytes(b"not a database at all" * 100)
    full = tmp_path / "full"
    full.mkdir()
    (full / "mine.txt").write_text("keep me")
    args = [option.format(out=tmp_path / "out", full=full)]
    if database:
        args.append(str(tmp_path / database))
    result = run_export(exporter, *args)
    assert result.returncode == 1, result
    assert result.stdout == ""
    assert sentence in result.stderr and result.stderr.startswith("Tessary: "), result.stderr
    assert (full / "mine.txt").read_text() == "keep me" and len(os.listdir(full)) == 1


def test_a_fifo_as_an_image_does_not_stop_the_window(app, tmp_path):
    fifo = tmp_path / "picture.png"
    os.mkfifo(fifo)
    database = tmp_path / "fifo.db"
    with contextlib.closing(sqlite3.connect(database)) as db:
        db.execute("CREATE TABLE DocObj (docID INTEGER PRIMARY KEY, docDisplayName, docData)")
        db.execute("INSERT INTO DocObj VALUES (1, 'Pictures', ?)",
                   (f'<p>before <img src="{fifo}"> <img src="/dev/zero"> after</p>',))
        db.commit()
    app.start(database)
    result = app.quit()
    assert result.returncode == 0 and "Quit OK" in result.stdout, result


# A colour no other pixel of the window has, to find the picture on the screen.
PICTURE_RGB = (255, 0, 255)


def screen_pixels(display, colour):
    """How many pixels of the screen of `display` are of `colour`."""
    shot = subprocess.run(["import", "-window", "root", "-depth", "8", "rgb:-"],
                          env={"PATH": "/usr/bin:/bin", "DISPLAY": display},
                          capture_output=True, check=True, timeout=60).stdout
    wanted = bytes(colour)
    return sum(1 for i in range(0, len(shot) - 2, 3) if shot[i:i + 3] == wanted)


def test_a_pasted_screenshot_is_in_the_note_after_a_restart(app, tmp_path):
    picture = tmp_path / "screenshot.png"
    subprocess.run(["convert", "-size", "240x120", "xc:#ff00ff", str(picture)], check=True,
                   timeout=60)
    database = tmp_path / "notes.db"
    with contextlib.closing(sqlite3.connect(database)) as db:
        db.execute("CREATE TABLE DocObj (docID INTEGER PRIMARY KEY, docDisplayName, docData)")
        db.execute("INSERT INTO DocObj VALUES (1, 'Screens', 'What I saw:')")
        db.commit()
    app.start(database)
    # xclip serves the clipboard until it is killed (-quiet: in the foreground).
    clipboard = subprocess.Popen(
        ["xclip", "-quiet", "-selection", "clipboard", "-t", "image/png", "-i", str(picture)],
        env={"PATH": "/usr/bin:/bin", "DISPLAY": app.display},
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        app.key("ctrl+End", "Return", "ctrl+v")
        first = app.quit()
    finally:
        clipboard.kill()
        clipboard.wait()
    assert first.returncode == 0, first
    with contextlib.closing(sqlite3.connect(database)) as db:
        (body,) = db.execute("SELECT docData FROM DocObj").fetchone()
    found = re.search(r'<img src="data:image/png;base64,([A-Za-z0-9+/=]+)"', body)
    assert found and "What I saw:" in body, body[:500]
    assert base64.b64decode(found.group(1))[:8] == b"\x89PNG\r\n\x1a\n"

    app.start(database)
    wait_for(lambda: screen_pixels(app.display, PICTURE_RGB) >= 240 * 120 * 0.9,
             "the pasted picture on the screen after the restart")
    again = app.quit()
    assert again.returncode == 0 and "data:image/png;base64," in again.record["html"], again
