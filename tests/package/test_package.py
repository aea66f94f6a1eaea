# SPDX-License-Identifier: GPL-3.0-or-later
"""The Debian package, installed as a user gets it, and its programs run by name.

The package is made with CPack from the build named by TESSARY_BUILD_DIR.
It is installed into a temporary root with dpkg-deb, which changes nothing
outside that folder, or, when TESSARY_PACKAGE_APT=1 (the default where
CI=true, on a fresh machine run as root), system-wide with apt-get, which
also resolves its dependencies; it is then removed again at the end.

The installed programs are started by their bare names with PATH holding
only the package's bin folder: tessary under a virtual X server on a copy
of the installed sample database, refont on another copy.
"""

import contextlib
import gzip
import os
import pathlib
import re
import select
import shutil
import sqlite3
import subprocess

import pytest

# Every step that runs a program gets this long; a hang fails the test.
TIMEOUT = 60
# Building the package runs the build's install rules; apt-get may fetch.
SLOW_TIMEOUT = 900

SOURCE = pathlib.Path(__file__).resolve().parents[2]
ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)
FONTS = ["Arial", "11", "Courier New", "10"]
NEW_PROP = ("'Arial'", "11pt")
NEW_MONO = ("'Courier New'", "10pt")
# A font family declaration with the size declaration that follows it, as
# the rich-text editor stores them.
PAIR = re.compile(r"font-family:([^;<>\"{}]*); font-size:([^;<>\"{}]*);")
# The monospace families that the sample's documents use.
SAMPLE_MONO = re.compile(r"mono|courier|consol", re.IGNORECASE)


def use_apt():
    default = "1" if os.environ.get("CI") == "true" else "0"
    return os.environ.get("TESSARY_PACKAGE_APT", default) == "1"


def run(command, **options):
    """Runs a helper command; its output is part of the failure report."""
    result = subprocess.run(
        command, capture_output=True, text=True, timeout=options.pop("timeout", TIMEOUT), **options
    )
    assert result.returncode == 0, f"{command} failed:\n{result.stdout}{result.stderr}"
    return result.stdout


@pytest.fixture(scope="module")
def package(tmp_path_factory):
    build = os.environ.get("TESSARY_BUILD_DIR")
    if not build:
        pytest.exit("TESSARY_BUILD_DIR is not set: run these tests through ctest", returncode=2)
    out = tmp_path_factory.mktemp("deb")
    cpack = os.environ.get("CPACK", "cpack")
    run([cpack, "-G", "DEB", "--config", f"{build}/CPackConfig.cmake", "-B", str(out)],
        cwd=build, timeout=SLOW_TIMEOUT)
    debs = sorted(out.glob("tessary_*.deb"))
    assert len(debs) == 1, f"expected one package in {out}, found {debs}"
    return debs[0]


def apt_get(*arguments):
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    return run(["apt-get", "-y", "-q", *arguments], env=env, timeout=SLOW_TIMEOUT)


@pytest.fixture(scope="module")
def root(package, tmp_path_factory):
    """The root folder that the package's /usr was installed under."""
    if not use_apt():
        folder = tmp_path_factory.mktemp("root")
        run(["dpkg-deb", "-x", str(package), str(folder)])
        yield folder
        return
    if os.geteuid() != 0:
        pytest.fail("TESSARY_PACKAGE_APT=1 installs with apt-get, which needs root")
    # --reinstall: a copy left by an earlier run must not stand in for this one.
    apt_get("install", "--reinstall", str(package))
    try:
        yield pathlib.Path("/")
    finally:
        apt_get("remove", "--purge", "tessary")
    # Nothing that the package or a run of its programs made stays behind.
    left = [path for path in ("/usr/lib/tessary", "/usr/share/tessary") if os.path.exists(path)]
    assert not left, f"left after removing the package: {left}"


@pytest.fixture
def home(tmp_path):
    """A private home and runtime folder for one program run."""
    runtime = tmp_path / "runtime"
    runtime.mkdir(mode=0o700)
    return tmp_path


def program_env(root, home, **extra):
    """The user's environment, PATH reduced to the package's bin folder.

    The runtime's and the toolkit's own variables are left out, so that
    neither a platform nor an interpreter setting of the test machine
    changes what the programs do."""
    env = {k: v for k, v in os.environ.items() if not k.startswith(("PYTHON", "QT_"))}
    env.update(
        PATH=str(root / "usr" / "bin"),
        HOME=str(home),
        XDG_DATA_HOME=str(home / ".local" / "share"),
        XDG_RUNTIME_DIR=str(home / "runtime"),
        LC_ALL="C.UTF-8",
        **extra,
    )
    return env


def sample_copy(root, destination):
    shutil.copyfile(root / "usr/share/tessary/sample-notes.db", destination)
    return destination


def read_bodies(database):
    with sqlite3.connect(database) as db:
        return dict(db.execute("SELECT docID, docData FROM DocObj ORDER BY docID"))


def is_mono(family):
    return SAMPLE_MONO.search(family) is not None


