# SPDX-License-Identifier: GPL-3.0-or-later
"""Errors shown to someone without a terminal: with --ShowErrors, a start-up
failure in a message box, then status 1; during the event loop, an error in
the main window's code in a box that does not block it, once per kind, while
the application keeps running."""

import os
import shutil
import signal
import subprocess

import pytest

from conftest import FIXTURE_COMPONENT, TIMEOUT, check_clean_end

STARTUP_NEXT = (
    "The full report is under Details and on standard error. Tessary ends when you close "
    "this message."
)
LOOP_NEXT = (
    "Tessary keeps running. Errors of this kind are not shown again until Tessary is "
    "restarted; the full report is under Details and on standard error."
)

# Placed first in a component: a timer of the application (it outlives a
# component whose import fails) that records every visible message box
# and then closes them as the OK button would.
BOX_READER = """
import json, os, sys
from PyQt5 import QtCore, QtWidgets

def _read_boxes():
    boxes = [w for w in QtWidgets.QApplication.topLevelWidgets()
             if isinstance(w, QtWidgets.QMessageBox) and w.isVisible()]
    if not boxes:
        return
    notice = getattr(sys.modules["__main__"], "qtDialog", None)
    with open(os.environ["TESSARY_RECORD"], "w") as out:
        json.dump({"boxes": [{
            "title": box.windowTitle(),
            "text": box.text(),
            "plain": box.textFormat() == QtCore.Qt.PlainText,
            "next": box.informativeText(),
            "details": box.detailedText(),
            "critical": box.icon() == QtWidgets.QMessageBox.Critical,
            "modal": box.isModal(),
        } for box in boxes], "notice_visible": notice is not None and notice.isVisible()}, out)
    for box in boxes:
        box.accept()

_box_reader = QtCore.QTimer(QtWidgets.QApplication.instance(), interval=20, timeout=_read_boxes)
_box_reader.start()
"""

IMPORT_FAILS = BOX_READER + "raise LookupError('import failed on purpose')\n"
LONG_MESSAGE = BOX_READER + "raise ValueError('x' * 1000)\n"
# Further lines of the message (as the toolkit's list of overloads that did
# not match) and a note come after the line that names the error.
MESSAGE_ON_LINES = (
    BOX_READER
    + """
error = TypeError("arguments did not match any overloaded call:\\n  resize(self, QSize)")
error.add_note("a note on the error")
raise error
"""
)
CONSTRUCTOR_FAILS = (
    BOX_READER
    + """
class TessaryM(QtWidgets.QMainWindow):
    def __init__(self):
        super().__init__()
        raise RuntimeError("constructor <b>failed</b> on <a href='x'>purpose</a>")
"""
)
# --HideTreeView reaches for the window's document list, which this one lacks.
NO_TREE_VIEW = (
    BOX_READER
    + """
class TessaryM(QtWidgets.QMainWindow):
    pass
"""
)

STARTUP_FAILURES = [
    pytest.param(IMPORT_FAILS, [], "LookupError: import failed on purpose", id="import raises"),
    pytest.param(
        CONSTRUCTOR_FAILS,
        [],
        "RuntimeError: constructor <b>failed</b> on <a href='x'>purpose</a>",
        id="constructor raises, with markup",
    ),
    pytest.param(
        NO_TREE_VIEW,
        ["--HideTreeView"],
        "AttributeError: 'TessaryM' object has no attribute 'ui'",
        id="toolkit call fails",
    ),
    pytest.param(
        MESSAGE_ON_LINES,
        [],
        "TypeError: arguments did not match any overloaded call:",
        id="message on lines, with a note",
    ),
    # Cut to 300 characters: the whole line is under Details.
    pytest.param(LONG_MESSAGE, [], "ValueError: " + "x" * 288 + "\u2026", id="long message"),
]


