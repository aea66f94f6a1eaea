# SPDX-License-Identifier: GPL-3.0-or-later
"""What the launcher makes of its command line and does to the main window.

Every run starts a copy of Tessary beside the recording fixture component
and checks the launch settings it left in __main__, the calls it made on the
window in their order, the style, the notice, the final state inside the
event loop and the clean end ("Quit OK", status 0).
"""

import json
import math
import os
import re
import signal
import subprocess

import pytest

from conftest import TIMEOUT, check_clean_end, required_env

DEFAULTS = {
    "StyleMode": "fusion",
    "UseDarkTheme": False,
    "UseWidgetMode": False,
    "HideTreeView": False,
    "UseTransparacy": "",
    "ShowPosition": "ShowCentered",
    "ShowErrors": False,
    "ExportRequest": None,
    "SyncRequest": None,
    "AllowTrash": False,
}
SWITCHES = ("UseDarkTheme", "UseWidgetMode", "HideTreeView", "ShowErrors")

# The style the toolkit picks itself in these runs (QT_STYLE_OVERRIDE).
TOOLKIT_STYLE = "windows"
FRAMELESS_WINDOW_HINT = 0x800
NOTICE_TEXT = "Starting Tessary............"


def at(x, y):
    return ["setGeometry", x, y, 1270, 650]


def opacity(level):
    return ["setWindowOpacity", level]


FIRST = at(0, 0)
FRAMELESS = ["setWindowFlags", FRAMELESS_WINDOW_HINT]
SHOW = ["show"]
FINAL = at(30, 60)
HIDE_TREE = [["ui"], ["tabMainL.hide"]]

# On 1920 x 1080.
CENTRED = at(325, 215)
PLAIN = [FIRST, CENTRED, SHOW, FINAL]

OPTION_ROWS = [
    pytest.param([], {}, PLAIN, id="no options"),
    pytest.param(["--UseDarkTheme"], {"UseDarkTheme": True}, PLAIN, id="UseDarkTheme"),
    pytest.param(
        ["--UseWidgetMode"],
        {"UseWidgetMode": True},
        [FIRST, CENTRED, FRAMELESS, SHOW, FINAL],
        id="UseWidgetMode",
    ),
    *[
        pytest.param(
            [f"--{position}"], {"ShowPosition": position}, [FIRST, placed, SHOW, FINAL], id=position
        )
        for position, placed in (
            ("ShowTopRight", at(650, 0)),
            ("ShowBottomRight", at(650, 430)),
            ("ShowTopLeft", at(0, 0)),
            ("ShowCentered", CENTRED),
        )
    ],
    *[
        pytest.param(
            [f"--UseTransparacy{n}"],
            {"UseTransparacy": f"UseTransparacy{n}"},
            [FIRST, CENTRED, opacity(level), SHOW, FINAL],
            id=f"UseTransparacy{n}",
        )
        for n, level in ((1, 0.9), (2, 0.8), (3, 0.7), (4, 0.6))
    ],
    pytest.param(["--HideTreeView"], {"HideTreeView": True}, PLAIN + HIDE_TREE, id="HideTreeView"),
    pytest.param(["--ShowErrors"], {"ShowErrors": True}, PLAIN, id="ShowErrors"),
    pytest.param(["--fusion"], {"StyleMode": "fusion"}, PLAIN, id="fusion"),
    pytest.param(["--gtk2"], {"StyleMode": "gtk2"}, PLAIN, id="gtk2"),
    pytest.param(["--kde"], {"StyleMode": "kde"}, PLAIN, id="kde"),
    pytest.param(["notes.db"], {"DBName": "notes.db"}, PLAIN, id="database lower case"),
    pytest.param(["NOTES.DB"], {"DBName": "NOTES.DB"}, PLAIN, id="database upper case"),
]

DATABASE_NAME_ROWS = [
    pytest.param(["/data/notes.db"], {"DBName": "/data/notes.db"}, PLAIN, id="path"),
    pytest.param(["notes.dbx"], {"DBName": "notes.dbx"}, PLAIN, id="text after the mark"),
    pytest.param(["archive.DB.old"], {"DBName": "archive.DB.old"}, PLAIN, id="upper mark inside"),
    pytest.param(["notes.Db"], {}, PLAIN, id="mixed case mark"),
    pytest.param(["notes"], {}, PLAIN, id="no mark"),
    pytest.param([".db"], {}, PLAIN, id="mark at the start"),
    pytest.param([".DB"], {}, PLAIN, id="upper mark at the start"),
]