@pytest.fixture(scope="module")
def display():
    """A virtual X server on a display number that it picks itself."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
        pass_fds=(write_end,),
        stdin=subprocess.DEVNULL,
        stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL,
    )
    os.close(write_end)
    try:
        with os.fdopen(read_end, "rb") as answer:
            number = answer.readline().strip() if select.select([answer], [], [], TIMEOUT)[0] else b""
        if not number:
            pytest.fail("Xvfb did not report its display")
        yield ":" + number.decode()
    finally:
        server.terminate()
        with contextlib.suppress(subprocess.TimeoutExpired):
            server.wait(timeout=10)
        server.kill()  # nothing left to do once it has ended
        server.wait()


def test_installed_layout(package, root):
    """Both programs on PATH as links into their private folder, with what
    they need beside them, and the package's dependencies naming the runtime
    and the toolkit's bindings."""
    usr = root / "usr"
    program = usr / "bin" / "tessary"
    # A relative link stays inside the root it was unpacked to.
    assert program.is_symlink() and not os.path.isabs(os.readlink(program))
    assert program.resolve() == (usr / "lib/tessary/Tessary").resolve()
    assert (usr / "lib/tessary/TessaryM.py").is_file()
    # The notes application that the main-window module hands over to.
    assert (usr / "lib/tessary/tessary_app/window/window.py").is_file()
    assert (usr / "share/applications/tessary.desktop").is_file()
    # The icon in every usual size of the hicolor theme, and scalable; the
    # program finds the same images through the folder beside it.
    hicolor = usr / "share/icons/hicolor"
    for size in ICON_SIZES:
        icon = (hicolor / f"{size}x{size}/apps/tessary.png").read_bytes()
        assert icon[:8] == b"\x89PNG\r\n\x1a\n"
        assert (int.from_bytes(icon[16:20], "big"), int.from_bytes(icon[20:24], "big")) == (
            size, size)
    assert b"<svg" in (hicolor / "scalable/apps/tessary.svg").read_bytes()
    icons = usr / "lib/tessary/icons"
    assert icons.is_symlink() and not os.path.isabs(os.readlink(icons))
    assert icons.resolve() == hicolor.resolve()
    refont = usr / "bin" / "refont"
    if refont.exists():
        assert not os.path.isabs(os.readlink(refont))
        assert refont.resolve() == (usr / "lib/tessary/Refont").resolve()

    depends = {
        re.split(r"[\s(]", item.strip())[0]
        for item in run(["dpkg-deb", "-f", str(package), "Depends"]).split(",")
    }
    linked = re.search(r"libpython(\d+\.\d+)\.so", run(["ldd", str(program.resolve())]))
    assert linked, "Tessary does not link the runtime library"
    assert {f"libpython{linked.group(1)}", "python3-pyqt5", "python3-pyqt5.sip",
            "python3-merge3"} <= depends


def test_licence_and_changelog(package, root):
    """The licence in Debian's machine-readable form, the same text as the
    project's LICENSE, and a changelog compressed as Debian ships it."""
    doc = root / "usr/share/doc/tessary"
    copyright_text = (doc / "copyright").read_text(encoding="utf-8")
    assert copyright_text.startswith(
        "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n")
    assert "\nFiles: *\n" in copyright_text and "\nLicense: GPL-3+\n" in copyright_text
    assert '"/usr/share/common-licenses/GPL-3"' in copyright_text
    licence = (SOURCE / "LICENSE").read_text(encoding="utf-8")
    assert licence.startswith("                    GNU GENERAL PUBLIC LICENSE\n"
                              "                       Version 3, 29 June 2007\n")

    changelog = (doc / "changelog.gz").read_bytes()
    # gzip -n: no file name and no time stamp, so the bytes do not vary.
    assert changelog[:4] == b"\x1f\x8b\x08\x00" and changelog[4:8] == b"\0\0\0\0"
    version = run(["dpkg-deb", "-f", str(package), "Version"]).strip()
    assert gzip.decompress(changelog).decode().startswith(f"tessary ({version}) ")


def test_lintian_finds_nothing(package):
    """Every tag lintian knows, the pedantic and experimental ones too; the
    package's overrides each give their reason."""
    result = subprocess.run(
        ["lintian", "--info", "--pedantic", "--display-experimental",
         "--fail-on", "error,warning,info,pedantic,experimental", str(package)],
        capture_output=True, text=True, timeout=SLOW_TIMEOUT,
    )
    tags = [line for line in result.stdout.splitlines() if not line.startswith("N:")]
    assert (result.returncode, tags) == (0, []), result.stdout + result.stderr


def desktop_entry(root):
    """The [Desktop Entry] group of the installed entry, as a dict."""
    entry = {}
    lines = (root / "usr/share/applications/tessary.desktop").read_text().splitlines()
    for line in lines[lines.index("[Desktop Entry]") + 1 :]:
        if line.startswith("["):
            break
        if line and not line.startswith("#"):
            key, _, value = line.partition("=")
            entry[key] = value
    return entry


