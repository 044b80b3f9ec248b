#!/usr/bin/python3
"""What a workbook holds, as one JSON document for the export's tests: per cell its formula or
value, the cached value, number format, alignment, lock and comment; the column widths, frozen
panes, protection and page texts of the first worksheet. Exit 3 when openpyxl is missing."""
import datetime
import json
import sys

try:
    import openpyxl
except ImportError:
    sys.exit(3)


def plain(v):
    if isinstance(v, datetime.datetime):
        return (v - datetime.datetime(1899, 12, 30)).days
    return v


def main():
    path = sys.argv[1]
    book = openpyxl.load_workbook(path)
    cached = openpyxl.load_workbook(path, data_only=True).active
    ws = book.active
    cells = {}
    for row in ws.iter_rows():
        for c in row:
            if c.value is None and c.comment is None:
                continue
            cells[c.coordinate] = {
                'value': plain(c.value),
                'cached': plain(cached[c.coordinate].value),
                'type': c.data_type,
                'format': c.number_format,
                'align': c.alignment.horizontal,
                'locked': c.protection.locked,
                'comment': c.comment.text if c.comment else None,
            }
    widths = {k: [d.min, d.max, d.width] for k, d in ws.column_dimensions.items() if d.width}
    print(json.dumps({
        'title': ws.title,
        'cells': cells,
        'widths': widths,
        'panes': ws.freeze_panes,
        'protected': bool(ws.protection.sheet),
        'header': ws.oddHeader.center.text,
        'footer': ws.oddFooter.center.text,
    }))


if __name__ == '__main__':
    main()
