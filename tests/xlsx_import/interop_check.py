#!/usr/bin/python3
"""Workbooks of four other writers read back by `slvconv convert`, judged by today's programs.

The workbooks: a generated sheet with a formula of every function the import's inverse table
maps (its rows read from the source, so that a row without a formula here fails the check),
written by openpyxl (no cached values), by xlsxwriter (cached values of 0) and resaved by
LibreOffice and by Gnumeric, which compute them; and the real files of the shared test data
(delimited text, DIF, worksheets) converted to XLSX by LibreOffice and Gnumeric, the delimited
texts also written cell by cell by openpyxl and xlsxwriter.

For each workbook: the conversion succeeds; every cell of the first worksheet holds the value
openpyxl reads (data_only, the cached values); every formula whose functions the table maps
is compiled (the dump shows a formula that is not a constant); and the native sheet, converted
to XLSX again and recalculated by LibreOffice and by Gnumeric, gives the values the native
sheet stores. Exit 77 (skipped) when a program or module is missing, 1 on any disagreement.

Usage: tests/xlsx_import/interop_check.py BUILD_FOLDER [SHARED_TESTDATA_FOLDER]
"""
import csv
import datetime
import glob
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import warnings
import xml.etree.ElementTree as ET
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'xlsx'))
from recalc_check import ods_cells, PROFILE  # noqa: E402  the readers of the recalculated sheets

try:
    import openpyxl
    import xlsxwriter
except ImportError:
    openpyxl = xlsxwriter = None

EPOCH = datetime.datetime(1899, 12, 30)
NUMBER = re.compile(r'[-+]?(\d+\.?\d*|\.\d+)(E[-+]?\d+)?')

# Data the formulas read: A1:A4 numbers, B1:B4 cash flows, C1:C4 keys, D1:D4 results, A6 a rate.
DATA = {'A1': 4, 'A2': -7.5, 'A3': 2, 'A4': 10, 'B1': -1000, 'B2': 300, 'B3': 400, 'B4': 500,
        'C1': 1, 'C2': 2, 'C3': 3, 'C4': 4, 'D1': 10, 'D2': 20, 'D3': 30, 'D4': 40, 'A5': 'rótulo',
        'A6': 0.05, 'A7': 32867}
# One formula or more for each function of the inverse table that has a native form.
FORMULAS = {
    'ABS': ['ABS(A2)'], 'ACOS': ['ACOS(0.5)'], 'ASIN': ['ASIN(0.5)'], 'ATAN': ['ATAN(1)'],
    'AVERAGE': ['AVERAGE(A1:A4)'], 'AVERAGEA': ['AVERAGEA(A1:A4,5)'],
    'CHOOSE': ['CHOOSE(2,A1,A2,A3)', 'CHOOSE(C2+1,5,6,7)'], 'COS': ['COS(1)'],
    'COUNTA': ['COUNTA(A1:A5)'], 'DAY': ['DAY(A7)'], 'EXP': ['EXP(1)'], 'FALSE': ['FALSE()'],
    'FV': ['FV(0.01,12,-100)'], 'IF': ['IF(A1>3,1,2)', 'IF(A1<3,1)'], 'IRR': ['IRR(B1:B4)', 'IRR(B1:B4,0.2)'],
    'ISERR': ['ISERR(1/0)'], 'ISNA': ['ISNA(NA())'], 'LN': ['LN(10)'], 'LOG': ['LOG(100)', 'LOG(1000,10)'],
    'LOG10': ['LOG10(1000)'], 'LOOKUP': ['LOOKUP(2.5,C1:C4,D1:D4)'], 'MAX': ['MAX(A1:A4,20)'],
    'MIN': ['MIN(A1:A4)'], 'MINA': ['MINA(A1:A5)'], 'MAXA': ['MAXA(A1:A5)'], 'N': ['N(A5)+N(A1)'], 'MONTH': ['MONTH(A7)'], 'NA': ['NA()'], 'NPV': ['NPV(0.1,A1:A4)'],
    'PI': ['PI()*2'], 'PMT': ['PMT(0.01,12,1000)'], 'PV': ['PV(0.01,12,-100)'], 'RAND': ['RAND()'],
    'ROUND': ['ROUND(A6*100/3,2)', 'ROUND(-2.5,0)'], 'SIN': ['SIN(1)'], 'SQRT': ['SQRT(2)'],
    'SUM': ['SUM(A1:A4)*2', 'SUM(A1,A3:A4,1)'], 'TAN': ['TAN(1)'], 'TODAY': ['TODAY()-TODAY()'],
    'TRUE': ['TRUE()'], 'TRUNC': ['TRUNC(A2)', 'TRUNC(7.9,0)'], 'VAR.P': ['_xlfn.VAR.P(A1:A4)'],
    'VARP': ['VARP(A1:A4)'], 'VARPA': ['VARPA(A1:A4)'], 'YEAR': ['YEAR(A7)', 'YEAR(A7)-1900'],
}
# Operators and the forms built of several functions.
EXTRA = ['A1+A2*A3-A4/2', 'A1^2', '-A1^2', 'A6*100%', 'AND(A1>0,A2<0)', 'OR(A1<0,A2>0)', 'NOT(A1>0)',
         'A1<>A2', 'A1>=4', 'A1-A3*TRUNC(A1/A3)', 'DATE(1985,3,15)+30', '1/0']


