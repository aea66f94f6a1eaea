# SPDX-License-Identifier: GPL-3.0-or-later
"""Shared machinery of the black-box tests of the notes application: the
built Tessary with its real component, on virtual X servers, typed into
with xdotool.

The helpers of tests/launcher, tests/refont and tests/reliability are
loaded from their own folders and reused: private copies of the program,
runs with a clean environment whose settings and recovery files stay in
the test's folder, Refont runs and a realistic corpus of notes.
"""

import contextlib
import importlib.util
import json
import pathlib
import shutil
import sqlite3
import subprocess
import sys
import time

import pytest

HERE = pathlib.Path(__file__).resolve().parent
SOURCE = HERE.parents[1]
sys.path.insert(0, str(SOURCE / "component"))


_spec = importlib.util.spec_from_file_location(
    "reliability_helpers", SOURCE / "tests" / "reliability" / "conftest.py")
reliability = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(reliability)
launcher = reliability.launcher
TIMEOUT = launcher.TIMEOUT

# The fixtures of the reliability tests: virtual X servers, private runs
# of Tessary, 2,000 notes with what Refont makes of them, and a backup
# folder of the session's own for Refont's copies; and their figures,
# printed at the end.
displays = reliability.displays
tessary = reliability.tessary
corpus = reliability.corpus
backups = reliability.backups
pytest_terminal_summary = reliability.pytest_terminal_summary

# The real component, made to write down what the window shows when it
# closes (after its own closing work: saving is part of it).
RECORDING_COMPONENT = """\
import json, os
import TessaryM_real


class TessaryM(TessaryM_real.TessaryM):
    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        # Every banner as it is shown, a line of JSON each, so that a test
        # can wait for one to come.
        show_banner = self.ui.banners.show_banner

        def show_and_write_down(topic, text, *args, **kwargs):
            with open(os.environ["TESSARY_RECORD"] + ".banners", "a", encoding="utf-8") as out:
                out.write(json.dumps(text) + "\\n")
            return show_banner(topic, text, *args, **kwargs)

        self.ui.banners.show_banner = show_and_write_down

    def closeEvent(self, event):
        shown = {
            "note": self.current_title() if self.current is not None else None,
            "html": self.ui.editor.toHtml(),
            "banners": [b.label.text() for b in self.ui.banners.banners.values()],
            "status": self.ui.statusLabel.text(),
        }
        super().closeEvent(event)
        shown["closed"] = event.isAccepted()
        with open(os.environ["TESSARY_RECORD"], "w", encoding="utf-8") as out:
            json.dump(shown, out)
"""

READ_RECOVERY_FILES = """\
import json, sys
sys.path.insert(0, sys.argv[1])
from PyQt5 import QtGui
from tessary_app.session import recovery
app = QtGui.QGuiApplication(["recovery-reader"])
found = []
for path in sys.argv[2:]:
    database, texts = recovery.read_texts(path)
    found += [(database, text.html) for text in texts or []]
print(json.dumps(found))
"""


def sample_database(path):
    with contextlib.closing(sqlite3.connect(path)) as db:
        db.executescript((SOURCE / "component" / "sample_notes.sql").read_text(encoding="utf-8"))
    return path