@pytest.mark.parametrize("component, args, summary", STARTUP_FAILURES)
def test_startup_failure_in_a_box(tessary, component, args, summary):
    program = tessary.install(component=component)
    # The report that a run without the option writes to standard error.
    plain = tessary.run(args, program=program)
    assert plain.returncode == 1 and plain.record is None, plain
    report = plain.stderr[plain.stderr.index("Traceback (most recent call last):") :]

    shown = tessary.run(["--ShowErrors", *args], program=program)
    assert shown.returncode == 1, shown
    assert shown.stdout == ""
    # The toolkit may add warnings of its own after it (focus without a
    # window manager).
    assert report in shown.stderr, shown
    assert shown.record == {
        "boxes": [
            {
                "title": "Tessary",
                "text": "Tessary could not start: " + summary,
                "plain": True,
                "next": STARTUP_NEXT,
                "details": report,
                "critical": True,
                "modal": True,
            }
        ],
        "notice_visible": False,
    }


def xdotool_on(tessary, process, *args):
    """xdotool's output on the test's display; a failure ends the program
    and the test."""
    env = {**os.environ, "DISPLAY": tessary.displays["1920x1080"]}
    try:
        return subprocess.run([shutil.which("xdotool"), *args], env=env, capture_output=True,
                              text=True, timeout=TIMEOUT, check=True).stdout
    except subprocess.SubprocessError as error:
        process.kill()
        pytest.fail(f"xdotool {args}: {error!r}\n{tessary.finish(process)!r}")


def start_without_a_component(tessary):
    """A start that fails with --ShowErrors, and the id of its box.  Nothing
    of a component runs: the box is found from outside."""
    process = tessary.start(["--ShowErrors"], program=tessary.install(component=None))
    found = xdotool_on(tessary, process, "search", "--sync", "--onlyvisible", "--name", "^Tessary$")
    return process, found.split()[0]


NO_COMPONENT = "\nModuleNotFoundError: No module named 'TessaryM'\n"


def test_startup_failure_box_without_a_component(tessary):
    process, box = start_without_a_component(tessary)
    xdotool_on(tessary, process, "windowfocus", "--sync", box, "key", "Return")
    result = tessary.finish(process)
    assert result.returncode == 1, result
    assert result.stdout == ""
    assert NO_COMPONENT in result.stderr, result


def test_ctrl_c_at_the_startup_failure_box_ends_the_run(tessary):
    # At once, and without a report of its own after the failure's.
    process, _ = start_without_a_component(tessary)
    process.send_signal(signal.SIGINT)
    result = tessary.finish(process, timeout=10)
    assert result.returncode == -signal.SIGINT, result
    assert result.stdout == ""
    assert result.stderr.count("Traceback (most recent call last):") == 1, result
    assert NO_COMPONENT in result.stderr, result


# Errors raised once the event loop runs: twice from the same line of a
# slot, once from a virtual method; then the boxes are read and the window
# closed by the component itself.
ERRORS_IN_THE_LOOP = (
    BOX_READER.replace("_box_reader.start()", "")
    + """
class TessaryM(QtWidgets.QMainWindow):
    def __init__(self):
        super().__init__()
        self.steps = ["slot", "slot", "virtual", "read"]
        self.timer = QtCore.QTimer(self, interval=20, timeout=self.step)
        self.timer.start()

    def step(self):
        if QtCore.QThread.currentThread().loopLevel() != 1:
            return  # not before the loop; and a box must not run a loop of its own
        step = self.steps.pop(0)
        if step == "slot":
            raise ValueError("slot failed on purpose")
        if step == "virtual":
            QtCore.QCoreApplication.postEvent(self, QtCore.QEvent(QtCore.QEvent.User))
        if step == "read":
            self.timer.stop()
            _read_boxes()
            self.close()

    def customEvent(self, event):
        raise KeyError("virtual failed on purpose")
"""
)