REPEATED_ROWS = [
    pytest.param(["a.db", "b.db"], {"DBName": "b.db"}, PLAIN, id="last database"),
    pytest.param(
        ["--ShowTopLeft", "--ShowCentered"],
        {"ShowPosition": "ShowCentered"},
        PLAIN,
        id="centred last",
    ),
    pytest.param(
        ["--ShowCentered", "--ShowTopLeft"],
        {"ShowPosition": "ShowTopLeft"},
        [FIRST, at(0, 0), SHOW, FINAL],
        id="top left last",
    ),
    pytest.param(["--kde", "--fusion"], {"StyleMode": "fusion"}, PLAIN, id="fusion last"),
    pytest.param(["--fusion", "--kde"], {"StyleMode": "kde"}, PLAIN, id="kde last"),
    pytest.param(
        ["--UseTransparacy3", "--UseTransparacy1"],
        {"UseTransparacy": "UseTransparacy1"},
        [FIRST, CENTRED, opacity(0.9), SHOW, FINAL],
        id="last opacity",
    ),
    pytest.param(
        ["--HideTreeView", "--HideTreeView"],
        {"HideTreeView": True},
        PLAIN + HIDE_TREE,
        id="switch twice",
    ),
]

IGNORED_ROWS = [
    pytest.param([item], {}, PLAIN, id=f"ignored {item}")
    for item in (
        "--usedarktheme",
        "-UseDarkTheme",
        "--UseDarkTheme=1",
        "UseDarkTheme",
        "--UseDarkTheme ",
        "--showtopleft",
        "--UseTransparacy5",
        "--KDE",
        "--showerrors",
        "--Help",
        "--help=1",
        "-h",
        "--version ",
    )
]


def expected_style(mode, available):
    """Name of the style in force after a style step, and whether the step
    kept the object that was there before it."""
    if mode == "kde" or mode not in available:
        # No step at all, or an empty style handed to setStyle.
        return TOOLKIT_STYLE, True
    return mode, False


def check_run(result, settings, calls, screen=(1920, 1080)):
    """The launch settings, the window calls in order and what follows from them."""
    check_clean_end(result)
    record = result.record
    # The scan leaves the last item of the command line in StartOption.
    expected = {**DEFAULTS, "StartOption": str(result.argv[-1]), **settings}
    assert record["settings"] == expected
    for name in SWITCHES:
        assert record["settings"][name] is expected[name], name

    assert record["calls"] == calls

    # Style: set by both style steps unless "kde" (or no such style).
    keys = record["style_keys"]
    name, kept = expected_style(expected["StyleMode"], keys)
    assert record["import"]["style"]["name"] == name
    assert record["construction"]["style"] == {"name": name, "marked_at_import": kept}
    assert record["show"]["style"] == record["construction"]["style"]

    # Screen and the position the window was first shown at.
    show = record["show"]
    assert show["screen"] == list(screen)
    assert show["screen_geometry"] == [0, 0, *screen]
    placed = [call for call in calls[: calls.index(SHOW)] if call[0] == "setGeometry"][-1]
    assert show["start"] == placed[1:3]
    assert show["window_is_main_value"] and show["component_is_main_value"]

    # Frameless mode: the flag on the application only in widget mode, and
    # only once the window exists.
    widget_mode = expected["UseWidgetMode"]
    assert record["construction"]["has_frameless_attr"] is False
    assert show["frameless_attr"] is (True if widget_mode else None)
    assert record.get("frameless_attr_at_flags", "no call") is (True if widget_mode else "no call")
    assert bool(show["window_flags"] & FRAMELESS_WINDOW_HINT) is widget_mode

    # The notice goes before the window comes.
    assert record["construction"]["notice_visible"] is True
    assert show["notice"]["visible"] is False

    # Inside the event loop.
    loop = record["loop"]
    assert loop["geometry"] == [30, 60, 1270, 650]
    assert loop["notice_visible"] is False
    assert loop["tree_hidden"] is expected["HideTreeView"]
    level = next((call[1] for call in calls if call[0] == "setWindowOpacity"), 1.0)
    assert math.isclose(loop["opacity"], level, abs_tol=0.01)
    # The application's icon, in every size the build made.
    assert loop["icon_sizes"] == [16, 22, 24, 32, 48, 64, 128, 256]