def mapped_functions():
    """The workbook's functions that the import's inverse table maps to a native form."""
    text = open(os.path.join(HERE, '..', '..', 'src', 'xlsx_import', 'formula_text.cc'), encoding='utf-8').read()
    return {name for name, form in re.findall(r'\{"([A-Z0-9.]+)", Form::(k\w+)', text) if form != 'kNone'}


def generated_formulas():
    return [f for name in sorted(FORMULAS) for f in FORMULAS[name]] + EXTRA


def run(args, cwd, **kw):
    return subprocess.run(args, cwd=cwd, capture_output=True, text=True, **kw)


def write_generated(work):
    formulas = generated_formulas()
    book = openpyxl.Workbook()
    ws = book.active
    ws.title = 'Funcoes'
    for cell, v in DATA.items():
        ws[cell] = v
    ws['A7'].number_format = 'dd/mm/yyyy'
    for i, f in enumerate(formulas, start=10):
        ws.cell(i, 2, '=' + f)
    book.save(os.path.join(work, 'gen-openpyxl.xlsx'))
    wb = xlsxwriter.Workbook(os.path.join(work, 'gen-xlsxwriter.xlsx'))
    ws = wb.add_worksheet('Funcoes')
    for cell, v in DATA.items():
        ws.write(cell, v)
    for i, f in enumerate(formulas, start=10):
        ws.write_formula(i - 1, 1, '=' + f)
    wb.close()


def write_from_csv(src, work, base):
    """A delimited text of the shared data as openpyxl and xlsxwriter write it, cell by cell."""
    raw = open(src, 'rb').read().decode('utf-8-sig', errors='replace')
    rows = list(csv.reader(raw.splitlines()))[:2048]

    def value(t):
        try:
            return float(t) if NUMBER.fullmatch(t.strip()) else t
        except ValueError:
            return t
    book = openpyxl.Workbook()
    ws = book.active
    wb = xlsxwriter.Workbook(os.path.join(work, base + '-xlsxwriter.xlsx'), {'strings_to_numbers': False})
    wx = wb.add_worksheet()
    for r, row in enumerate(rows):
        for c, t in enumerate(row[:256]):
            if t == '':
                continue
            v = value(t)
            ws.cell(r + 1, c + 1, v)
            if isinstance(v, float):
                wx.write_number(r, c, v)
            else:
                wx.write_string(r, c, v)
    book.save(os.path.join(work, base + '-openpyxl.xlsx'))
    wb.close()