def test_errors_in_the_loop_are_shown_and_the_run_goes_on(tessary):
    result = tessary.run(program=tessary.install(component=ERRORS_IN_THE_LOOP))
    assert result.returncode == 0, result
    assert result.stdout == "Quit OK\n"
    # Every error is reported, as the runtime reports errors.
    reports = result.stderr.split("Traceback (most recent call last):\n")[1:]
    assert [report.splitlines()[-1] for report in reports] == [
        "ValueError: slot failed on purpose",
        "ValueError: slot failed on purpose",
        "KeyError: 'virtual failed on purpose'",
    ], result
    # One box per kind (in no particular order), beside the window and not
    # blocking it.
    boxes = {box.pop("text"): box for box in result.record["boxes"]}
    headline = "An error occurred in the main window: "
    assert boxes == {
        headline + summary: {
            "title": "Tessary",
            "plain": True,
            "next": LOOP_NEXT,
            "details": "Traceback (most recent call last):\n" + report,
            "critical": True,
            "modal": False,
        }
        for summary, report in (
            ("ValueError: slot failed on purpose", reports[0]),
            ("KeyError: 'virtual failed on purpose'", reports[2]),
        )
    }


def test_error_in_a_start_up_event_pump_is_reported_and_the_start_goes_on(tessary):
    # A handler that fails in the event pumps of the start-up, before the
    # loop: reported as the runtime reports errors, and the window comes up.
    component = FIXTURE_COMPONENT.read_text(encoding="utf-8") + (
        "\nQtCore.QTimer.singleShot(0, lambda: 1 / 0)\n"
    )
    result = tessary.run(program=tessary.install(component=component))
    check_clean_end(result)
    assert result.stderr.count("Traceback (most recent call last):") == 1, result
    assert "\nZeroDivisionError: division by zero\n" in result.stderr, result


# Errors of other threads: a slot of an object that lives in a worker
# thread of the toolkit, and the function of a thread of the runtime.  The
# window closes itself once both boxes are up.
ERRORS_IN_THREADS = (
    BOX_READER.replace("_box_reader.start()", "")
    + """
import threading


class Worker(QtCore.QObject):
    go = QtCore.pyqtSignal()

    def fail(self):
        raise ValueError("worker slot failed on purpose")


def fail_in_a_thread():
    raise KeyError("thread failed on purpose")


class TessaryM(QtWidgets.QMainWindow):
    def __init__(self):
        super().__init__()
        self.thread = QtCore.QThread(self)
        self.worker = Worker()
        self.worker.moveToThread(self.thread)
        self.worker.go.connect(self.worker.fail)
        self.thread.start()
        self.started = False
        self.timer = QtCore.QTimer(self, interval=20, timeout=self.step)
        self.timer.start()

    def boxes(self):
        return [w for w in QtWidgets.QApplication.topLevelWidgets()
                if isinstance(w, QtWidgets.QMessageBox) and w.isVisible()]

    def step(self):
        if QtCore.QThread.currentThread().loopLevel() != 1:
            return
        if not self.started:
            self.started = True
            self.worker.go.emit()
            threading.Thread(target=fail_in_a_thread).start()
        elif len(self.boxes()) == 2:
            self.timer.stop()
            _read_boxes()
            self.thread.quit()
            self.thread.wait()
            self.close()
"""
)


def test_errors_in_other_threads_are_shown_and_the_run_goes_on(tessary):
    result = tessary.run(program=tessary.install(component=ERRORS_IN_THREADS))
    assert (result.returncode, result.stdout) == (0, "Quit OK\n"), result
    assert "ValueError: worker slot failed on purpose" in result.stderr, result
    assert "KeyError: 'thread failed on purpose'" in result.stderr, result
    headline = "An error occurred in the main window: "
    shown = sorted((box["text"], box["modal"], box["next"]) for box in result.record["boxes"])
    assert shown == [(headline + "KeyError: 'thread failed on purpose'", False, LOOP_NEXT),
                     (headline + "ValueError: worker slot failed on purpose", False, LOOP_NEXT)]
