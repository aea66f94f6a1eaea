# SPDX-License-Identifier: GPL-3.0-or-later
"""The program host as Tessary's main logic and its component see it: the
runtime's settings, __main__, the module search path, the command line, and
how the way a run ends becomes the exit status."""

import json
import os
import signal
import subprocess
import time

import pytest

from conftest import TIMEOUT, check_clean_end

MAIN_FILE = os.environ.get("TESSARY_MAIN_FILE", "<Tessary>")

# What __main__ holds when the component is imported: the module's own
# entries and the launcher's values, nothing else (no `site`, no `PyQt5`).
NAMES_AT_IMPORT = {
    "__builtins__", "__doc__", "__file__", "__loader__", "__name__", "__package__", "__spec__",
    "sys", "sip", "QtCore", "QtGui", "QtWidgets",
    "StyleMode", "UseDarkTheme", "UseWidgetMode", "HideTreeView", "UseTransparacy",
    "ShowPosition", "ShowErrors", "ExportRequest", "InfoRequest", "SyncRequest", "AllowTrash",
    "StartOption",
    "QtTessary", "QtTessaryDT", "CurrentPalette", "qtLabel", "qtDialog", "qtLayout",
}

RUNTIME_FLAGS_OFF = {
    "debug": 0,
    "inspect": 0,
    "interactive": 0,
    "optimize": 0,
    "dont_write_bytecode": 0,
    "no_user_site": 0,
    "no_site": 0,
    "ignore_environment": 0,
    "verbose": 0,
    "bytes_warning": 0,
}

LAST_ERROR_NAMES = ("last_type", "last_value", "last_traceback", "last_exc")

# Written before the component's own lines: reports at exit whether the
# runtime recorded a last error (so finalisation ran), and leaves a line in
# the buffer of standard output that only the end of the run flushes.
PROLOGUE = f"""\
import atexit, json, os, sys

@atexit.register
def report_at_exit():
    with open(os.environ["TESSARY_RECORD"], "w") as out:
        json.dump({{name: hasattr(sys, name) for name in {LAST_ERROR_NAMES!r}}}, out)

sys.stdout.write("written before the end\\n")
"""


@pytest.mark.parametrize(
    "honoured, folder",
    [
        pytest.param(False, "prog", id="clean environment"),
        # A folder name that is not UTF-8 and holds a blank.
        pytest.param(True, "pro\udcffg dir", id="PYTHON variables, odd folder"),
    ],
)
def test_runtime_settings_and_main_module(tessary, python_executable, honoured, folder, tmp_path):
    program = tessary.install(folder=folder)
    extra_path = tmp_path / "extra modules"
    env = {"PYTHONPATH": str(extra_path), "PYTHONDONTWRITEBYTECODE": "1"} if honoured else {}
    result = tessary.run(program=program, env=env)
    check_clean_end(result)
    host = result.record["host"]

    assert host["executable"] == python_executable
    flags = dict(RUNTIME_FLAGS_OFF, dont_write_bytecode=int(honoured))
    assert host["flags"] == flags
    assert host["doc"] is None
    assert host["file"] == MAIN_FILE
    assert host["exit"] == "Quitter"  # the built-in that site installs
    assert set(host["main_names"]) == NAMES_AT_IMPORT
    assert host["sip_is_bindings_sip"] is True
    # The outermost frame is the __main__ frame that runs the main logic.
    assert host["main_frame"] == {"file": MAIN_FILE, "name": "<module>", "globals_are_main": True}

    program_dir = os.path.realpath(program.parent)
    assert host["path"][0] == program_dir
    assert host["component_file"] == os.path.join(program_dir, "TessaryM.py")
    assert (host["path"][1] == str(extra_path)) is honoured

    assert result.record["import"]["app_is_main_app"] is True
    assert result.record["import"]["app_name"] == "Tessary"


