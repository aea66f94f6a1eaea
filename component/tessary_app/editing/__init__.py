# SPDX-License-Identifier: GPL-3.0-or-later
"""The parts of the note editor, one concern a module: what a note's
document may load, lists and outlines, typing shortcuts, formats, images,
spell check, find highlights, zoom and counts, and the editor's actions."""
