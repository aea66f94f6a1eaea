# SPDX-License-Identifier: GPL-3.0-or-later
"""Tessary's notes application: the main window that TessaryM.py hands to
the launcher, and what it is made of.

The package store holds every SQL statement, one module per concern; it,
recovery, save_queue and search_index hold the rules (the database, saving,
searching) and need no toolkit; the other modules
are widgets that show and forward, and window puts them together.
"""