@pytest.mark.parametrize(
    "args, settings, calls", OPTION_ROWS + DATABASE_NAME_ROWS + REPEATED_ROWS + IGNORED_ROWS
)
def test_command_line(tessary, args, settings, calls):
    check_run(tessary.run(args), settings, calls)


# First shown positions where the screen is smaller than the window; widget
# mode shows the frameless step after centring and before the others.
SMALL_SCREEN_ROWS = [
    pytest.param("1024x768", [], {}, [FIRST, at(-123, 59), SHOW, FINAL], id="1024 centred"),
    pytest.param(
        "1024x768",
        ["--UseWidgetMode"],
        {"UseWidgetMode": True},
        [FIRST, at(-123, 59), FRAMELESS, SHOW, FINAL],
        id="1024 centred frameless",
    ),
    pytest.param(
        "1024x768",
        ["--ShowTopLeft"],
        {"ShowPosition": "ShowTopLeft"},
        [FIRST, at(0, 0), SHOW, FINAL],
        id="1024 top left",
    ),
    pytest.param(
        "1024x768",
        ["--ShowTopRight", "--UseWidgetMode"],
        {"ShowPosition": "ShowTopRight", "UseWidgetMode": True},
        [FIRST, FRAMELESS, at(-246, 0), SHOW, FINAL],
        id="1024 top right frameless",
    ),
    pytest.param(
        "1024x768",
        ["--UseWidgetMode", "--ShowBottomRight", "--UseTransparacy2"],
        {
            "ShowPosition": "ShowBottomRight",
            "UseWidgetMode": True,
            "UseTransparacy": "UseTransparacy2",
        },
        [FIRST, FRAMELESS, at(-246, 118), opacity(0.8), SHOW, FINAL],
        id="1024 bottom right frameless translucent",
    ),
    # The quotient is taken towards minus infinity: -247 / 2 is -124.
    pytest.param("1023x767", [], {}, [FIRST, at(-124, 58), SHOW, FINAL], id="1023 centred"),
]


@pytest.mark.parametrize("screen, args, settings, calls", SMALL_SCREEN_ROWS)
def test_placement_on_small_screens(tessary, screen, args, settings, calls):
    width, height = map(int, screen.split("x"))
    check_run(tessary.run(args, screen=screen), settings, calls, screen=(width, height))


@pytest.mark.parametrize(
    "args, database",
    [
        pytest.param([], "start name", id="start name only"),
        pytest.param(["--kde"], "start name", id="start name and an option"),
        pytest.param(["notes.db"], "notes.db", id="later database wins"),
    ],
)
def test_start_name_is_scanned(tessary, args, database):
    program = tessary.install(folder="tools.db")
    result = tessary.run(args, program=program)
    check_clean_end(result)
    expected = str(program) if database == "start name" else database
    assert result.record["settings"]["DBName"] == expected
    assert result.record["settings"]["StartOption"] == (args[-1] if args else str(program))


# Every option of the launcher, as the usage text must name it.
LAUNCHER_OPTIONS = (
    "--UseDarkTheme", "--UseWidgetMode", "--ShowCentered", "--ShowTopLeft", "--ShowTopRight",
    "--ShowBottomRight", "--UseTransparacy1", "--HideTreeView", "--fusion", "--gtk2", "--kde",
    "--ShowErrors", "--Export=FORMAT:FOLDER", "--Sync=FOLDER", "--AllowTrash", "--help",
    "--version",
)


