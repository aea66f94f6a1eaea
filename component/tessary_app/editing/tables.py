# SPDX-License-Identifier: GPL-3.0-or-later
"""Tables: Qt's own (QTextTable), stored as the <table> that toHtml writes,
so that other readers and the font tool see an ordinary HTML table.

Inserting one, adding and removing rows and columns, moving from cell to
cell (Tab adds a row at the end), the widths of the columns in percent of
the table, and text of a spreadsheet (tab-separated rows) as a table.
Each command is one undo step.
"""

from PyQt5 import QtGui

LIMIT = 200  # rows or columns a table is made with, at most
BORDER = 1
PADDING = 4
MIN_PERCENT = 2


def table_format(columns):
    fmt = QtGui.QTextTableFormat()
    fmt.setBorder(BORDER)
    fmt.setBorderStyle(QtGui.QTextFrameFormat.BorderStyle_Solid)
    fmt.setBorderBrush(QtGui.QBrush(QtGui.QColor("#a0a0a0")))
    fmt.setCellPadding(PADDING)
    fmt.setCellSpacing(0)
    fmt.setTopMargin(6)
    fmt.setBottomMargin(6)
    fmt.setLeftMargin(0)
    fmt.setRightMargin(0)
    fmt.setBorderCollapse(True)
    fmt.setWidth(QtGui.QTextLength(QtGui.QTextLength.PercentageLength, 100))
    fmt.setColumnWidthConstraints(even_widths(columns))
    return fmt


def even_widths(columns):
    return [QtGui.QTextLength(QtGui.QTextLength.PercentageLength, 100 / columns)] * columns


def insert_table(cursor, rows, columns):
    """A table of `rows` x `columns` empty cells at the cursor, the cursor
    in its first cell.  Returns the table."""
    if not (1 <= rows <= LIMIT and 1 <= columns <= LIMIT):
        raise ValueError(f"A table has 1 to {LIMIT} rows and columns.")
    cursor.beginEditBlock()
    cursor.removeSelectedText()
    # Qt puts the table between the text before the cursor and the rest.
    table = cursor.insertTable(rows, columns, table_format(columns))
    cursor.endEditBlock()
    cursor.setPosition(table.cellAt(0, 0).firstCursorPosition().position())
    return table


def table_at(cursor):
    """(table, cell) at the cursor, or None outside any table."""
    table = cursor.currentTable()
    if table is None:
        return None
    cell = table.cellAt(cursor)
    return (table, cell) if cell.isValid() else None


def move_to_cell(cursor, step):
    """Moves the cursor `step` (1 or -1) cells on, selecting nothing; Tab
    in the last cell adds a row first.  False outside a table (or before
    the first cell)."""
    found = table_at(cursor)
    if found is None:
        return False
    table, cell = found
    columns = table.columns()
    index = cell.row() * columns + cell.column() + (cell.columnSpan() if step > 0 else -1)
    if step > 0 and index >= table.rows() * columns:
        cursor.beginEditBlock()
        table.appendRows(1)
        cursor.endEditBlock()
    if index < 0:
        return True
    target = table.cellAt(index // columns, index % columns)
    cursor.setPosition(target.firstCursorPosition().position())
    cursor.setPosition(target.lastCursorPosition().position(), QtGui.QTextCursor.KeepAnchor)
    if not cursor.hasSelection():
        cursor.setPosition(target.firstCursorPosition().position())
    return True


def table_command(change):
    """A command on the table at the cursor, in one undo step:
    change(cursor, table, cell, *arguments).  The command returns False
    outside a table."""
    def command(cursor, *arguments):
        found = table_at(cursor)
        if found is None:
            return False
        cursor.beginEditBlock()
        try:
            change(cursor, *found, *arguments)
        finally:
            cursor.endEditBlock()
        return True
    command.__name__, command.__doc__ = change.__name__, change.__doc__
    return command


@table_command
def insert_row(_cursor, table, cell, below):
    table.insertRows(cell.row() + (cell.rowSpan() if below else 0), 1)


@table_command
def insert_column(_cursor, table, cell, right):
    table.insertColumns(cell.column() + (cell.columnSpan() if right else 0), 1)
    # Qt gives the new column its neighbour's width: all scaled to the table.
    if table.format().columnWidthConstraints():
        set_percents(table, column_percents(table))


@table_command
def remove_row(cursor, table, cell):
    """Removes the cursor's row; the last row takes the table with it."""
    if table.rows() == 1:
        _remove(cursor, table)
    else:
        table.removeRows(cell.row(), 1)


@table_command
def remove_column(cursor, table, cell):
    """Removes the cursor's column; the last column takes the table."""
    if table.columns() == 1:
        _remove(cursor, table)
        return
    widths = column_percents(table)
    del widths[cell.column()]
    table.removeColumns(cell.column(), 1)
    set_percents(table, widths)


@table_command
def remove_table(cursor, table, _cell):
    _remove(cursor, table)


def _remove(cursor, table):
    before = table.firstCursorPosition().position() - 1
    table.removeRows(0, table.rows())
    cursor.setPosition(min(before, cursor.document().characterCount() - 1))


def column_percents(table):
    """The width of each column in percent of the table (columns without
    a width in percent share what the others leave)."""
    constraints = list(table.format().columnWidthConstraints())
    constraints += [QtGui.QTextLength()] * (table.columns() - len(constraints))
    known = [c.rawValue() if c.type() == QtGui.QTextLength.PercentageLength else None
             for c in constraints[:table.columns()]]
    left = max(0.0, 100 - sum(k for k in known if k is not None))
    unknown = known.count(None)
    return [k if k is not None else left / unknown for k in known]


def set_percents(table, percents):
    total = sum(percents) or 1
    fmt = table.format()
    fmt.setColumnWidthConstraints(
        [QtGui.QTextLength(QtGui.QTextLength.PercentageLength, round(p * 100 / total, 2))
         for p in percents])
    table.setFormat(fmt)


@table_command
def set_column_width(_cursor, table, cell, percent):
    """The width of the cursor's column in percent of the table; the other
    columns share the rest as they did."""
    widths = column_percents(table)
    if len(widths) == 1:
        return
    column = cell.column()
    percent = max(MIN_PERCENT, min(100 - MIN_PERCENT * (len(widths) - 1), float(percent)))
    others = sum(w for i, w in enumerate(widths) if i != column) or 1
    set_percents(table, [percent if i == column else w * (100 - percent) / others
                         for i, w in enumerate(widths)])


def rows_of_text(text):
    """The cells of tab-separated text (a spreadsheet's rows): a list of
    rows, or None when it is not several rows and columns."""
    lines = text.replace("\r\n", "\n").replace("\r", "\n").split("\n")
    while lines and not lines[-1]:
        lines.pop()
    if len(lines) < 2 or not all("\t" in line for line in lines):
        return None
    rows = [line.split("\t") for line in lines]
    if len(rows) > LIMIT * 50 or max(len(row) for row in rows) > LIMIT:
        return None
    return rows


def insert_cells(cursor, rows):
    """A table holding `rows` (lists of the cells' texts) at the cursor;
    one undo step.  Returns the table."""
    columns = max(len(row) for row in rows)
    cursor.beginEditBlock()
    cursor.removeSelectedText()
    table = cursor.insertTable(len(rows), columns, table_format(columns))
    for number, row in enumerate(rows):
        for column, text in enumerate(row):
            if text:
                table.cellAt(number, column).firstCursorPosition().insertText(text)
    cursor.setPosition(table.lastCursorPosition().position() + 1)
    cursor.endEditBlock()
    return table
