# SPDX-License-Identifier: GPL-3.0-or-later
"""The package's shape: a folder per feature, imports that only point down.

Read from the source (nothing is imported): every ``from .x import`` and
``import tessary_app.x`` of every module, resolved to the folder it reaches.
"""

import ast
import pathlib

PACKAGE = pathlib.Path(__file__).resolve().parents[2] / "component" / "tessary_app"
# Folders that must stay free of the toolkit, and of SQL, whatever imports them.
NO_QT = {"text", "store"}
NO_SQL = {"text"}
# What only the entry and the window may import.
TOP = "window"


def modules():
    for path in sorted(PACKAGE.rglob("*.py")):
        parts = path.relative_to(PACKAGE.parent).with_suffix("").parts
        if parts[-1] == "__init__":  # a package is its __init__, and its own package
            yield path, ".".join(parts[:-1]), ".".join(parts[:-1])
        else:
            yield path, ".".join(parts), ".".join(parts[:-1])


def imports_of(path, package):
    """(imported module, line) for each import in the file, relative ones resolved."""
    tree = ast.parse(path.read_text(encoding="utf-8"), str(path))
    for node in ast.walk(tree):
        if isinstance(node, ast.Import):
            for alias in node.names:
                yield alias.name, node.lineno
        elif isinstance(node, ast.ImportFrom):
            if node.level:
                base = package.split(".")[: len(package.split(".")) - node.level + 1]
                target = ".".join(base + ([node.module] if node.module else []))
            else:
                target = node.module or ""
            yield target, node.lineno
            for alias in node.names:  # "from . import x" names modules too
                yield f"{target}.{alias.name}", node.lineno


def folder_of(module):
    parts = module.split(".")
    if parts[0] != "tessary_app" or len(parts) < 2:
        return None
    candidate = PACKAGE / parts[1]
    return parts[1] if candidate.is_dir() else ""


def edges():
    found = []
    for path, module, package in modules():
        source = folder_of(module)
        for target, line in imports_of(path, package):
            found.append((source, folder_of(target), target, f"{path.relative_to(PACKAGE)}:{line}"))
    return found


def test_the_top_folder_keeps_only_a_few_shared_modules():
    top = [p.name for p in PACKAGE.glob("*.py") if p.name != "__init__.py"]
    assert len(top) <= 10, top


def test_nothing_below_the_window_imports_it():
    upward = [where for source, target, _, where in edges()
              if target == TOP and source != TOP]
    assert not upward


def test_feature_folders_import_each_other_without_a_ring():
    graph = {}
    for source, target, _, where in edges():
        if source and target and source != target:
            graph.setdefault(source, {}).setdefault(target, where)
    rings = []

    def visit(node, trail):
        for nxt, where in graph.get(node, {}).items():
            if nxt in trail:
                ring = trail[trail.index(nxt):] + [nxt]
                rings.append(" -> ".join(ring) + f" (at {where})")
            elif len(trail) < len(graph) + 1:
                visit(nxt, trail + [nxt])

    for start in graph:
        visit(start, [start])
    assert not rings, sorted(set(rings))[:10]


def test_modules_inside_a_folder_import_each_other_without_a_ring():
    graph = {}
    for path, module, package in modules():
        for target, _ in imports_of(path, package):
            # A module's own packages are run before it: importing one
            # ("from . import x") is no ring; the edge to x is the one read.
            if target.startswith("tessary_app.") and not module.startswith(target + ".") \
                    and target != module:
                graph.setdefault(module, set()).add(target)
    known = set(graph) | {m for _, m, _ in modules()}
    rings = set()

    def visit(node, trail):
        for nxt in graph.get(node, ()):
            if nxt not in known:
                continue
            if nxt in trail:
                rings.add(" -> ".join(trail[trail.index(nxt):] + [nxt]))
            else:
                visit(nxt, trail + [nxt])

    for start in graph:
        visit(start, [start])
    assert not rings, sorted(rings)[:10]


def test_pure_folders_stay_pure():
    wrong = []
    for source, _, target, where in edges():
        if source in NO_QT and target.split(".")[0] in ("PyQt5", "sip"):
            wrong.append(where)
        if source in NO_SQL and target.split(".")[0] == "sqlite3":
            wrong.append(where)
    assert not wrong


def test_no_part_is_given_the_window():
    """A part gets the narrow things it uses; only the window module builds it."""
    holders = []
    for path, module, _ in modules():
        if folder_of(module) == TOP:
            continue
        tree = ast.parse(path.read_text(encoding="utf-8"))
        for node in ast.walk(tree):
            if isinstance(node, ast.FunctionDef) and node.name == "__init__":
                names = [a.arg for a in node.args.args + node.args.kwonlyargs]
                if {"window", "main_window"} & set(names):
                    holders.append(f"{path.relative_to(PACKAGE)}:{node.lineno}")
            if isinstance(node, ast.Attribute) and node.attr == "window" and \
                    isinstance(node.value, ast.Name) and node.value.id == "self" and \
                    isinstance(getattr(node, "ctx", None), ast.Store):
                holders.append(f"{path.relative_to(PACKAGE)}:{node.lineno}")
    assert not holders
