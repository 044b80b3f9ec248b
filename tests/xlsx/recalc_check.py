#!/usr/bin/python3
"""Manual check, not run by CI: the workbooks the XLSX export writes, recalculated by two other
spreadsheet programs, against the values the native sheets store.

The native sheets come from the shared real files through options 3, 4 and 5 of the menu (and 6
for the version-1 sheets in tests/data/oldsheet, when the menu has it), and from the driver's
sample of formulas, whose stored values the driver works out from the functions' definitions and
one of which is planted wrong. LibreOffice recalculates on load only with OOXMLRecalcMode 0, set
here in a private profile; Gnumeric with ssconvert --recalc. The planted value must come back
right from both, or the run proves nothing and says so.

Usage: tests/xlsx/recalc_check.py [build folder] [shared testdata folder]
"""
import datetime
import glob
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile
import xml.etree.ElementTree as ET

try:
    import openpyxl
except ImportError:
    openpyxl = None

T = '{urn:oasis:names:tc:opendocument:xmlns:table:1.0}'
O = '{urn:oasis:names:tc:opendocument:xmlns:office:1.0}'
X = '{urn:oasis:names:tc:opendocument:xmlns:text:1.0}'
EPOCH = datetime.date(1899, 12, 30)
PROFILE = """<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry" xmlns:xs="http://www.w3.org/2001/XMLSchema"
 xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<item oor:path="/org.openoffice.Office.Calc/Formula/Load"><prop oor:name="OOXMLRecalcMode" oor:op="fuse"><value>0</value></prop></item>
</oor:items>
"""


def ods_cells(root):
    table = next(root.iter(T + 'table'))
    cells, r = {}, 0
    for row in table.iter(T + 'table-row'):
        c = 0
        for cell in row:
            if cell.tag not in (T + 'table-cell', T + 'covered-table-cell'):
                continue
            n = int(cell.get(T + 'number-columns-repeated', '1'))
            kind = cell.get(O + 'value-type')
            text = '\n'.join(''.join(p.itertext()) for p in cell.iter(X + 'p'))
            v = None
            if text.startswith('#') or text.startswith('Err:'):
                v = ('error', text)
            elif kind in ('float', 'percentage', 'currency'):
                v = float(cell.get(O + 'value'))
            elif kind == 'date':
                d = datetime.date.fromisoformat(cell.get(O + 'date-value')[:10])
                v = float((d - EPOCH).days)
            elif kind == 'boolean':
                v = cell.get(O + 'boolean-value') == 'true'
            elif kind:
                v = text
            if v is not None:
                for k in range(min(n, 256)):
                    cells[(r + 1, c + 1 + k)] = v
            c += n
        r += min(int(row.get(T + 'number-rows-repeated', '1')), 2048)
    return cells


def expected_of(path):
    formulas = openpyxl.load_workbook(path).active
    values = openpyxl.load_workbook(path, data_only=True).active
    out = {}
    for row in formulas.iter_rows():
        for cell in row:
            # A formula kept as its value (an error value is written as a formula) has a comment.
            kept = cell.comment is not None and cell.comment.text.startswith('Fórmula')
            if isinstance(cell.value, str) and cell.value.startswith('=') and not kept:
                v = values.cell(cell.row, cell.column).value
                if isinstance(v, datetime.datetime):
                    v = float((v.date() - EPOCH).days)
                out[(cell.row, cell.column)] = (cell.value, v, cell.number_format)
    return out


