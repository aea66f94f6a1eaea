# SPDX-License-Identifier: GPL-3.0-or-later
"""Files attached to notes, as the note's text names them: a link

    <a href="tessary://attachment/SHA256/report%20v2.pdf">📎 report v2.pdf (1.2 MB)</a>

whose address holds the file's SHA-256 (where its bytes are kept:
store.attachments) and its name, percent-encoded.  The link text is what
the reader sees, and what the search finds."""

import html
import os
import re
import unicodedata
import urllib.parse

PREFIX = "tessary://attachment/"
HREF = re.compile(r"tessary://attachment/([0-9a-f]{64})/([^\"'<>\s]*)")
ICON = "\U0001F4CE"  # a paper clip
# Names a desktop would run, or hand to something that runs it, rather
# than show: such an attachment is only saved, never opened.
RUNNABLE = {".desktop", ".sh", ".bash", ".zsh", ".csh", ".run", ".bin", ".appimage", ".exe",
            ".msi", ".bat", ".cmd", ".com", ".jar", ".py", ".pl", ".rb", ".deb", ".rpm",
            ".flatpakref", ".snap", ".ps1", ".vbs", ".js"}
NAME_LIMIT = 120


def attachment_href(sha256, name):
    return PREFIX + sha256 + "/" + urllib.parse.quote(name, safe="")


def parse_href(href):
    """(sha256, name) of an attachment's address, or None."""
    match = HREF.fullmatch(href or "")
    if match is None:
        return None
    return match.group(1), urllib.parse.unquote(match.group(2))


def hrefs_in(body):
    """(address, sha256, name) of every attachment named in a stored body."""
    return [(match.group(0), match.group(1), urllib.parse.unquote(match.group(2)))
            for match in HREF.finditer(body or "")]


def size_text(size):
    """1 byte, 980 bytes, 12 KB, 1.2 MB, 3.4 GB."""
    if size == 1:
        return "1 byte"
    if size < 1000:
        return f"{size} bytes"
    for unit, scale in (("KB", 1e3), ("MB", 1e6), ("GB", 1e9)):
        value = size / scale
        if value < 999.5 or unit == "GB":
            return f"{value:.1f} {unit}" if value < 9.95 else f"{value:.0f} {unit}"
    return f"{size} bytes"


def link_html(sha256, name, size):
    """The link a note holds for an attachment: its icon, name and size."""
    label = f"{ICON}\u00a0{name} ({size_text(size)})"
    return f'<a href="{html.escape(attachment_href(sha256, name))}">{html.escape(label)}</a>'


def safe_file_name(name):
    """`name` as a file name that is safe to write in a folder: no folder
    parts, no control characters, no leading dot or dash, not too long."""
    name = unicodedata.normalize("NFC", name or "")
    name = os.path.basename(name.replace("\\", "/"))
    name = "".join(c if c.isprintable() and c not in '/\\:*?"<>|' else "_" for c in name)
    name = name.strip().lstrip(".-").strip()
    if len(name) > NAME_LIMIT:
        stem, suffix = os.path.splitext(name)
        name = stem[:NAME_LIMIT - len(suffix[:16])] + suffix[:16]
    return name or "attachment"


def runnable(name):
    """True for a name that a desktop would run rather than show."""
    return os.path.splitext(name.lower())[1] in RUNNABLE
