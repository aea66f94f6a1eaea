# SPDX-License-Identifier: GPL-3.0-or-later
"""guide_notebook.py DATABASE ATTACHMENT_FOLDER

Makes DATABASE (which must not exist) a student's notebook for the user
guide's pictures: course notes with tables, code in Python and the shell,
#tags, templates and a few days of a journal.  The notes are written as
Markdown files and imported with Tessary's own import, so they are stored
exactly as a user's imported notes are.  ATTACHMENT_FOLDER gets a small
file of measurements to attach from the window.

Run with Debian's /usr/bin/python3 (PyQt5)."""

import datetime
import os
import sys
import tempfile

from PyQt5 import QtWidgets

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "component"))

from tessary_app.exchange.importing import import_files  # noqa: E402
from tessary_app.store import NoteStore  # noqa: E402
from tessary_app.store.notes import create_database  # noqa: E402

TODAY = datetime.date.today()


def day(before):
    return (TODAY - datetime.timedelta(days=before)).isoformat()


# (title, depth in the tree, Markdown text)
NOTEBOOK = [
    ("Optics (PHYS 201)", 0, """\
Tuesdays and Thursdays, 10:00 in room B12. Problem sets are due on Fridays.

#physics
"""),
    ("Lecture 7: Thin lenses", 1, """\
## The thin lens equation

1/f = 1/d_o + 1/d_i, with both distances measured from the lens.
A real image has a positive d_i; a virtual one, a negative d_i.

| Lens | Focal length | Object distance | Image |
|---|---|---|---|
| Converging | +10 cm | 30 cm | real, inverted, smaller |
| Converging | +10 cm | 15 cm | real, inverted, larger |
| Converging | +10 cm | 5 cm | virtual, upright, larger |

The magnification is m = -d_i / d_o: negative means the image is inverted.

#physics #optics
"""),
    ("Lab 3: Refraction", 1, """\
## Snell's law with a glass block

We shone the laser into the block at six angles and marked where the beam
left it. The index of refraction is n = sin(i) / sin(r).

- Glass block, protractor, laser pointer, a sheet of white paper
- Take each angle twice and keep the mean
- The mean index came out at 1.49 (the book gives 1.50 for crown glass)

Measurements, for the report:

#physics #optics #lab
"""),
    ("Lecture 8: Interference", 1, """\
## Young's double slit

Bright fringes where the path difference is a whole number of
wavelengths: d sin(θ) = m λ. The fringes are evenly spaced for small angles.

#physics #optics
"""),
    ("Programming (CS 105)", 0, """\
Mondays 14:00 in the computer lab. Assignments go in through the course's
Git server.

#programming
"""),
    ("Reading a CSV file", 1, """\
## Averages of the lab measurements

The standard library reads a CSV file row by row, each row a dictionary keyed by the
header line.

```python
import csv
from statistics import mean


def mean_index(path):
    \"\"\"The mean index of refraction of the rows in the file.\"\"\"
    with open(path, newline="") as rows:
        values = [float(row["index"]) for row in csv.DictReader(rows)]
    return round(mean(values), 2)


print(mean_index("refraction.csv"))  # 1.49
```

Ask in the lab whether we may use pandas for the next assignment.

#programming #python
"""),
    ("Git commands", 1, """\
## Handing in an assignment

```bash
git switch -c assignment-3
git add report.md analysis.py
git commit -m "Assignment 3: mean index of refraction"
git push origin assignment-3
```

#programming #git
"""),
    ("Exam timetable", 0, """\
| Course | Date | Time | Room |
|---|---|---|---|
| Optics (PHYS 201) | 18 January | 09:00 | Main hall |
| Programming (CS 105) | 21 January | 14:00 | Computer lab |
| Calculus II (MATH 102) | 25 January | 09:00 | B12 |

- [ ] Ask about the formula sheet for optics
- [x] Book a seat in the library for the revision week

#exams
"""),
    ("Templates", 0, """\
The notes inside this one are templates for Notes ▸ New from Template….
"""),
    ("Daily", 1, """\
## Classes

## To do

- [ ] Read over today's lecture notes

#journal
"""),
    ("Lab report: {{title}}", 1, """\
Written on {{date}}.

## Aim

## Method

## Results

## Conclusion

#lab
"""),
    ("Journal", 0, """\
One note a day: Go ▸ Today's Note makes it from the template Daily.
"""),
    (day(2), 1, """\
## Classes

Optics: thin lenses and the magnification.

## To do

- [x] Finish problem set 4
- [ ] Read chapter 35 before Thursday

#journal
"""),
    (day(1), 1, """\
## Classes

Optics lab: refraction through a glass block. Programming: reading CSV files.

## To do

- [x] Copy the measurements into a spreadsheet
- [ ] Start the lab report

#journal
"""),
]

MEASUREMENTS = """\
angle of incidence,angle of refraction,index
10,6.7,1.49
20,13.3,1.49
30,19.6,1.49
40,25.6,1.48
50,30.9,1.49
60,35.5,1.49
"""


def markdown_name(number):
    return f"{number:02}.md"


def main(arguments):
    if len(arguments) != 2:
        sys.exit("usage: guide_notebook.py DATABASE ATTACHMENT_FOLDER")
    database, folder = arguments
    application = QtWidgets.QApplication(["guide_notebook"])  # the import lays out text
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "refraction.csv"), "w", encoding="utf-8") as out:
        out.write(MEASUREMENTS)
    with tempfile.TemporaryDirectory() as pages:
        index = ["# Notes", "", "<!-- generator: Tessary -->", ""]
        paths = []
        for number, (title, depth, text) in enumerate(NOTEBOOK):
            # The title is the first heading of a page that is not an index.
            path = os.path.join(pages, markdown_name(number))
            with open(path, "w", encoding="utf-8") as out:
                out.write(text)
            index.append(f"{'  ' * depth}- [{title}](<{markdown_name(number)}>)")
            paths.append(path)
        index_path = os.path.join(pages, "index.md")
        with open(index_path, "w", encoding="utf-8") as out:
            out.write("\n".join(index) + "\n")
        create_database(database)
        store, _, _ = NoteStore.open(database)
        try:
            made, problems = import_files(store, [index_path] + paths)
            if problems or len(made) != len(NOTEBOOK):
                sys.exit("The notebook was not made whole:\n" + "\n".join(problems))
            for key, (title, _, _) in zip(made, NOTEBOOK):
                store.rename_note(key, title)
        finally:
            store.close()
    del application
    print(f"{len(NOTEBOOK)} notes in {database}")


if __name__ == "__main__":
    main(sys.argv[1:])
