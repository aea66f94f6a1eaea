# SPDX-License-Identifier: GPL-3.0-or-later
"""Exit requests keep their status in every environment, and error reports
never reach standard output: Refont through its command line (usage text,
a wrong argument count, a bad font argument), with and without
PYTHONINSPECT, with standard error open and closed."""

import os
import subprocess

import pytest

TIMEOUT = 60

USAGE = (
    "\nCommand line util to change all documents and notes\n"
    "to specified fontname and fontsize.\n"
    "\nUsage is:\n"
    "    Refont DBName NewPropFontName NewPropFontSize NewMonoFontName NewMonoFontSize\n"
    "    Refont --preview [--diff] DBName NewPropFontName NewPropFontSize NewMonoFontName"
    " NewMonoFontSize\n"
    "    Refont --undo DBName\n"
    "\nOptions:\n"
    "    --preview    show what the pass would change, note by note and font by font;\n"
    "                 nothing is asked and nothing is written\n"
    "    --diff       with --preview: show each changed declaration, before and after\n"
    "    --no-backup  make no copy of the database before the pass\n"
    "    --undo       put back what the last pass on DBName changed, from the copy made\n"
    "                 before it; notes changed since then are left as they are\n"
    "    --help       show this text\n"
    "\nBefore its first change the pass copies the database into\n"
    "$XDG_DATA_HOME/tessary/backups/ (by default ~/.local/share/tessary/backups/)\n"
    "and prints the copy's path after \"Done!\".\n"
    "\nNote:\n"
    "    Use surrounding double quotes if fontname contains spaces.\n\n\n\n"
)

CASES = [
    pytest.param([], 0, USAGE, id="usage text"),
    pytest.param(["notes.db"], 2, USAGE, id="wrong argument count"),
    # Checked before anything is opened: the database need not exist.
    pytest.param(["notes.db", "Arial", "big", "Courier New", "10"], 2, "", id="bad font size"),
]

ENVIRONMENTS = [
    pytest.param({}, id="clean"),
    # The interpreter's -i: its own exit handling would then report every
    # exit request as an error with status 1.
    pytest.param({"PYTHONINSPECT": "1"}, id="PYTHONINSPECT"),
]


def refont():
    path = os.environ.get("REFONT")
    if not path:
        pytest.exit("REFONT is not set: run these tests through ctest", returncode=2)
    return path


def run(args, env, stderr_open, cwd):
    def close_stderr():
        if not stderr_open:
            os.close(2)

    clean = {k: v for k, v in os.environ.items() if not k.startswith("PYTHON")}
    return subprocess.run(
        [refont(), *args],
        cwd=cwd,
        env={**clean, **env},
        stdin=subprocess.DEVNULL,
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE if stderr_open else None,
        preexec_fn=close_stderr,
        text=True,
        timeout=TIMEOUT,
    )


@pytest.mark.parametrize("env", ENVIRONMENTS)
@pytest.mark.parametrize("args, status, stdout", CASES)
def test_exit_status_holds(tmp_path, args, status, stdout, env):
    result = run(args, env, stderr_open=True, cwd=tmp_path)
    assert (result.returncode, result.stdout) == (status, stdout), result.stderr
    assert "Traceback" not in result.stderr and "SystemExit" not in result.stderr
    # A wrong command line is said on standard error; the usage text asked
    # for is not.
    assert bool(result.stderr) is (status != 0), result.stderr
    assert list(tmp_path.iterdir()) == []


@pytest.mark.parametrize("env", ENVIRONMENTS)
@pytest.mark.parametrize("args, status, stdout", CASES)
def test_reports_go_nowhere_when_stderr_is_closed(tmp_path, args, status, stdout, env):
    # Started with standard error closed: the report is lost, and the
    # program's output stays exactly what it would be.
    result = run(args, env, stderr_open=False, cwd=tmp_path)
    assert (result.returncode, result.stdout) == (status, stdout)
    assert list(tmp_path.iterdir()) == []
