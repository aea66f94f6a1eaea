# SPDX-License-Identifier: GPL-3.0-or-later
"""Tessary's notes application: the main window that TessaryM.py hands to
the launcher, and what it is made of.

No toolkit: the package store (every SQL statement, one module per
concern), recovery, save_queue and search_index hold the rules of the
database, of saving and of searching.

No widgets: session (one open database: store, open notes, saving,
recovery, other programs' changes), open_note (one note open for editing,
with its own document), outside_watcher, note_document (loading a body
into a document), note_model (the list's model and search filter).

Widgets and commands: window assembles them; window_ui places the widgets
and actions (every command, grouped by what it needs); note_view, editor,
banner, find_bar, start_page and trash_dialog show; note_keeper and
note_commands (new, rename, move, delete, restore: undoable), formatting
and note_search act on what is shown.
"""