def agree(stored, got, number_format):
    if isinstance(stored, str) and stored.startswith('#'):
        if not isinstance(got, tuple):
            return False
        return (stored == '#N/A') == (got[1] == '#N/A')
    if isinstance(got, tuple):
        return False
    if 'VERDADEIRO' in number_format:
        return isinstance(got, bool) and got == bool(stored) or got == stored
    if isinstance(stored, str) or isinstance(got, str):
        return stored == got
    a, b = float(stored), float(got)
    return a == b or abs(a - b) <= 1e-12 * max(abs(a), abs(b)) or abs(a - b) < 1e-9


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else 'build')
    shared = sys.argv[2] if len(sys.argv) > 2 else os.path.join(os.path.dirname(__file__), '../../../shared/testdata')
    if not shared or not os.path.isfile(os.path.join(shared, 'SOURCES.md')):
        print('the real spreadsheet files are not here (set SLVCONV_SHARED_DATA): nothing checked')
        return 77
    shared = os.path.abspath(shared)
    menu = os.path.join(build, 'app/console/slvconv')
    driver = os.path.join(build, 'tests/xlsx/xlsx_driver')
    if not shutil.which('soffice') or not shutil.which('ssconvert') or openpyxl is None:
        print('soffice, ssconvert or openpyxl missing: nothing checked')
        return 77
    work = tempfile.mkdtemp()
    try:
        sheets = []
        for option, folder, ext in (('3', 'csv', '.csv'), ('4', 'dif', '.dif'), ('5', 'wks', '.wks')):
            for src in sorted(glob.glob(os.path.join(shared, folder, '*' + ext))):
                base = folder + '-' + os.path.basename(src)[:-len(ext)]
                shutil.copy(src, os.path.join(work, base + ext))
                script = f'{option}{base}{ext} {base}.SLV\n0\n'
                subprocess.run([menu], input=script.encode(), cwd=work, capture_output=True)
                if os.path.exists(os.path.join(work, base + '.SLV')):
                    sheets.append(base)
        old = os.path.join(os.path.dirname(__file__), '../data/oldsheet/seeds')
        for src in sorted(glob.glob(os.path.join(old, '*.SLV')) + glob.glob(os.path.join(old, '*.slv'))):
            base = 'v1-' + os.path.basename(src)[:-4]
            shutil.copy(src, os.path.join(work, base + '.V1'))
            subprocess.run([menu], input=f'6{base}.V1 {base}.SLV\n0\n'.encode(), cwd=work, capture_output=True)
            if os.path.exists(os.path.join(work, base + '.SLV')):
                sheets.append(base)
        subprocess.run([driver, 'sample', os.path.join(work, 'sample.SLV'), os.path.join(work, 'sample.exp')],
                       check=True)
        sheets.append('sample')
        planted = {}
        for line in open(os.path.join(work, 'sample.exp')):
            cell, what, value = line.rstrip('\n').split('\t')
            col = ord(cell[0]) - 64
            planted[('sample', (int(cell[1:]), col))] = float(value)
        books = []
        for base in sheets:
            r = subprocess.run([driver, 'convert', base + '.SLV', base + '.xlsx'], cwd=work, capture_output=True,
                               text=True)
            if r.returncode == 0:
                books.append(base)
            else:
                print(f'{base}: not converted: {r.stderr.strip()}')
        os.makedirs(os.path.join(work, 'profile/user'))
        with open(os.path.join(work, 'profile/user/registrymodifications.xcu'), 'w') as f:
            f.write(PROFILE)
        subprocess.run(['soffice', '-env:UserInstallation=file://' + os.path.join(work, 'profile'), '--headless',
                        '--convert-to', 'fods', '--outdir', 'lo'] + [b + '.xlsx' for b in books],
                       cwd=work, capture_output=True)
        total = agreeing = 0
        proven = {'libreoffice': False, 'gnumeric': False}
        for base in books:
            book = os.path.join(work, base + '.xlsx')
            expected = expected_of(book)
            subprocess.run(['ssconvert', '--recalc', base + '.xlsx', base + '.gn.ods'], cwd=work, capture_output=True)
            results = {}
            lo = os.path.join(work, 'lo', base + '.fods')
            results['libreoffice'] = ods_cells(ET.parse(lo).getroot()) if os.path.exists(lo) else None
            gn = os.path.join(work, base + '.gn.ods')
            if os.path.exists(gn):
                with zipfile.ZipFile(gn) as z:
                    results['gnumeric'] = ods_cells(ET.fromstring(z.read('content.xml')))
            else:
                results['gnumeric'] = None
            for who, cells in results.items():
                if cells is None:
                    print(f'{base:32s} {who:11s} no output')
                    continue
                differ, volatile = [], 0
                for key, (text, stored, number_format) in sorted(expected.items()):
                    if 'RAND()' in text or 'TODAY()' in text:
                        volatile += 1
                        continue
                    got = cells.get(key)
                    if (base, key) in planted:
                        right = planted[(base, key)]
                        ok = got == right
                        proven[who] = proven[who] or ok
                        print(f'{base:32s} {who:11s} planted {stored} recalculated {got}: '
                              f'{"recalculation proven" if ok else "NOT RECALCULATED"}')
                        continue
                    total += 1
                    if agree(stored, got, number_format):
                        agreeing += 1
                    else:
                        differ.append((openpyxl.utils.get_column_letter(key[1]) + str(key[0]), text, stored, got))
                print(f'{base:32s} {who:11s} formulas {len(expected):4d} differ {len(differ)}'
                      + (f' volatile {volatile}' if volatile else ''))
                for d in differ:
                    print('     ', d)
        print(f'formula cells checked {total}, agreeing {agreeing} ({100.0 * agreeing / max(total, 1):.2f}%)')
        print('recalculation proven:', proven)
        return 0 if all(proven.values()) else 1
    finally:
        shutil.rmtree(work)


if __name__ == '__main__':
    sys.exit(main())
