# SPDX-License-Identifier: GPL-3.0-or-later
"""SIGINT, SIGTERM and SIGHUP during the event loop close the main window as
its close button does, and the run ends as a closed window ends; a further
signal while the window is closing ends the process at once, unless it came
with the first (within a second)."""

import signal
import time

import pytest

from conftest import check_clean_end

SIGNALS = [
    pytest.param(signal.SIGINT, id="SIGINT"),
    pytest.param(signal.SIGTERM, id="SIGTERM"),
    pytest.param(signal.SIGHUP, id="SIGHUP"),
]


def start_looping(tessary, on_close=None):
    env = {"TESSARY_STAY_OPEN": "1"}
    if on_close:
        env["TESSARY_ON_CLOSE"] = on_close
    process = tessary.start(env=env)
    tessary.wait_for(process, "loop")
    return process


@pytest.mark.parametrize("sig", SIGNALS)
def test_signal_closes_the_window(tessary, sig):
    process = start_looping(tessary)
    process.send_signal(sig)
    result = tessary.finish(process)
    check_clean_end(result)
    assert result.record["close_requests"] == 1
    assert result.stderr == "", result


def test_refused_close_keeps_the_window_until_asked_again(tessary):
    process = start_looping(tessary, on_close="refuse-once")
    process.send_signal(signal.SIGTERM)
    tessary.wait_for(process, "close_requests")
    # Refused: the window stays, and the next signal is a new request.
    process.send_signal(signal.SIGTERM)
    result = tessary.finish(process)
    check_clean_end(result)
    assert result.record["close_requests"] == 2


@pytest.mark.parametrize(
    "first, second",
    [
        pytest.param(signal.SIGTERM, signal.SIGTERM, id="SIGTERM twice"),
        pytest.param(signal.SIGINT, signal.SIGHUP, id="SIGINT then SIGHUP"),
    ],
)
def test_second_signal_while_closing_ends_at_once(tessary, first, second):
    process = start_looping(tessary, on_close="ask")
    process.send_signal(first)
    asked = time.monotonic()
    # The window asks before it closes, and nobody answers.
    tessary.wait_for(process, "asking")
    time.sleep(max(0, asked + 1.2 - time.monotonic()))
    process.send_signal(second)
    result = tessary.finish(process, timeout=10)
    assert result.returncode == 1, result
    assert result.stdout == "", result
    assert result.stderr == (
        "Tessary: stopped at once by a further signal while the main window was closing.\n"
    )
    assert result.record["close_requests"] == 1


def test_signals_sent_together_are_one_request(tessary):
    # The end of a session: SIGTERM and SIGHUP at once.  The window still
    # closes the normal way.
    process = start_looping(tessary)
    process.send_signal(signal.SIGTERM)
    process.send_signal(signal.SIGHUP)
    result = tessary.finish(process)
    check_clean_end(result)
    assert result.record["close_requests"] == 1


def test_ignored_signal_stays_ignored(tessary):
    # As under nohup: the starting process ignores SIGHUP, so must Tessary.
    process = tessary.start(
        env={"TESSARY_STAY_OPEN": "1"},
        preexec=lambda: signal.signal(signal.SIGHUP, signal.SIG_IGN),
    )
    tessary.wait_for(process, "loop")
    process.send_signal(signal.SIGHUP)
    process.send_signal(signal.SIGTERM)
    result = tessary.finish(process)
    check_clean_end(result)
    assert result.record["close_requests"] == 1


SIGNALLED_WHILE_SHOWN = """
import os, signal
from PyQt5 import QtWidgets

class TessaryM(QtWidgets.QMainWindow):
    def show(self):
        # The session ends just as the window comes up, before the loop runs.
        os.kill(os.getpid(), signal.SIGTERM)
        super().show()

    def closeEvent(self, event):
        print("close requested")
        event.accept()
"""


def test_signal_before_the_loop_closes_the_window(tessary):
    result = tessary.run(program=tessary.install(component=SIGNALLED_WHILE_SHOWN))
    assert result.returncode == 0, result
    assert result.stdout == "close requested\nQuit OK\n", result
