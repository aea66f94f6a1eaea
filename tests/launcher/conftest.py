# SPDX-License-Identifier: GPL-3.0-or-later
"""Shared machinery of Tessary's black-box tests.

Virtual X servers for the session, a private copy of the program beside a
component module for each test, and runs of that copy with a clean
environment.  The built program is named by TESSARY; the interpreter that
sys.executable must name inside it by TESSARY_PYTHON_EXECUTABLE.
"""

import json
import os
import pathlib
import select
import shutil
import signal
import subprocess
import time

import pytest

HERE = pathlib.Path(__file__).resolve().parent
FIXTURE_COMPONENT = HERE / "fixture" / "TessaryM.py"

# Every child gets this long; a hang fails the test instead of blocking CI.
TIMEOUT = 30

# Width x height, and the dots per inch where they are not the usual 96:
# a screen of 192 dpi is one that the toolkit scales by 2.
SCREENS = ("1920x1080", "1024x768", "1023x767", "2800x1500", "2800x1500@192")


def required_env(name):
    value = os.environ.get(name)
    if not value:
        pytest.exit(f"{name} is not set: run these tests through ctest", returncode=2)
    return value


def start_xvfb(screen):
    """An Xvfb of the given size (and dpi) on a display number that it
    picks itself."""
    size, _, dpi = screen.partition("@")
    read_end, write_end = os.pipe()
    server = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{size}x24", "-nolisten", "tcp",
         "-dpi", dpi or "96"],
        pass_fds=(write_end,),
        stdin=subprocess.DEVNULL,
        stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL,
    )
    os.close(write_end)
    answer = b""
    deadline = time.monotonic() + TIMEOUT
    try:
        while not answer.endswith(b"\n"):
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([read_end], [], [], left)[0]:
                raise RuntimeError(f"Xvfb {screen} did not report its display in time")
            chunk = os.read(read_end, 64)
            if not chunk:
                raise RuntimeError(f"Xvfb {screen} ended before reporting its display")
            answer += chunk
    except BaseException:
        stop(server)
        raise
    finally:
        os.close(read_end)
    return server, ":" + answer.decode().strip()


def stop(process):
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


@pytest.fixture(scope="session")
def displays():
    """Display names of the virtual screens, by size."""
    servers = []
    try:
        names = {}
        for screen in SCREENS:
            server, name = start_xvfb(screen)
            servers.append(server)
            names[screen] = name
        yield names
    finally:
        for server in servers:
            stop(server)


@pytest.fixture(scope="session")
def program():
    return pathlib.Path(required_env("TESSARY"))


@pytest.fixture(scope="session")
def python_executable():
    return required_env("TESSARY_PYTHON_EXECUTABLE")


class Result:
    def __init__(self, argv, returncode, stdout, stderr, record):
        self.argv = argv
        self.returncode = returncode
        self.stdout = stdout
        self.stderr = stderr
        self.record = record

    def __repr__(self):
        return (
            f"<{self.argv} status {self.returncode}\n"
            f"--- stdout\n{self.stdout}--- stderr\n{self.stderr}"
            f"--- record\n{json.dumps(self.record, indent=1)}>"
        )


def check_clean_end(result):
    """A run of the fixture component that ended as a normal run must."""
    assert result.returncode == 0, result
    # The window is destroyed before the report, and the report comes once.
    assert result.stdout == "window destroyed\nQuit OK\n", result


def prepare_child(streams):
    # The runtime installs its Ctrl+C handler only over the default action,
    # and a test runner in the background may have inherited "ignore".
    signal.signal(signal.SIGINT, signal.SIG_DFL)
    if not streams:
        for fd in (0, 1, 2):
            os.close(fd)


