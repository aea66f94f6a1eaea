# SPDX-License-Identifier: GPL-3.0-or-later
"""The copy Refont makes before a pass is one of the database's backups in
Tessary: the same folder, listed as Refont's with its fonts, and marked
once the pass was taken back."""

import shutil

from conftest import reliability, sample_database
from tessary_app.backups.backup_folder import BackupFolder


def test_refonts_copy_is_listed_by_tessary_and_follows_its_undo(backups, tmp_path):
    database = sample_database(tmp_path / "notes.db")
    shutil.copy(database, tmp_path / "before.db")
    run = reliability.run_refont([str(database), *reliability.FONTS])
    assert run.status == 0, run.stderr

    copies = BackupFolder(str(database)).copies()
    assert [(copy.kind, copy.info["refont"]["fonts"], copy.info["refont"]["undone"])
            for copy in copies] == [("before-refont", list(reliability.FONTS), None)]
    assert copies[0].path.startswith(str(backups))
    assert f"Copy of the database before this pass: {copies[0].path}" in run.stdout

    undo = reliability.refont_process(["--undo", str(database)], reply=b"")
    stdout, stderr = reliability.finish(undo)
    assert undo.returncode == 0, stderr
    copy, = BackupFolder(str(database)).copies()
    assert copy.info["refont"]["undone"] is not None
