# SPDX-License-Identifier: GPL-3.0-or-later
"""Tags written in the notes' text: kept in a table, listed, renamed."""