def test_command_line_arrives_as_given(tessary, python_executable):
    program = tessary.install()
    args = ["two words", "*.txt", "", "caf\u00e9.txt", b"caf\xe9.db", "--UseDarkTheme=1", "-c"]
    result = tessary.run(args, program=program)
    check_clean_end(result)
    # As the interpreter decodes its own command line in the same environment.
    decoded = subprocess.run(
        [python_executable, "-c", "import sys, json; print(json.dumps(sys.argv[1:]))", *args],
        env=tessary.environment("1920x1080", {}),
        capture_output=True,
        check=True,
        timeout=TIMEOUT,
    )
    expected = json.loads(decoded.stdout)
    assert expected[3:5] == ["caf\u00e9.txt", "caf\udce9.db"]
    assert result.record["host"]["argv"] == [str(program), *expected]
    # The component can turn the name back into the bytes of the file name.
    assert result.record["settings"]["DBName"] == "caf\udce9.db"


def test_unwritable_report_is_not_a_success(tessary):
    # "Quit OK" cannot be written: the run must not end as if it had been.
    with open("/dev/full", "wb") as full:
        result = tessary.run(stdout=full)
    assert result.returncode != 0, result
    assert "No space left on device" in result.stderr


def test_runs_without_standard_streams(tessary):
    # Started from the desktop, nothing may be connected: the report has
    # nowhere to go, and the run still ends normally.
    result = tessary.run(streams=False)
    assert result.returncode == 0
    assert result.record["loop"]["geometry"] == [30, 60, 1270, 650]


WRITES_AND_FAILS = PROLOGUE + """
print("a line of the component's own")
exit("component gave up")
"""


@pytest.mark.parametrize(
    "component, status",
    [
        pytest.param(WRITES_AND_FAILS, 1, id="exit(text)"),
        pytest.param(PROLOGUE + "raise LookupError('import failed')\n", 1, id="import raises"),
    ],
)
def test_reports_never_reach_standard_output(tessary, component, status):
    # Standard error closed, standard output read: the reports go nowhere,
    # and the output holds only what the program wrote to it.
    def close_stderr():
        os.close(2)

    result = tessary.run(program=tessary.install(component=component), preexec=close_stderr)
    assert result.returncode == status
    assert result.stdout.replace("a line of the component's own\n", "") == (
        "written before the end\n"
    ), result


@pytest.mark.parametrize("through_link", [False, True], ids=["bare name", "link on PATH"])
def test_current_directory_is_not_searched(tessary, through_link):
    program = tessary.install()
    if through_link:
        bin_dir = tessary.root / "bin"
        bin_dir.mkdir()
        (bin_dir / "tessary").symlink_to(program)
        name = "tessary"
    else:
        bin_dir = program.parent
        name = "Tessary"
    # Modules planted where the user happens to be must never run.
    planted = tessary.root / "elsewhere"
    (planted / "PyQt5").mkdir(parents=True)
    marker = tessary.root / "planted code ran"
    plant = f"open({str(marker)!r}, 'a').write(__name__ + '\\n')\n"
    (planted / "TessaryM.py").write_text(plant)
    (planted / "PyQt5" / "__init__.py").write_text(plant)

    result = tessary.run(
        argv0=name,
        program=program,
        cwd=planted,
        env={"PATH": f"{bin_dir}{os.pathsep}{os.environ['PATH']}"},
    )
    assert not marker.exists(), marker.read_text()
    check_clean_end(result)
    host = result.record["host"]
    assert host["argv"][0] == name
    assert host["path"][0] == os.path.realpath(program.parent)
    assert str(planted) not in host["path"] and "" not in host["path"]


# How a run may be started that must not change how it ends: with the
# option that shows start-up failures (an exit request is none), and with
# the interpreter's -i in the environment, whose own handling of exit
# requests would turn each into status 1 and a traceback.
AS_STARTED = [
    pytest.param([], {}, id="plain"),
    pytest.param(["--ShowErrors"], {}, id="ShowErrors"),
    pytest.param([], {"PYTHONINSPECT": "1"}, id="PYTHONINSPECT"),
]


