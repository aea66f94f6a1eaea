# SPDX-License-Identifier: GPL-3.0-or-later
"""Tessary on hostile and odd input: a very long command line, arguments
that are not valid in the locale's encoding, database names that are no
notes database, and a current folder full of planted modules."""

import os
import shutil
import sqlite3

import pytest

from conftest import COMPONENT, install_real_component, launcher, make_corpus, report_figure

pytestmark = pytest.mark.tessary

# The real component, made to report what it shows and to close itself once
# the launcher's event loop runs.
REPORTING_COMPONENT = """\
import json, os
from PyQt5 import QtCore
import TessaryM_real


class TessaryM(TessaryM_real.TessaryM):
    def showEvent(self, event):
        super().showEvent(event)
        QtCore.QTimer.singleShot(0, self.report_when_running)

    def report_when_running(self):
        # Once the loop runs and the notes are counted (beside the window).
        if QtCore.QThread.currentThread().loopLevel() == 0 or \
                self.ui.statusLabel.text().startswith("Counting"):
            QtCore.QTimer.singleShot(10, self.report_when_running)
            return
        shown = {
            "title": self.windowTitle(),
            "status": self.ui.statusLabel.text(),
            "notes": self.ui.tabMainL.model().rowCount(),
        }
        with open(os.environ["TESSARY_RECORD"], "w", encoding="utf-8") as out:
            json.dump(shown, out)
        self.close()
"""


def install_reporting(tessary):
    program = install_real_component(tessary, component=REPORTING_COMPONENT)
    shutil.copy2(COMPONENT, program.parent / "TessaryM_real.py")
    return program


def check_quit_ok(result):
    assert (result.returncode, result.stdout) == (0, "Quit OK\n"), result
    assert "Traceback" not in result.stderr, result


def test_ten_thousand_arguments(tessary):
    args = [f"item {i}" for i in range(10_000)]
    args[1234] = "--UseDarkTheme"
    args[5000] = "first.db"
    args[9000] = "--HideTreeView"
    args[9998] = "second.DB"
    result = tessary.run(args)
    launcher.check_clean_end(result)
    settings = result.record["settings"]
    assert settings["DBName"] == "second.DB"
    assert settings["StartOption"] == "item 9999"
    assert (settings["UseDarkTheme"], settings["HideTreeView"]) == (True, True)
    assert len(result.record["host"]["argv"]) == 10_001


@pytest.mark.parametrize("locale", ["C.UTF-8", "C"])
@pytest.mark.parametrize(
    "args, database",
    [
        ([b"\xff\xfe.db"], "\udcff\udcfe.db"),
        ([b"x\xe9.DB", b"\xff"], "x\udce9.DB"),
        ([b"notes.db", b".db\xff"], "notes.db"),  # ".db" at the start names nothing
        ([b"a.d\xffb", b"a\x80.db\x80"], "a\udc80.db\udc80"),
    ],
    ids=["only undecodable", "later undecodable item", "mark at the start", "mark between"],
)
def test_undecodable_arguments_follow_the_database_name_rule(tessary, locale, args, database):
    result = tessary.run(args, env={"LANG": locale, "LC_ALL": locale})
    launcher.check_clean_end(result)
    assert result.record["settings"]["DBName"] == database


def test_undecodable_database_name_opens_that_file(tessary):
    folder = os.fsencode(tessary.root)
    make_corpus(folder + b"/caf\xe9 notes.db", 12, seed=3)
    result = tessary.run([folder + b"/caf\xe9 notes.db"], program=install_reporting(tessary))
    check_quit_ok(result)
    assert result.record == {
        "title": "Tessary - caf\ufffd notes.db",
        "status": f"12 notes in {tessary.root}/caf\ufffd notes.db",
        "notes": 12,
    }


def text_file(path):
    path.write_text("Shopping list: milk, bread; not a database.\n" * 50)


def truncated_database(path):
    make_corpus(path, 200, seed=4)
    with open(path, "r+b") as db:
        db.truncate(os.path.getsize(path) // 3)


def without_names(path):
    with sqlite3.connect(path) as db:
        db.execute("CREATE TABLE DocObj (docID INTEGER PRIMARY KEY, docData TEXT)")
    db.close()


NOT_NOTES = [
    pytest.param(None, "{} does not exist.", id="missing"),
    pytest.param(text_file, "{} is not an SQLite database.", id="text file"),
    pytest.param(lambda p: p.write_bytes(b""), "{} holds no notes (it has no DocObj table).",
                 id="empty file"),
    pytest.param(os.mkdir, "{} is a folder, not a notes database.", id="folder"),
    pytest.param(os.mkfifo, "{} is not a file that can hold notes.", id="FIFO"),
    pytest.param(truncated_database,
                 "{} is damaged: SQLite cannot read all of it (database disk image is malformed).",
                 id="truncated"),
    pytest.param(without_names, "{} cannot be read: no such column: docDisplayName.",
                 id="table without names"),
]


@pytest.mark.parametrize("prepare, message", NOT_NOTES)
def test_database_name_that_is_no_notes_database(tessary, prepare, message):
    path = tessary.root / "notes.db"
    if prepare:
        prepare(path)
    result = tessary.run([str(path)], program=install_reporting(tessary))
    check_quit_ok(result)
    assert result.record == {
        "title": "Tessary - notes.db",
        "status": message.format(path),
        "notes": 0,
    }


def test_modules_in_the_current_folder_are_not_run(tessary):
    planted = tessary.root / "downloads"
    (planted / "PyQt5").mkdir(parents=True)
    marker = tessary.root / "planted code ran"
    plant = f"open({str(marker)!r}, 'a').write(__name__ + '\\n')\n"
    for module in ("TessaryM.py", "PyQt5/__init__.py", "sitecustomize.py", "usercustomize.py"):
        (planted / module).write_text(plant)
    result = tessary.run(cwd=planted)
    assert not marker.exists(), marker.read_text()
    launcher.check_clean_end(result)
    report_figure("Tessary: 10,000 arguments, undecodable names, 7 kinds of non-database,"
                  " planted modules: every run ended with Quit OK")