def test_desktop_entry(root):
    path = root / "usr/share/applications/tessary.desktop"
    run(["desktop-file-validate", str(path)])
    entry = desktop_entry(root)
    # Started from the menu, a start-up failure is shown in a box.
    assert entry["Exec"] == "tessary --ShowErrors %f"
    assert entry["Icon"] == "tessary"
    assert entry["Categories"] == "Office;"
    assert "notes;" in entry["Keywords"]
    # The launcher takes a file only when its name holds ".db", which no
    # file type describes: the entry claims none.
    assert "MimeType" not in entry


def test_tessary_by_name_shows_the_sample_and_quits(root, home, display):
    database = sample_copy(root, home / "notes.db")
    env = program_env(root, home, DISPLAY=display)
    tessary = subprocess.Popen(
        ["tessary", str(database)],
        cwd=home,
        env=env,
        stdin=subprocess.DEVNULL,
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        text=True,
    )
    try:
        xdotool = shutil.which("xdotool")
        # The start-up notice is called "Tessary" too; the main window
        # names the database it shows.
        try:
            found = subprocess.run(
                [xdotool, "search", "--sync", "--onlyvisible", "--name", r"^Tessary - notes\.db$"],
                env=env, capture_output=True, text=True, timeout=TIMEOUT,
            )
        except subprocess.TimeoutExpired:
            found = None
        if found is None or found.returncode != 0:
            tessary.kill()
            _, errors = tessary.communicate()
            pytest.fail(f"no main window within {TIMEOUT} s; standard error:\n{errors}")
        window = found.stdout.split()[0]
        # The desktop ties the window to its entry by the window's class; the
        # window carries the application's icon.
        properties = run([shutil.which("xprop"), "-id", window, "WM_CLASS", "_NET_WM_ICON"], env=env)
        run([xdotool, "windowfocus", "--sync", window, "key", "ctrl+q"], env=env)
        output, errors = tessary.communicate(timeout=TIMEOUT)
    finally:
        if tessary.poll() is None:
            tessary.kill()
            tessary.wait()
    assert (tessary.returncode, output) == (0, "Quit OK\n"), errors
    assert f'WM_CLASS(STRING) = "tessary", "{desktop_entry(root)["StartupWMClass"]}"' in properties
    assert "Icon (16 x 16):" in properties and "Icon (32 x 32):" in properties
    # Opened read-only: the copy is as it was installed.
    assert database.read_bytes() == (root / "usr/share/tessary/sample-notes.db").read_bytes()


def test_refont_by_name_gives_the_sample_new_fonts(root, home):
    if not (root / "usr/bin/refont").exists():
        pytest.skip("the package holds no refont yet: the Refont target is not part of the build")
    database = sample_copy(root, home / "notes.db")
    before = read_bodies(database)
    kinds_before = {key: [is_mono(f) for f, _ in PAIR.findall(body)] for key, body in before.items()}
    # The sample must hold both kinds of text for this test to mean anything.
    every_kind = {kind for kinds in kinds_before.values() for kind in kinds}
    assert every_kind == {True, False}

    result = subprocess.run(
        ["refont", str(database), *FONTS],
        cwd=home,
        env=program_env(root, home),
        input="Yes\n",
        capture_output=True,
        text=True,
        timeout=TIMEOUT,
    )
    assert result.returncode == 0, result.stderr
    # The copy made before the pass lies in the user's backup folder.
    copy = result.stdout.split("\nDone!\nCopy of the database before this pass: ")[1].split("\n")[0]
    assert copy.startswith(str(home / ".local/share/tessary/backups/notes.db-")), result.stdout
    assert read_bodies(copy) == before
    assert result.stdout.count("\nUpdating:  ") == len(before)

    after = read_bodies(database)
    assert after.keys() == before.keys()
    for key, body in after.items():
        pairs = PAIR.findall(body)
        # Every pair now carries one of the two new fonts, monospace where
        # the original family was one, and none kept its original pair.
        assert [pair == NEW_MONO for pair in pairs] == kinds_before[key], key
        assert set(pairs) <= {NEW_PROP, NEW_MONO}, key
    assert any("font-family:'Arial'; font-size:11pt;" in body for body in after.values())


@pytest.mark.parametrize("name", ["tessary", "refont"])
def test_manual_page_renders(root, name):
    page = root / "usr/share/man/man1" / f"{name}.1.gz"
    env = dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8")
    text = run(["man", "-l", str(page)], env=env)
    for heading in ("NAME", "SYNOPSIS", "DESCRIPTION", "EXIT STATUS", "EXAMPLES", "SEE ALSO"):
        assert f"\n{heading}\n" in text, heading
    assert f"\n       {name} " in text
    # No formatter warning: every macro and escape is one the formatter knows.
    warnings = subprocess.run(
        ["groff", "-man", "-Tutf8", "-ww", "-z"],
        input=gzip.decompress(page.read_bytes()), capture_output=True, timeout=TIMEOUT,
    )
    assert (warnings.returncode, warnings.stderr) == (0, b"")
