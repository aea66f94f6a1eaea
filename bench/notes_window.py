# SPDX-License-Identifier: GPL-3.0-or-later
"""The benchmarks' way into the notes application: its real main window on
a database, made and placed as the launcher makes and places it."""

import os
import pathlib
import tempfile
import time


def private_home(prefix):
    """A temporary folder with the user's folders inside, set in the
    environment, so that a run reads and writes none of the real ones."""
    work = pathlib.Path(tempfile.mkdtemp(prefix=prefix))
    for variable, folder in (("HOME", "home"), ("XDG_CONFIG_HOME", "home/config"),
                             ("XDG_STATE_HOME", "home/state"), ("XDG_RUNTIME_DIR", "runtime")):
        (work / folder).mkdir(parents=True, exist_ok=True, mode=0o700)
        os.environ[variable] = str(work / folder)
    return work


def open_window(app, database):
    """The main window (module TessaryM, found on sys.path) on `database`."""
    import __main__
    __main__.DBName = str(database)
    import TessaryM

    window = TessaryM.TessaryM()
    window.setGeometry(30, 60, 1270, 650)
    window.show()
    app.processEvents()
    return window


def event_loop_waits():
    """A list that gets, every 10 ms the event loop lets a timer run, how
    much longer than 10 ms it waited (the window's stalls), and its timer."""
    from PyQt5 import QtCore

    waits, last = [], [time.perf_counter()]

    def tick():
        now = time.perf_counter()
        waits.append(now - last[0] - 0.01)
        last[0] = now

    ticker = QtCore.QTimer(interval=10, timeout=tick)
    ticker.start()
    return waits, ticker