@pytest.mark.parametrize(
    "args, told",
    [
        pytest.param(["--help"], "usage", id="help"),
        pytest.param(["--version"], "version", id="version"),
        pytest.param(["notes.db", "--UseDarkTheme", "--help", "-style=fusion"], "usage",
                     id="help among other items"),
        pytest.param(["--help", "--version"], "version", id="last one wins"),
        pytest.param(["--version", "--Export=html:out", "notes.db"], "version",
                     id="before an export"),
    ],
)
def test_help_and_version_are_printed_without_a_display(tessary, args, told):
    result = tessary.run(args, env={"DISPLAY": ""})
    assert result.returncode == 0, result
    assert result.stderr == "", result
    # Nothing else ran: no component was loaded, no window, no export.
    assert result.record is None, result
    assert not (tessary.root / "out").exists()
    if told == "version":
        assert result.stdout == f"Tessary {required_env('TESSARY_VERSION')}\n"
        return
    lines = result.stdout.splitlines()
    assert lines[0] == "Usage: Tessary [OPTION]... [DATABASE]"
    options = {word.rstrip(",") for line in lines for word in line.split() if word.startswith("--")}
    missing = [option for option in LAUNCHER_OPTIONS if option not in options]
    assert missing == [], result.stdout
    for place in ("Tessary.ini", "$XDG_STATE_HOME/tessary/", "$XDG_CACHE_HOME/tessary/",
                  "$XDG_DATA_HOME/tessary/backups/"):
        assert place in result.stdout
    assert max(map(len, lines)) <= 80, "the usage fits a terminal of 80 columns"


def test_startup_notice(tessary):
    result = tessary.run()
    check_clean_end(result)
    notice = result.record["import"]["notice"]
    assert notice == {
        "visible": True,
        "size": [650, 48],
        "minimum": [650, 48],
        "maximum": [650, 48],
        "modality": 0,
        "text": NOTICE_TEXT,
        "label_in_notice": True,
        "layout": "QFormLayout",
    }
    # Hidden, not destroyed: the launcher still holds it, unchanged.
    assert result.record["show"]["notice"] == {**notice, "visible": False}


CLOSES_ITSELF_WHEN_SHOWN = """
from PyQt5 import QtCore, QtWidgets

class TessaryM(QtWidgets.QMainWindow):
    def show(self):
        super().show()
        # Runs in one of the launcher's event pumps after show(), before its
        # event loop: as a user's Ctrl+Q or click on the close button would.
        QtCore.QTimer.singleShot(0, self.close)
"""


def test_window_closed_before_the_loop_starts(tessary):
    # Without a window left there is no loop to wait in: the run ends as if
    # the window had been closed during the loop.
    result = tessary.run(program=tessary.install(component=CLOSES_ITSELF_WHEN_SHOWN), timeout=10)
    assert result.returncode == 0, result
    assert result.stdout == "Quit OK\n", result


def test_loop_ended_by_component_with_a_code(tessary):
    # The loop's result is not the program's: the launcher still reports and
    # exits with 0.
    result = tessary.run(env={"TESSARY_END_LOOP_WITH": "3"})
    check_clean_end(result)
    assert result.record["loop"]["geometry"] == [30, 60, 1270, 650]


@pytest.mark.parametrize(
    "screen, env, ratio",
    [
        pytest.param("2800x1500", {}, 1, id="96 dpi"),
        pytest.param("2800x1500@192", {}, 2, id="192 dpi"),
        pytest.param("2800x1500", {"QT_SCALE_FACTOR": "2"}, 2, id="QT_SCALE_FACTOR=2"),
    ],
)
def test_window_keeps_its_size_on_scaled_screens(tessary, screen, env, ratio):
    # The window is 1270 x 650 in the toolkit's units, and as many times
    # that in pixels as the screen is scaled: on a 192 dpi screen the
    # toolkit scales only when the launcher turned its high-DPI scaling on.
    process = tessary.start(screen=screen, env={"TESSARY_STAY_OPEN": "1", **env})
    tessary.wait_for(process, "loop")
    window = json.loads(tessary.record_path.read_text(encoding="utf-8"))["loop"]["window_id"]
    info = subprocess.run(
        ["xwininfo", "-id", str(window)],
        env={**os.environ, "DISPLAY": tessary.displays[screen]},
        capture_output=True, text=True, timeout=TIMEOUT,
    )
    process.send_signal(signal.SIGTERM)
    result = tessary.finish(process)
    check_clean_end(result)
    assert result.record["loop"]["pixel_ratio"] == ratio
    assert result.record["loop"]["geometry"] == [30, 60, 1270, 650]
    size = [int(re.search(rf"{name}: +(\d+)", info.stdout).group(1)) for name in ("Width", "Height")]
    assert size == [1270 * ratio, 650 * ratio], info.stdout