class Tessary:
    """Installs copies of the program and runs them in one test's folder."""

    def __init__(self, root, program, displays):
        self.root = root
        self.program = program
        self.displays = displays
        self.record_path = root / "record.json"
        self.runtime_dir = root / "xdg-runtime"
        self.runtime_dir.mkdir(mode=0o700)

    def install(self, component=FIXTURE_COMPONENT, folder="prog"):
        """A copy of the program in `folder`, beside `component`: the fixture
        component (default), a component's source text, or None for none."""
        target = self.root / folder
        target.mkdir(parents=True)
        shutil.copy2(self.program, target / "Tessary")
        # The application's icons, which the build puts beside the program.
        icons = self.program.parent / "icons"
        if icons.is_dir():
            (target / "icons").symlink_to(icons)
        if isinstance(component, pathlib.Path):
            shutil.copy2(component, target / "TessaryM.py")
        elif component is not None:
            (target / "TessaryM.py").write_text(component, encoding="utf-8")
        return target / "Tessary"

    def environment(self, screen, extra):
        # No PYTHON* variable of the test runner reaches the program: the
        # runtime flags and stream buffering must be the program's own; nor
        # does a QT_* one, which could scale or restyle the windows.
        env = {k: v for k, v in os.environ.items() if not k.startswith(("PYTHON", "QT_"))}
        for name in ("LC_ALL", "LC_CTYPE", "TESSARY_END_LOOP_WITH", "TESSARY_STAY_OPEN",
                     "TESSARY_ON_CLOSE"):
            env.pop(name, None)
        env.update(
            DISPLAY=self.displays[screen],
            QT_QPA_PLATFORM="xcb",
            XDG_RUNTIME_DIR=str(self.runtime_dir),
            LANG="C.UTF-8",
            TESSARY_RECORD=str(self.record_path),
            # The toolkit's own choice then differs from Fusion, so a style
            # set by the launcher can be told from one it left alone.
            QT_STYLE_OVERRIDE="windows",
        )
        env.update(extra or {})
        return env

    def start(
        self,
        args=(),
        *,
        program=None,
        argv0=None,
        screen="1920x1080",
        cwd=None,
        env=None,
        streams=True,
        stdout=subprocess.PIPE,
        preexec=None,
    ):
        """Start a copy (by default one installed beside the fixture
        component) by its path, or by `argv0` as a shell would: a bare name
        through PATH, a relative one from `cwd`.  Standard output goes to
        `stdout`; without `streams` the program starts with standard input,
        output and error closed.  `preexec` runs in the child last."""
        if program is None:
            program = self.install()
        if self.record_path.exists():
            self.record_path.unlink()
        command = [argv0 if argv0 is not None else str(program), *args]
        return subprocess.Popen(
            command,
            cwd=cwd or self.root,
            env=self.environment(screen, env),
            stdin=subprocess.DEVNULL,
            stdout=stdout if streams else subprocess.DEVNULL,
            stderr=subprocess.PIPE if streams else subprocess.DEVNULL,
            preexec_fn=lambda: (prepare_child(streams), preexec and preexec()),
        )

    def finish(self, process, timeout=TIMEOUT):
        try:
            stdout, stderr = process.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            stdout, stderr = process.communicate()
            report = (stderr or b"").decode(errors="replace")
            pytest.fail(f"Tessary did not end within {timeout} s\n{report}")
        record = None
        if self.record_path.exists():
            record = json.loads(self.record_path.read_text(encoding="utf-8"))
        return Result(
            process.args,
            process.returncode,
            (stdout or b"").decode(errors="replace"),
            (stderr or b"").decode(errors="replace"),
            record,
        )

    def wait_for(self, process, stage):
        """Waits until the record shows `stage` (a key) while the program
        still runs; fails the test if the program ends or time runs out."""
        deadline = time.monotonic() + TIMEOUT
        while time.monotonic() < deadline and process.poll() is None:
            try:
                if stage in json.loads(self.record_path.read_text(encoding="utf-8")):
                    return
            except (OSError, ValueError):
                pass  # not written yet, or half-way through being written
            time.sleep(0.02)
        result = self.finish(process, timeout=1) if process.poll() is not None else None
        process.kill()
        pytest.fail(f"the record never showed {stage!r}: {result!r}")

    def run(self, args=(), timeout=TIMEOUT, **options):
        return self.finish(self.start(args, **options), timeout)


@pytest.fixture
def tessary(tmp_path, program, displays):
    return Tessary(tmp_path, program, displays)
