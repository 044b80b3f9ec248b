#!/usr/bin/env python3
"""The floors of the source tree, checked from the includes.

Every folder of src/ and app/ stands on a floor; a file includes headers of its own folder and
of folders on lower floors only ("folder/file.h", from the root of src/). An include of a folder
on the same floor or a higher one fails the check, and so does a folder that is not in the
table below: a new folder gets its floor here first.

Usage: tools/check_floors.py [root of the tree]
"""
import os
import re
import sys

# floor: folders, and what each holds.
FLOORS = {
    0: ['sheet',         # byte streams, cell record, header, settings, value text
        'formula',       # compiler and decompiler of formula code, function table
        'number'],       # number formats, binary floats to decimal
    1: ['charset',       # code page 860, ISO 8859-1, UTF-8: every character conversion
        'os'],           # the one table of fatal signals
    2: ['console'],      # screen, keys, the menu's screen texts
    3: ['files'],        # naming, opening, the temporary file and its commit
    4: ['asv', 'dif', 'lotus', 'oldsheet',   # one folder per format: a core on streams and
                                             # the menu's dialogue for it
        'xlsx_import',   # the workbook reader
        'dump'],         # a native sheet shown to people and scripts
    5: ['xlsx'],         # the workbook writer, over dump
    6: ['conversions'],  # the table of conversions
    7: ['menu', 'batch'],  # the menu loop; the engine of many jobs
    8: ['app/console', 'app/batch'],  # the front ends
}

# Folders held to a narrower list than their floor gives.
ONLY = {
    'xlsx_import': {'sheet', 'formula', 'number', 'charset'},
}

FLOOR_OF = {folder: floor for floor, folders in FLOORS.items() for folder in folders}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([A-Za-z0-9_]+)/')
SOURCES = ('.h', '.hh', '.hpp', '.cc', '.cpp', '.inc')


def folders(root):
    """(name in the table, path) of every folder of src/ and app/ that holds sources."""
    for top, prefix in (('src', ''), ('app', 'app/')):
        base = os.path.join(root, top)
        if not os.path.isdir(base):
            continue
        for name in sorted(os.listdir(base)):
            path = os.path.join(base, name)
            if os.path.isdir(path):
                yield prefix + name, path


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..'))
    faults = []
    checked = 0
    for name, path in folders(root):
        files = [os.path.join(d, f) for d, _, fs in os.walk(path) for f in sorted(fs) if f.endswith(SOURCES)]
        if not files:
            continue
        if name not in FLOOR_OF:
            faults.append(f'{os.path.relpath(path, root)}: the folder has no floor in tools/check_floors.py')
            continue
        floor = FLOOR_OF[name]
        for file in files:
            with open(file, encoding='utf-8', errors='replace') as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    checked += 1
                    target = m.group(1)
                    where = f'{os.path.relpath(file, root)}:{number}'
                    if target == name:
                        continue
                    if target not in FLOOR_OF:
                        faults.append(f'{where}: "{target}/" is no folder of the floors')
                    elif FLOOR_OF[target] >= floor:
                        faults.append(f'{where}: {name} (floor {floor}) includes {target} (floor {FLOOR_OF[target]})')
                    elif name in ONLY and target not in ONLY[name]:
                        faults.append(f'{where}: {name} includes {target}; it may include only '
                                      + ', '.join(sorted(ONLY[name])))
    for fault in faults:
        print(fault)
    print(f'{checked} includes checked, {len(faults)} against the floors')
    return 1 if faults or checked == 0 else 0


if __name__ == '__main__':
    sys.exit(main())