def dump(build, path):
    r = subprocess.run([os.path.join(build, 'app/console/slvconv'), 'dump', '--json', path], capture_output=True,
                       text=True)
    return json.loads(r.stdout)


def date_serial(text):
    d, m, y = (int(x) for x in text.split('/'))
    year = 1900 + y if y >= 30 else 2000 + y
    return float((datetime.datetime(year, m, d) - EPOCH).days)


def native_value(cell):
    """A native cell's value in the terms openpyxl uses."""
    if cell['not_available']:
        return ('error', '#N/A')
    if cell['error']:
        return ('error', 'error')
    kind, v = cell['kind'], cell['value']
    if kind in ('text', 'repeated_text', 'text_value'):
        return v
    if kind == 'logical':
        return v == 'VERD'
    if kind == 'date':
        return date_serial(v)
    try:
        return float(v)
    except (TypeError, ValueError):
        return ('unreadable', v)


def latin1(text):
    return ''.join(ch if ord(ch) < 256 else '?' for ch in text)


def agree(expected, got):
    if isinstance(expected, tuple) or isinstance(got, tuple):
        if not (isinstance(expected, tuple) and isinstance(got, tuple)):
            return False
        return (expected[1] == '#N/A') == (got[1] == '#N/A')
    if isinstance(expected, bool) or isinstance(got, bool):
        return bool(expected) == bool(got) and not isinstance(expected, str) and not isinstance(got, str)
    if isinstance(expected, str) or isinstance(got, str):
        return expected == got
    a, b = float(expected), float(got)
    return a == b or abs(a - b) <= 1e-13 * max(abs(a), abs(b)) or abs(a - b) < 1e-12


def cached_value(v, data_type):
    if isinstance(v, datetime.datetime):
        return (v - EPOCH).total_seconds() / 86400.0
    if isinstance(v, datetime.timedelta):
        return v.total_seconds() / 86400.0
    if isinstance(v, datetime.date):
        return float((datetime.datetime(v.year, v.month, v.day) - EPOCH).days)
    if isinstance(v, datetime.time):
        return (v.hour * 3600 + v.minute * 60 + v.second + v.microsecond / 1e6) / 86400.0
    if data_type == 'e':
        return ('error', v)
    if isinstance(v, str):
        return latin1(v)[:489] if len(v.encode('latin-1', errors='replace')) > 489 else latin1(v)
    return v


def is_mappable(formula, mapped):
    """A formula of the workbook whose every function the table maps and that reads only cells."""
    text = formula[1:]
    if '!' in text or '&' in text or '{' in text or re.search(r'"[^"]{11,}"', text):
        return False
    names = re.findall(r'([A-Za-z_][A-Za-z0-9._]*)\s*\(', text)
    plain = {n.upper().replace('_XLFN.', '').replace('_XLWS.', '') for n in names}
    if not plain <= mapped | {'AND', 'OR', 'NOT', 'DATE'}:
        return False
    # A name (a word that is neither a function nor a cell) has no native form.
    words = re.findall(r'(?<![A-Za-z0-9_."])([A-Za-z_][A-Za-z0-9_.]*)(?![A-Za-z0-9_.]*\s*\()', text)
    for w in words:
        m = re.fullmatch(r'\$?([A-Za-z]{1,3})\$?(\d+)', w)
        if not m:
            return False
        row, column = cell_key(m.group(1).upper() + m.group(2))
        if row > 2048 or column > 256:  # beyond the native sheet
            return False
    return True


def compiled(cell):
    f = cell.get('formula')
    return f is not None and not NUMBER.fullmatch(f)