class NotesApp:
    """One run of Tessary with the recording component, and the keyboard.
    Several may run side by side: each finds its own window, and a second
    one keeps its record apart (`record`)."""

    def __init__(self, tessary, program=None, env=None, record=None):
        self.tessary = tessary
        self.display = tessary.displays["1920x1080"]
        if program is None:
            program = reliability.install_real_component(tessary, RECORDING_COMPONENT)
            shutil.copy2(reliability.COMPONENT, program.parent / "TessaryM_real.py")
        self.program = program
        self.env = dict(env or {})
        self.record_path = record
        if record is not None:
            self.env["TESSARY_RECORD"] = str(record)
        self.state_folder = tessary.root / "home" / ".local" / "state" / "tessary"
        self.process = None
        self.window = None
        self.others = []

    def another(self, record, env=None):
        """A second run of the same program, with its own record."""
        other = NotesApp(self.tessary, self.program, {**self.env, **(env or {})},
                         self.tessary.root / record)
        self.others.append(other)
        return other

    def xdotool(self, *args):
        return subprocess.run(
            ["xdotool", *args], env={"PATH": "/usr/bin:/bin", "DISPLAY": self.display},
            capture_output=True, text=True, check=True, timeout=TIMEOUT,
        ).stdout

    def start(self, database, focus=True):
        """Starts Tessary on `database` and waits for its window, focused."""
        if self.record_path is not None and self.record_path.exists():
            self.record_path.unlink()
        self.banners_path().unlink(missing_ok=True)
        self.process = self.tessary.start([str(database)], program=self.program, env=self.env)
        try:
            found = self.xdotool("search", "--sync", "--onlyvisible", "--all", "--pid",
                                 str(self.process.pid), "--name", r"^Tessary - .*\.db$")
            self.window = found.split()[0]
            if focus:
                self.focus()
        except (subprocess.SubprocessError, IndexError) as error:
            self.process.kill()
            pytest.fail(f"no main window: {error!r}\n{self.tessary.finish(self.process)!r}")
        return self.process

    def focus(self):
        self.xdotool("windowfocus", "--sync", self.window)

    def type(self, text):
        self.xdotool("type", "--delay", "20", text)

    def key(self, *keys):
        self.xdotool("key", "--delay", "50", *keys)

    def quit(self):
        """Ctrl+Q, and the run's result once Tessary has ended."""
        self.focus()
        self.key("ctrl+q")
        return self.finish()

    def finish(self):
        result = self.tessary.finish(self.process)
        assert "Traceback" not in result.stderr, result
        if self.record_path is not None:
            result.record = json.loads(self.record_path.read_text(encoding="utf-8")) \
                if self.record_path.exists() else None
        return result

    def banners_path(self):
        record = self.record_path if self.record_path is not None else self.tessary.record_path
        return record.with_name(record.name + ".banners")

    def banners_shown(self):
        """The texts of the banners the window has shown so far, in order."""
        if not self.banners_path().exists():
            return []
        return [json.loads(line) for line in
                self.banners_path().read_text(encoding="utf-8").splitlines()]

    def recovery_files(self):
        if not self.state_folder.exists():
            return []
        return [json.loads(path.read_text(encoding="utf-8"))
                for path in sorted(self.state_folder.glob("*.json"))]

    def recovered_notes(self):
        """[(database, html)] of every note in the recovery files, as the
        component reads them (a long note's edits made again in its copy)."""
        if not self.state_folder.exists():
            return []
        found = subprocess.run(
            [sys.executable, "-c", READ_RECOVERY_FILES, str(SOURCE / "component"),
             *map(str, sorted(self.state_folder.glob("*.json")))],
            env={"PATH": "/usr/bin:/bin", "QT_QPA_PLATFORM": "offscreen",
                 "HOME": str(self.tessary.root / "home")},
            capture_output=True, text=True, check=True, timeout=TIMEOUT)
        return [tuple(pair) for pair in json.loads(found.stdout)]

    def without_autosave(self):
        """The next start saves only when a note is left, on Ctrl+S and on
        closing: what a test then finds in the database was saved by that."""
        settings = self.tessary.root / "home" / ".config" / "Tessary" / "Tessary.ini"
        settings.parent.mkdir(parents=True, exist_ok=True)
        settings.write_text("[preferences]\nautosave=false\n", encoding="utf-8")

    def wait_until_received(self, text):
        """Until the window has every key of `text` that xdotool sent: its
        recovery copy of the typing holds it (within a second)."""
        wait_for(lambda: any(text in note["html"] for kept in self.recovery_files()
                             for note in kept["notes"]), f"the typing of {text!r}")


@pytest.fixture
def app(tessary):
    notes_app = NotesApp(tessary)
    yield notes_app
    for run in (notes_app, *notes_app.others):
        if run.process is not None and run.process.poll() is None:
            run.process.kill()
            run.process.wait()


def wait_for(condition, what, timeout=TIMEOUT):
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            pytest.fail(f"waited {timeout} s for {what}")
        time.sleep(0.1)
