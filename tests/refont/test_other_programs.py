# SPDX-License-Identifier: GPL-3.0-or-later
"""Bodies written by other programs, through a whole pass: links, image
sources, titles and comments that hold CSS words stay as they are; styles
in single quotes, after a quoted ">", and in style sheets are rewritten, and
Qt then reads them with the new fonts."""

import os
import sys

import pytest

from conftest import body_of, make_db, run

FONTS = ["DejaVu Sans", "11", "DejaVu Sans Mono", "10"]
PAIR = "font-family:Arial; font-size:10pt;"
NEW = "font-family:'DejaVu Sans'; font-size:11pt;"
NEW_DQ = 'font-family:"DejaVu Sans"; font-size:11pt;'

# (what it is, body, what the pass makes of it, the text and the family Qt
# reads there afterwards)
BODIES = [
    ("a link with CSS words",
     '<a href="https://x.test/CSS/line-height" style="' + PAIR + '">link</a>',
     '<a href="https://x.test/CSS/line-height" style="' + NEW + '">link</a>',
     ("link", "DejaVu Sans")),
    ("an image source and alt text",
     '<p><img src="font-size:medium;.png" alt=\'' + PAIR + "' /></p>", None, None),
    ("a title with a pair",
     '<span title="' + PAIR + '" style="color:red">t</span>', None, None),
    ("a style in single quotes",
     "<span style='" + PAIR + " font-weight:600'>bold</span>",
     "<span style='" + NEW_DQ + " font-weight:600'>bold</span>",
     ("bold", "DejaVu Sans")),
    ("a quoted > before the style",
     '<span title="a>b" style="' + PAIR + '">after</span>',
     '<span title="a>b" style="' + NEW + '">after</span>',
     ("after", "DejaVu Sans")),
    ("a style sheet",
     "<html><head><style>p { " + PAIR + " line-height:2 }</style></head><body><p>sheet</p>",
     "<html><head><style>p { " + NEW + " dummytag:2 }</style></head><body><p>sheet</p>",
     ("sheet", "DejaVu Sans")),
    ("a comment",
     "<!-- old: <span style=\"" + PAIR + "\"> --><p>comment</p>", None, None),
]


@pytest.fixture(scope="module")
def qt_families():
    """The text and font family of each fragment, as Qt reads a body."""
    os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")
    from PyQt5.QtGui import QGuiApplication, QTextDocument

    app = QGuiApplication.instance() or QGuiApplication(sys.argv[:1])

    def families(html):
        document = QTextDocument()
        document.setHtml(html)
        found = []
        block = document.begin()
        while block.isValid():
            fragments = block.begin()
            while not fragments.atEnd():
                fragment = fragments.fragment()
                found.append((fragment.text(), fragment.charFormat().fontFamily()))
                fragments += 1
            block = block.next()
        return found

    yield families
    del app


def test_only_styles_change_and_qt_reads_the_new_fonts(tmp_path, qt_families):
    db = make_db(tmp_path / "notes.db", [(n, name, body) for n, (name, body, *_) in
                                         enumerate(BODIES)])
    result = run([str(db), *FONTS])
    assert (result.status, result.stderr) == (0, ""), result
    for n, (name, body, expected, seen) in enumerate(BODIES):
        rewritten = body_of(db, n)
        assert rewritten == (expected or body), name
        if seen:
            assert seen in qt_families(rewritten), name