def check_workbook(build, work, book, mapped, recalc, problems, tally):
    base = os.path.basename(book)[:-5]
    slv = base + '.slv'
    r = run([os.path.join(build, 'app/console/slvconv'), 'convert', '-f', os.path.basename(book), slv], work)
    if r.returncode != 0:
        problems.append(f'{base}: not converted: {r.stderr.strip()}')
        return None
    summary = r.stderr.strip().splitlines()[0] if r.stderr.strip() else ''
    native = {c['cell']: c for c in dump(build, os.path.join(work, slv))['cells']}
    formulas = openpyxl.load_workbook(book).worksheets[0]
    values = openpyxl.load_workbook(book, data_only=True).worksheets[0]
    cells = agreeing = formula_cells = mappable = compiled_n = 0
    for row in formulas.iter_rows(max_row=2048, max_col=256):
        for c in row:
            if c.value is None:
                continue
            cells += 1
            name = c.coordinate
            cached = cached_value(values[name].value, values[name].data_type)
            is_formula = isinstance(c.value, str) and c.value.startswith('=')
            n = native.get(name)
            if is_formula:
                formula_cells += 1
                if is_mappable(c.value, mapped):
                    mappable += 1
                    if n is not None and compiled(n):
                        compiled_n += 1
                    else:
                        problems.append(f'{base} {name}: {c.value} not compiled: {n and n.get("formula")}')
                if cached is None:  # no cached value: an error cell, counted in the summary
                    if n is None or not n['error']:
                        problems.append(f'{base} {name}: {c.value} without a cached value is no error cell')
                    else:
                        agreeing += 1
                    continue
            if n is None:
                if cached == '':  # an empty text is no cell
                    agreeing += 1
                else:
                    problems.append(f'{base} {name}: {cached!r} missing')
                continue
            got = native_value(n)
            if isinstance(cached, float) and n['kind'] == 'date' and cached != int(cached):
                cached = float(int(cached))  # a date cell holds the day
            if agree(cached, got):
                agreeing += 1
            else:
                problems.append(f'{base} {name}: openpyxl {cached!r}, native {got!r} ({n["formula"]})')
    tally.append((base, cells, agreeing, formula_cells, mappable, compiled_n, summary))
    kept = {c.coordinate for row in formulas.iter_rows(max_row=2048, max_col=256) for c in row
            if isinstance(c.value, str) and c.value.startswith('=') and not compiled(native.get(c.coordinate, {}))}
    if recalc:
        r = run([os.path.join(build, 'app/console/slvconv'), 'convert', '-f', slv, base + '.re.xlsx'], work)
        if r.returncode != 0:
            problems.append(f'{base}: native sheet not converted again: {r.stderr.strip()}')
            return None
        return base, native, kept
    return None


def recalculated(work, stems):
    """Each workbook STEM.xlsx recalculated by LibreOffice (fods) and Gnumeric (ods): cells by (row, column)."""
    os.makedirs(os.path.join(work, 'profile/user'), exist_ok=True)
    with open(os.path.join(work, 'profile/user/registrymodifications.xcu'), 'w') as f:
        f.write(PROFILE)
    run(['soffice', '-env:UserInstallation=file://' + os.path.join(work, 'profile'), '--headless',
         '--convert-to', 'fods', '--outdir', 'lo'] + [b + '.xlsx' for b in stems], work, timeout=600)
    out = {}
    for b in stems:
        lo = os.path.join(work, 'lo', b + '.fods')
        out[(b, 'libreoffice')] = ods_cells(ET.parse(lo).getroot()) if os.path.exists(lo) else None
        run(['ssconvert', '--recalc', b + '.xlsx', b + '.gn.ods'], work, timeout=300)
        gn = os.path.join(work, b + '.gn.ods')
        if os.path.exists(gn):
            with zipfile.ZipFile(gn) as z:
                out[(b, 'gnumeric')] = ods_cells(ET.fromstring(z.read('content.xml')))
        else:
            out[(b, 'gnumeric')] = None
    return out


