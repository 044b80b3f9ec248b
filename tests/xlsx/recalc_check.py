#!/usr/bin/python3
"""The workbooks the XLSX export writes, recalculated by two other spreadsheet programs,
against the values the native sheets store; skipped (77) where either program is missing.

The native sheets come from the shared real files through options 3, 4 and 5 of the menu (the
release-2 worksheets too, read as release 1 from a copy whose version word is 0404: their
formulas use release-1 items only), from the version-1 sheets in tests/data/oldsheet through
option 6, from the driver's sample of formulas and from the driver's release-1 worksheets
(labels in arithmetic and lists, logical results, lookups out of their table, days around the
century, accented labels, graphs of every type), whose stored values the driver works out by
release 1's rules. One value of the sample and one of the worksheets is planted wrong.
LibreOffice recalculates on load only with OOXMLRecalcMode 0, set here in a private profile;
Gnumeric with ssconvert --recalc. Each planted value must come back right from both, or the run
proves nothing and says so.

Besides the formulas: every text cell must read back from both programs as the workbook holds
it, and each program is asked how many charts it found.

Exit status: 0 when every formula of the worksheets and CSV or DIF files (values that their
producer stored) agrees in both programs and recalculation is proven; 1 otherwise. The
version-1 seeds are fuzzing seeds whose stored values no program computed (they refer to
themselves in circles): their differences are listed, not counted against the run.

Usage: tests/xlsx/recalc_check.py [build folder] [shared testdata folder]
"""
import datetime
import glob
import os
import re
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


DRAW = '{urn:oasis:names:tc:opendocument:xmlns:drawing:1.0}'


def ods_charts(root):
    """The chart objects of the first table."""
    table = next(root.iter(T + 'table'))
    return sum(1 for f in table.iter(DRAW + 'frame') if f.find(DRAW + 'object') is not None)


def para_text(node):
    """A paragraph's text with its spaces, tabs and line breaks."""
    out = [node.text or '']
    for child in node:
        if child.tag == X + 's':
            out.append(' ' * int(child.get(X + 'c', '1')))
        elif child.tag == X + 'tab':
            out.append('\t')
        elif child.tag == X + 'line-break':
            out.append('\n')
        else:
            out.append(para_text(child))
        out.append(child.tail or '')
    return ''.join(out)


def table_rows(node):
    """The rows of a table in order, not those of a chart's own table inside a cell."""
    for child in node:
        if child.tag == T + 'table-row':
            yield child
        elif child.tag in (T + 'table-row-group', T + 'table-rows', T + 'table-header-rows'):
            yield from table_rows(child)


def ods_cells(root):
    table = next(root.iter(T + 'table'))
    cells, r = {}, 0
    for row in table_rows(table):
        c = 0
        for cell in row:
            if cell.tag not in (T + 'table-cell', T + 'covered-table-cell'):
                continue
            n = int(cell.get(T + 'number-columns-repeated', '1'))
            kind = cell.get(O + 'value-type')
            text = '\n'.join(para_text(p) for p in cell.findall(X + 'p'))
            v = None
            if cell.get(T + 'formula') and (text.startswith('#') or text.startswith('Err:')):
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


def texts_of(path):
    """The text cells of a workbook, as openpyxl reads them, with the control characters that
    the workbook escapes (_x000D_) as they are; a carriage return, which a paragraph of the
    programs' output cannot hold, is left out."""
    out = {}
    for row in openpyxl.load_workbook(path).active.iter_rows():
        for cell in row:
            if isinstance(cell.value, str) and not cell.value.startswith('='):
                text = re.sub('_x([0-9A-Fa-f]{4})_', lambda m: chr(int(m.group(1), 16)), cell.value)
                out[(cell.row, cell.column)] = text.replace('\r', '')
    return out