@pytest.mark.parametrize("args, env", AS_STARTED)
def test_normal_end_as_started(tessary, args, env):
    check_clean_end(tessary.run(args, env=env))


@pytest.mark.parametrize("args, env", AS_STARTED)
@pytest.mark.parametrize(
    "body, status, stderr",
    [
        pytest.param("exit()", 0, "", id="exit()"),
        pytest.param("exit(None)", 0, "", id="exit(None)"),
        pytest.param("exit(3)", 3, "", id="exit(3)"),
        pytest.param("exit(5)", 5, "", id="exit(5)"),
        pytest.param("exit('component gave up')", 1, "component gave up\n", id="exit(text)"),
    ],
)
def test_exit_request_while_importing_component(tessary, body, status, stderr, args, env):
    # No box comes up for an exit request: the run ends on its own.
    result = tessary.run(args, program=tessary.install(component=PROLOGUE + body + "\n"), env=env)
    assert result.returncode == status, result
    assert result.stdout == "written before the end\n"
    assert result.stderr == stderr
    assert result.record == {name: False for name in LAST_ERROR_NAMES}


CONSTRUCTOR_FAILS = """
from PyQt5 import QtWidgets

class TessaryM(QtWidgets.QMainWindow):
    def __init__(self):
        super().__init__()
        raise RuntimeError("constructor failed on purpose")
"""


@pytest.mark.parametrize(
    "component, error",
    [
        pytest.param(None, "ModuleNotFoundError: No module named 'TessaryM'", id="no component"),
        pytest.param(
            PROLOGUE + "raise LookupError('import failed on purpose')\n",
            "LookupError: import failed on purpose",
            id="import raises",
        ),
        pytest.param(
            PROLOGUE + CONSTRUCTOR_FAILS,
            "RuntimeError: constructor failed on purpose",
            id="constructor raises",
        ),
    ],
)
@pytest.mark.parametrize("env", [{}, {"PYTHONINSPECT": "1"}], ids=["plain", "PYTHONINSPECT"])
def test_uncaught_error_ends_with_status_1(tessary, component, error, env):
    result = tessary.run(program=tessary.install(component=component), env=env)
    assert result.returncode == 1, result
    assert "Quit OK" not in result.stdout
    report = result.stderr[result.stderr.index("Traceback (most recent call last):") :]
    # The report names the __main__ frame and ends with the error itself.
    assert f'File "{MAIN_FILE}", line 1, in <module>' in report
    assert report.endswith(error + "\n"), result
    if component is not None:
        assert result.stdout == "written before the end\n"
        assert result.record == {name: False for name in LAST_ERROR_NAMES}


# The record appears whole (written aside, then renamed), so the test never
# reads it half written.
BUSY_COMPONENT = """
import os
record = os.environ["TESSARY_RECORD"]
with open(record + ".part", "w") as out:
    out.write("{}")
os.replace(record + ".part", record)
while True:
    pass
"""


@pytest.mark.parametrize("args", [[], ["--ShowErrors"]], ids=["plain", "ShowErrors"])
def test_ctrl_c_interrupts_a_loop_in_the_component(tessary, args):
    # An interrupt is no failure to be shown: the run ends at once.
    process = tessary.start(args, program=tessary.install(component=BUSY_COMPONENT))
    deadline = time.monotonic() + TIMEOUT
    while not tessary.record_path.exists() and process.poll() is None:
        if time.monotonic() > deadline:
            process.kill()
            pytest.fail("the component's loop never started")
        time.sleep(0.02)
    process.send_signal(signal.SIGINT)
    result = tessary.finish(process)
    assert result.returncode == 1, result
    assert result.stderr.endswith("KeyboardInterrupt\n"), result
    assert "Traceback (most recent call last):" in result.stderr
    assert "Quit OK" not in result.stdout