def reads_kept(name, native, kept, seen=None):
    """Whether the native formula of `name` reads, at any depth, a cell that keeps the value of a
    workbook formula with no native form: the workbook recomputes that formula, the native
    sheet holds its value."""
    seen = set() if seen is None else seen
    if name in kept:
        return True
    if name in seen or name not in native or not native[name].get('formula'):
        return False
    seen.add(name)
    f = native[name]['formula']
    for a, b in re.findall(r'([A-Z]{1,2}\d+)(?::([A-Z]{1,2}\d+))?', f):
        (r1, c1), (r2, c2) = cell_key(a), cell_key(b or a)
        for r in range(min(r1, r2), max(r1, r2) + 1):
            for c in range(min(c1, c2), max(c1, c2) + 1):
                if reads_kept(openpyxl.utils.get_column_letter(c) + str(r), native, kept, seen):
                    return True
    return False


def cell_key(name):
    m = re.fullmatch(r'([A-Z]+)(\d+)', name)
    col = 0
    for ch in m.group(1):
        col = col * 26 + ord(ch) - 64
    return int(m.group(2)), col


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else 'build')
    shared = sys.argv[2] if len(sys.argv) > 2 and sys.argv[2] else ''
    missing = [p for p in ('soffice', 'ssconvert') if not shutil.which(p)]
    if openpyxl is None:
        missing.append('python3-openpyxl or python3-xlsxwriter')
    if missing:
        print('missing, nothing checked:', ', '.join(missing))
        return 77
    warnings.simplefilter('ignore')  # openpyxl's words about styles and titles of other writers
    mapped = mapped_functions()
    problems = []
    without = sorted(mapped - set(FORMULAS))
    if without:
        problems.append('functions of the inverse table without a formula here: ' + ', '.join(without))
    work = tempfile.mkdtemp()
    try:
        write_generated(work)
        os.makedirs(os.path.join(work, 'profile/user'))
        with open(os.path.join(work, 'profile/user/registrymodifications.xcu'), 'w') as f:
            f.write(PROFILE)
        profile = '-env:UserInstallation=file://' + os.path.join(work, 'profile')
        os.makedirs(os.path.join(work, 'lo-in'))
        shutil.copy(os.path.join(work, 'gen-openpyxl.xlsx'), os.path.join(work, 'lo-in', 'gen-libreoffice.xlsx'))
        sources = []
        if shared and os.path.exists(os.path.join(shared, 'SOURCES.md')):
            for folder, ext in (('csv', '.csv'), ('dif', '.dif'), ('wks', '.wks')):
                for src in sorted(glob.glob(os.path.join(shared, folder, '*' + ext))):
                    base = folder + '-' + os.path.basename(src)[:-len(ext)]
                    shutil.copy(src, os.path.join(work, 'lo-in', base + '-libreoffice' + ext))
                    sources.append((src, base, ext))
                    if ext == '.csv':
                        write_from_csv(src, work, base)
        else:
            print('shared test data not found: the generated workbooks only')
        lo_in = sorted(os.listdir(os.path.join(work, 'lo-in')))
        run(['soffice', profile, '--headless', '--convert-to', 'xlsx', '--outdir', work] + lo_in,
            os.path.join(work, 'lo-in'), timeout=600)
        run(['ssconvert', '--recalc', 'gen-openpyxl.xlsx', 'gen-gnumeric.xlsx'], work, timeout=300)
        for src, base, ext in sources:
            run(['ssconvert', src, base + '-gnumeric.xlsx'], work, timeout=300)
        books = sorted(glob.glob(os.path.join(work, '*.xlsx')))
        # Workbooks whose cached values a spreadsheet computed are recalculated after the way back.
        tally, again = [], []
        for book in books:
            name = os.path.basename(book)
            computed = not name.startswith('gen-openpyxl') and not name.startswith('gen-xlsxwriter')
            r = check_workbook(build, work, book, mapped, computed, problems, tally)
            if r:
                again.append(r)
        made = {w for w in ('libreoffice', 'gnumeric', 'openpyxl', 'xlsxwriter')
                if any(b.endswith('-' + w + '.xlsx') for b in books)}
        if len(made) < 4:
            problems.append('workbooks of only ' + ', '.join(sorted(made)) + ' were made')
        # The workbooks themselves recalculated too: where a workbook's cached value is not what its
        # own formula gives (LibreOffice keeps the values of another program's file), the native
        # formula is judged by what the workbook's formula computes.
        results = recalculated(work, [b + '.re' for b, _, _ in again] + [b for b, _, _ in again])
        recalc = []
        for base, native, kept in again:
            for who in ('libreoffice', 'gnumeric'):
                cells = results[(base + '.re', who)]
                own = results[(base, who)] or {}
                if cells is None:
                    problems.append(f'{base}: {who} gave no recalculated sheet')
                    continue
                n_formulas = same = volatile = as_own = fed = stale = 0
                for name, n in native.items():
                    f = n.get('formula')
                    if f is None or n['kind'] in ('text', 'repeated_text') or not compiled(n):
                        continue
                    if 'RND' in f or 'DATA()' in f:
                        volatile += 1
                        continue
                    n_formulas += 1
                    want = native_value(n)
                    got = cells.get(cell_key(name))
                    if isinstance(got, str) and isinstance(want, float) and got.startswith('#'):
                        got = ('error', got)
                    mine = own.get(cell_key(name))
                    if isinstance(mine, str) and mine.startswith('#'):
                        mine = ('error', mine)
                    if agree(want, got):
                        same += 1
                    elif mine is not None and agree(mine, got):
                        as_own += 1
                    elif reads_kept(name, native, kept):
                        fed += 1
                    elif mine is not None and not agree(want, mine):
                        # The workbook's cached value is not what its own formula gives (values of
                        # a worksheet kept over references that the conversion broke): no value to
                        # judge the native formula by.
                        stale += 1
                    else:
                        problems.append(f'{base} {name} {who}: {f} recalculated {got!r}, native {want!r}, '
                                        f'the workbook recalculated {mine!r}')
                recalc.append((base, who, n_formulas, same, volatile, as_own, fed, stale))
        print(f'{"workbook":44s} {"cells":>6s} {"agree":>6s} {"formulas":>8s} {"mapped":>6s} {"compiled":>8s}  summary')
        for base, cells, agreeing, fcells, mappable, comp, summary in tally:
            print(f'{base:44s} {cells:6d} {agreeing:6d} {fcells:8d} {mappable:6d} {comp:8d}  {summary}')
        print()
        for base, who, n, same, volatile, as_own, fed, stale in recalc:
            if n or volatile:
                print(f'{base:44s} {who:11s} formulas {n:4d} same {same:4d}' + (f' volatile {volatile}' if volatile else '')
                      + (f' as the workbook recalculated {as_own}' if as_own else '')
                      + (f' reading a value kept for a formula {fed}' if fed else '')
                      + (f' cached value not its formula\'s {stale}' if stale else ''))
        print(f'\nworkbooks {len(tally)}, cells {sum(t[1] for t in tally)} agreeing {sum(t[2] for t in tally)}, '
              f'mapped formulas {sum(t[4] for t in tally)} compiled {sum(t[5] for t in tally)}, '
              f'recalculated formulas {sum(r[2] for r in recalc)} same {sum(r[3] for r in recalc)}, '
              f'as the workbook recalculated {sum(r[5] for r in recalc)}, '
              f'reading a value kept for a formula {sum(r[6] for r in recalc)}, '
              f'cached value not its formula\'s {sum(r[7] for r in recalc)}')
        for p in problems:
            print('PROBLEM', p)
        return 1 if problems else 0
    finally:
        shutil.rmtree(work)


if __name__ == '__main__':
    sys.exit(main())
