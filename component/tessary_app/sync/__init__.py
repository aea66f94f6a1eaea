# SPDX-License-Identifier: GPL-3.0-or-later
"""The notes kept in step between machines through a shared folder (see
docs/sync.md): folder (what the engine needs of the folder), engine (one
run), command_line (Tessary --Sync=FOLDER DATABASE)."""