def charts_of(path):
    return len(openpyxl.load_workbook(path).active._charts)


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
        subprocess.run([driver, 'worksheets', work], check=True)
        sources = [('3', src, 'csv') for src in sorted(glob.glob(os.path.join(shared, 'csv', '*.csv')))]
        sources += [('4', src, 'dif') for src in sorted(glob.glob(os.path.join(shared, 'dif', '*.dif')))]
        sources += [('5', src, 'wks') for src in sorted(glob.glob(os.path.join(shared, 'wks', '*.wk[s1]')))]
        sources += [('5', os.path.join(work, name), 'own') for name in ('r1-rules.wks', 'r1-graphs.wks')]
        for option, src, folder in sources:
            stem, ext = os.path.splitext(os.path.basename(src))
            base = folder + '-' + stem
            with open(src, 'rb') as f:
                data = bytearray(f.read())
            if ext == '.wk1' and data[:6] == b'\x00\x00\x02\x00\x06\x04':
                data[4] = 4  # a release-2 worksheet read as release 1
            with open(os.path.join(work, base + '.src'), 'wb') as f:
                f.write(data)
            script = f'{option}{base}.src {base}.SLV\n0\n'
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
        planted, known_texts = {}, {}
        for base, exp in (('sample', 'sample.exp'), ('own-r1-rules', 'r1-rules.exp')):
            for line in open(os.path.join(work, exp), encoding='utf-8'):
                cell, what, value = line.rstrip('\n').split('\t')
                key = (base, (int(cell[1:]), ord(cell[0]) - 64))
                if what == 'text':
                    known_texts[key] = value
                else:
                    planted[key] = float(value)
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
        counted_differ = 0
        texts_total = texts_differ = 0
        proven = {'libreoffice': {}, 'gnumeric': {}}
        for base in books:
            book = os.path.join(work, base + '.xlsx')
            expected = expected_of(book)
            texts = texts_of(book)
            for (where, key), text in known_texts.items():
                if where == base and texts.get(key) != text:
                    print(f'{base:32s} text {openpyxl.utils.get_column_letter(key[1])}{key[0]} is '
                          f'{texts.get(key)!r} in the workbook, not {text!r}')
                    counted_differ += 1
            charts = charts_of(book)
            subprocess.run(['ssconvert', '--recalc', base + '.xlsx', base + '.gn.ods'], cwd=work, capture_output=True)
            results, found = {}, {}
            lo = os.path.join(work, 'lo', base + '.fods')
            if os.path.exists(lo):
                root = ET.parse(lo).getroot()
                results['libreoffice'], found['libreoffice'] = ods_cells(root), ods_charts(root)
            else:
                results['libreoffice'] = None
            gn = os.path.join(work, base + '.gn.ods')
            if os.path.exists(gn):
                with zipfile.ZipFile(gn) as z:
                    root = ET.fromstring(z.read('content.xml'))
                results['gnumeric'], found['gnumeric'] = ods_cells(root), ods_charts(root)
            else:
                results['gnumeric'] = None
            for who, cells in results.items():
                if cells is None:
                    print(f'{base:32s} {who:11s} no output')
                    if not base.startswith('v1-'):
                        counted_differ += 1
                    continue
                wrong_texts = [(k, t, cells.get(k)) for k, t in sorted(texts.items()) if cells.get(k) != t]
                texts_total += len(texts)
                texts_differ += len(wrong_texts)
                for k, t, got in wrong_texts:
                    print(f'      text {openpyxl.utils.get_column_letter(k[1])}{k[0]}: {t!r} read as {got!r}')
                if charts:
                    print(f'{base:32s} {who:11s} charts written {charts} found {found[who]}')
                differ, volatile = [], 0
                for key, (text, stored, number_format) in sorted(expected.items()):
                    if 'RAND()' in text or 'TODAY()' in text:
                        volatile += 1
                        continue
                    got = cells.get(key)
                    if (base, key) in planted:
                        right = planted[(base, key)]
                        ok = got == right
                        proven[who][base] = ok
                        print(f'{base:32s} {who:11s} planted {stored} recalculated {got}: '
                              f'{"recalculation proven" if ok else "NOT RECALCULATED"}')
                        continue
                    total += 1
                    if agree(stored, got, number_format):
                        agreeing += 1
                    else:
                        differ.append((openpyxl.utils.get_column_letter(key[1]) + str(key[0]), text, stored, got))
                        if not base.startswith('v1-'):
                            counted_differ += 1
                print(f'{base:32s} {who:11s} formulas {len(expected):4d} differ {len(differ)}'
                      + (f' volatile {volatile}' if volatile else '')
                      + (' (seed values no program computed)' if differ and base.startswith('v1-') else ''))
                for d in differ:
                    print('     ', d)
        print(f'formula cells checked {total}, agreeing {agreeing} ({100.0 * agreeing / max(total, 1):.2f}%); '
              f'differing outside the version-1 seeds {counted_differ}')
        print(f'text cells checked {texts_total}, read otherwise {texts_differ}')
        print('recalculation proven:', proven)
        everything_proven = all(len(p) == 2 and all(p.values()) for p in proven.values())
        return 0 if everything_proven and counted_differ == 0 and texts_differ == 0 else 1
    finally:
        shutil.rmtree(work)


if __name__ == '__main__':
    sys.exit(main())
