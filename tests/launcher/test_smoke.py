# SPDX-License-Identifier: GPL-3.0-or-later
"""Tessary with its real main-window component on the sample notes: the
window comes up under the database's name, and Ctrl+Q or a signal (Ctrl+C
in the terminal, the session ending, a hang-up) ends the run cleanly."""

import os
import pathlib
import signal
import shutil
import sqlite3
import subprocess

import pytest

from conftest import TIMEOUT

SOURCE = pathlib.Path(__file__).resolve().parents[2]
COMPONENT = SOURCE / "component" / "TessaryM.py"
COMPONENT_PACKAGE = SOURCE / "component" / "tessary_app"
SAMPLE_SQL = SOURCE / "component" / "sample_notes.sql"


def xdotool(display, *args):
    return subprocess.run(
        ["xdotool", *args],
        env={**os.environ, "DISPLAY": display},
        capture_output=True,
        text=True,
        check=True,
        timeout=TIMEOUT,
    ).stdout


@pytest.mark.parametrize(
    "close_with",
    [
        pytest.param("ctrl+q", id="Ctrl+Q"),
        pytest.param(signal.SIGINT, id="SIGINT"),
        pytest.param(signal.SIGTERM, id="SIGTERM"),
        pytest.param(signal.SIGHUP, id="SIGHUP"),
    ],
)
def test_real_component_on_sample_notes(tessary, close_with):
    database = tessary.root / "notes.db"
    with sqlite3.connect(database) as db:
        db.executescript(SAMPLE_SQL.read_text(encoding="utf-8"))
    db.close()

    display = tessary.displays["1920x1080"]
    program = tessary.install(component=COMPONENT)
    shutil.copytree(COMPONENT_PACKAGE, program.parent / "tessary_app")
    # The window keeps its settings and recovery files in the user's folders.
    home = tessary.root / "home"
    env = {"HOME": str(home), "XDG_CONFIG_HOME": str(home / ".config"),
           "XDG_STATE_HOME": str(home / ".local/state")}
    process = tessary.start([str(database)], program=program, env=env)
    try:
        title = r"^Tessary - notes\.db$"
        window = xdotool(display, "search", "--sync", "--onlyvisible", "--name", title).split()[0]
        if close_with == "ctrl+q":
            xdotool(display, "windowfocus", "--sync", window, "key", "ctrl+q")
        else:
            process.send_signal(close_with)
    except (subprocess.SubprocessError, IndexError) as error:
        process.kill()
        pytest.fail(f"the main window could not be closed: {error!r}\n{tessary.finish(process)!r}")
    result = tessary.finish(process)
    assert result.returncode == 0, result
    assert result.stdout == "Quit OK\n", result
    assert "Traceback" not in result.stderr, result
