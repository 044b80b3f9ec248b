#!/usr/bin/env python3
"""Manual check, not run by CI: every release-1 worksheet of the shared test files through
option 5 and back out as delimited text with option 1, against what two other spreadsheet
programs read from the same worksheet (their command-line converters: ssconvert to CSV,
soffice to flat ODS, whose cells carry their full values). Prints, per file and program, the
cells that agree and every one that differs.

Usage: tests/lotus/interop_check.py [path/to/slvconv] [folder of .wks files]
"""
import csv
import glob
import os
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

T = '{urn:oasis:names:tc:opendocument:xmlns:table:1.0}'
O = '{urn:oasis:names:tc:opendocument:xmlns:office:1.0}'
X = '{urn:oasis:names:tc:opendocument:xmlns:text:1.0}'


def value(text):
    try:
        return float(text)
    except ValueError:
        return text


def ours(path):
    cells = {}
    with open(path, newline='', encoding='cp860') as f:
        for r, row in enumerate(csv.reader(f)):
            for c, x in enumerate(row):
                if x not in ('', '\x1a'):  # the export ends its text with 1A
                    cells[(r + 1, c + 1)] = value(x)
    return cells


def gnumeric(path, reference):
    # Its export starts at the first row and column in use.
    r0 = min((k[0] for k in reference), default=1)
    c0 = min((k[1] for k in reference), default=1)
    cells = {}
    with open(path, newline='', encoding='utf-8') as f:
        for r, row in enumerate(csv.reader(f)):
            for c, x in enumerate(row):
                if x != '':
                    cells[(r + r0, c + c0)] = value(x)
    return cells


def flat_ods(path):
    root = ET.parse(path).getroot()
    table = next(root.iter(T + 'table'))
    cells, r = {}, 0
    for row in table.iter(T + 'table-row'):
        c = 0
        for cell in row:
            if cell.tag not in (T + 'table-cell', T + 'covered-table-cell'):
                continue
            n = int(cell.get(T + 'number-columns-repeated', '1'))
            kind = cell.get(O + 'value-type')
            if kind in ('float', 'percentage', 'currency'):
                v = float(cell.get(O + 'value'))
            elif kind == 'date':
                v = 'date ' + cell.get(O + 'date-value')
            elif kind:
                v = '\n'.join(''.join(p.itertext()) for p in cell.iter(X + 'p'))
            if kind:
                for k in range(min(n, 256)):
                    cells[(r + 1, c + 1 + k)] = v
            c += n
        r += min(int(row.get(T + 'number-rows-repeated', '1')), 2048)
    return cells


def same(a, b):
    if isinstance(a, float) and isinstance(b, float):
        return a == b or abs(a - b) <= 1e-15 * max(abs(a), abs(b))
    return a == b


def main():
    program = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else 'build/app/console/slvconv')
    folder = sys.argv[2] if len(sys.argv) > 2 else os.path.join(os.path.dirname(__file__), '../../../shared/testdata/wks')
    work = tempfile.mkdtemp()
    try:
        names = []
        for wks in sorted(glob.glob(os.path.join(folder, '*.wks'))):
            base = os.path.basename(wks)[:-4]
            shutil.copy(wks, os.path.join(work, base + '.wks'))
            script = f'5{base}.wks {base}.SLV\n1{base}.SLV {base}.CSV\n0\n'
            subprocess.run([program], input=script.encode(), cwd=work, capture_output=True, check=True)
            subprocess.run(['ssconvert', '--export-type=Gnumeric_stf:stf_csv', base + '.wks', base + '.g.csv'],
                           cwd=work, capture_output=True)
            names.append(base)
        subprocess.run(['soffice', '--headless', '--convert-to', 'fods', '--outdir', 'lo'] +
                       [n + '.wks' for n in names], cwd=work, capture_output=True)
        for base in names:
            path = os.path.join(work, base + '.CSV')
            if not os.path.exists(path):
                print(f'{base}: no delimited text (cells out of order?)')
                continue
            a = ours(path)
            for who, cells in (('libreoffice', flat_ods(os.path.join(work, 'lo', base + '.fods'))),
                               ('gnumeric', gnumeric(os.path.join(work, base + '.g.csv'), a))):
                keys = sorted(set(a) | set(cells))
                differ = [(k, a.get(k), cells.get(k)) for k in keys if not same(a.get(k), cells.get(k))]
                print(f'{base:28s} {who:11s} cells {len(a):4d} agree {len(keys) - len(differ):4d} differ {len(differ)}')
                for d in differ:
                    print('     ', d)
    finally:
        shutil.rmtree(work)


if __name__ == '__main__':
    main()
