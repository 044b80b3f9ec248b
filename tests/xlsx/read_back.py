#!/usr/bin/python3
"""What a workbook holds, as one JSON document for the export's tests: per cell its formula or
value, the cached value, number format, alignment, lock and comment; the column widths, frozen
panes, protection and page texts of the first worksheet; and its charts as openpyxl reads them
back from the chart parts (kind, grouping, anchor, titles, series). Exit 3 when openpyxl is
missing."""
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


def rich_text(title):
    """The text of a chart or axis title."""
    if title is None or title.tx is None or title.tx.rich is None:
        return None
    lines = []
    for p in title.tx.rich.p:
        lines.append(''.join(r.t for r in (p.r or [])))
    return '\n'.join(lines)


def charts_of(ws):
    out = []
    for chart in ws._charts:
        anchor = chart.anchor._from
        series = []
        for s in chart.series:
            name = None
            if s.tx is not None:
                name = s.tx.v if s.tx.v is not None else (s.tx.strRef.f if s.tx.strRef is not None else None)
            values = s.val.numRef.f if s.val is not None else (s.yVal.numRef.f if s.yVal is not None else None)
            cats = None
            if s.cat is not None:
                cats = (s.cat.numRef or s.cat.strRef).f
            elif s.xVal is not None:
                cats = (s.xVal.numRef or s.xVal.strRef).f
            series.append({'name': name, 'values': values, 'categories': cats})
        axes = {}
        for which in ('x_axis', 'y_axis'):
            axis = getattr(chart, which, None)
            if axis is not None:
                axes[which] = rich_text(axis.title)
        out.append({
            'kind': chart.tagname,
            'grouping': getattr(chart, 'grouping', None),
            'scatter': getattr(chart, 'scatterStyle', None),
            'at': [anchor.row, anchor.col],
            'title': rich_text(chart.title),
            'legend': chart.legend is not None,
            'legend_left_out': [e.idx for e in chart.legend.legendEntry if e.delete] if chart.legend else [],
            'axes': axes,
            'series': series,
        })
    return out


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
        'charts': charts_of(ws),
    }))


if __name__ == '__main__':
    main()
