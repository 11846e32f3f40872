#!/usr/bin/python3
"""Prints what a spreadsheet program sees in a workbook, as JSON, for the C++ tests."""
import json
import sys

import openpyxl
from openpyxl.utils import get_column_letter

wb = openpyxl.load_workbook(sys.argv[1])
ws = wb.worksheets[0]


def rgb(color):
    return color.rgb[-6:] if color is not None and isinstance(color.rgb, str) else None


def style(cell):
    b = cell.border
    return {
        "bold": bool(cell.font.b),
        "font": rgb(cell.font.color),
        "fill": cell.fill.fill_type,
        "fill_color": rgb(cell.fill.fgColor),
        "horizontal": cell.alignment.horizontal,
        "vertical": cell.alignment.vertical,
        "borders": [getattr(b, side).style for side in ("left", "right", "top", "bottom")],
        "border_colors": [rgb(getattr(b, side).color) for side in ("left", "right", "top", "bottom")],
    }


rows = []
for row in ws.iter_rows():
    rows.append([{"value": c.value, "type": c.data_type, "format": c.number_format} for c in row])

print(json.dumps({
    "sheets": wb.sheetnames,
    "rows": rows,
    "header_styles": [style(c) for c in ws[1]] if ws.max_row >= 1 else [],
    "data_styled": any(c.has_style for r in ws.iter_rows(min_row=2) for c in r),
    "widths": [ws.column_dimensions[get_column_letter(i + 1)].width for i in range(ws.max_column)],
}, ensure_ascii=False))
