#!/usr/bin/python3
"""Writes the small workbooks of tests/data/xlsx_import/seeds (openpyxl 3.0.9, python3-xlsxwriter
3.0.2 of Debian). They are committed as written; run again only to make them anew.

- openpyxl_three_sheets.xlsx: three worksheets ("Resumo", "Dados", "Notas"); values, a text
  with accents, a boolean, a date, formulas without cached values (openpyxl computes nothing),
  frozen panes, a column width and the second sheet protected.
- xlsxwriter_formulas.xlsx: one worksheet, formulas with the cached values given to the writer,
  a shared string, a number format with decimals, an error value and #N/A.
"""
import datetime
import os
import sys

import openpyxl
import xlsxwriter

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'seeds')

book = openpyxl.Workbook()
s1 = book.active
s1.title = 'Resumo'
s1['A1'] = 'Total'
s1['B1'] = '=SUM(Dados!A1:A3)'
s1['A2'] = 'Ação'
s1['B2'] = True
s1['A3'] = datetime.date(1989, 12, 25)
s1['A3'].number_format = 'dd/mm/yyyy'
s1.freeze_panes = 'B2'
s1.column_dimensions['A'].width = 14
s2 = book.create_sheet('Dados')
for i, v in enumerate((1.5, 2, 3.25), start=1):
    s2.cell(i, 1, v)
s2['B1'] = '=ROUND(A1*A2,1)'
s2['B2'] = '=IF(A1>1,A2,A3)'
s2.protection.sheet = True
s3 = book.create_sheet('Notas')
s3['C5'] = 'nota'
book.save(os.path.join(here, 'openpyxl_three_sheets.xlsx'))

wb = xlsxwriter.Workbook(os.path.join(here, 'xlsxwriter_formulas.xlsx'))
ws = wb.add_worksheet('Plan1')
two = wb.add_format({'num_format': '0.00'})
ws.write_number('A1', 4)
ws.write_number('A2', -7.5, two)
ws.write_string('A3', 'rótulo')
ws.write_string('A4', 'rótulo')
ws.write_formula('B1', '=SUM(A1:A2)', None, -3.5)
ws.write_formula('B2', '=AVERAGE(A1:A2)', two, -1.75)
ws.write_formula('B3', '=1/0', None, '#DIV/0!')
ws.write_formula('B4', '=NA()', None, '#N/A')
ws.write_formula('B5', '=VLOOKUP(4,A1:B2,2)', None, -3.5)
ws.write_formula('B6', '=A1>3', None, True)
ws.set_column('A:A', 12)
wb.close()
sys.exit(0)
