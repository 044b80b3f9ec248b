#!/usr/bin/env python3
"""Formula texts for compare_trees.sh: of the current syntax and of the old edition's, built
from their grammars, then the same with characters put in, taken out and changed, and some of
bytes at random. Deterministic for a seed. Writes records of a 16-bit length (low byte first)
and the bytes. Usage: formula_corpus.py OUT [COUNT] [SEED]"""
import random
import struct
import sys

out_path = sys.argv[1]
count = int(sys.argv[2]) if len(sys.argv) > 2 else 200000
rng = random.Random(int(sys.argv[3]) if len(sys.argv) > 3 else 1)

FUNCTIONS = ["ABS", "ACS", "ANO", "ARRED", "ASN", "ATN", "CONT", "COS", "DATA", "DIA", "E", "EERRO",
             "END", "ERRO", "EXP", "FALSO", "INDIC", "INT", "LN", "LOG", "MAX", "MED", "MES", "MIN",
             "ND", "PI", "RAIZ", "SE", "SEL", "SEN", "SOM", "TAN", "VAT", "VERD", "som", "Max", "XYZ",
             "ABCDEF", "SOMA", "PIX", "HOJE", "VALOR"]
OLD = ["FORA", "ERRO", "FALSO", "ND", "PI", "VERD", "CONT", "SOM", "MEDIA", "MAX", "MIN", "ABS",
       "EERRO", "END", "EXP", "INT", "LN", "LOG10", "RAIZ", "COS", "SEN", "TAN", "ACOS", "ASEN",
       "ATAN", "NAO", "E", "OU", "LOCAL", "VAT", "SE", "SEL", "som", "XX", "", "SOMA"]
OPERATORS = ["+", "-", "*", "/", "**", "<", ">", "=", "<=", ">=", "!=", "&", "|", "<>"]
NOISE = "+-*/<>=:,()\"\\;[]!&|.^@ eE0123456789ABZaz\x0e\x00\t\x7f\xa0\xff"


def cell():
    if rng.random() < 0.9:
        return rng.choice(["A", "B", "C", "Z", "AA", "IV", "b", "Ab"]) + str(rng.choice([1, 2, 9, 10, 99, 2048, rng.randint(1, 2048)]))
    letters = rng.choice(["A", "B", "Z", "AA", "IV", "IW", "a", "zz", "ABC", ""])
    row = rng.choice(["1", "9", "10", "2048", "2049", "0", "01", "12345", "", "0001"])
    return letters + row


def number():
    r = rng.random()
    digits = lambda k: "".join(rng.choice("0123456789") for _ in range(k))
    if r < 0.4:
        return digits(rng.randint(1, 4))
    if r < 0.5:
        return digits(rng.randint(1, 20)) + "." + digits(rng.randint(0, 20))
    if r < 0.7:
        return digits(rng.randint(1, 3)) + rng.choice(["E", "e"]) + rng.choice(["", "+", "-"]) + digits(rng.randint(0, 3))
    if r < 0.8:
        return "0" * rng.randint(1, 20) + digits(rng.randint(0, 19))
    return digits(rng.randint(1, 18)) + "." + digits(rng.randint(1, 18)) + "E" + rng.choice("+-") + digits(2)


def operand(depth, old):
    r = rng.random()
    if depth > 4 or r < 0.3:
        return cell()
    if r < 0.55:
        return number() if not old or rng.random() < 0.7 else "." + number()
    if r < 0.62:
        return "\\\"" + "".join(rng.choice("abc XYZ09,.") for _ in range(rng.randint(0, 12))) + "\"" if not old else cell()
    if r < 0.68:
        return "\\" + rng.choice(["01/02/03", "31/12/99", "290200", "300204", "12/13/00", "1/2/3", "010203"])
    if r < 0.78:
        return "(" + expression(depth + 1, old) + ")"
    args = [expression(depth + 1, old) for _ in range(rng.choice([0, 1, 1, 1, 2, 2, 3, 4]))]
    if rng.random() < 0.3 and args:
        args[0] = cell() + (".." if old and rng.random() < 0.2 else ("." if old else ":")) + cell()
    if old:
        name = rng.choice(OLD)
        if rng.random() < 0.2:
            return "@" + name
        sep = "," if rng.random() < 0.85 else ":"
        return "@" + name + "(" + sep.join(args) + (")" if rng.random() < 0.95 else "")
    return rng.choice(FUNCTIONS) + "(" + ",".join(args) + (")" if rng.random() < 0.95 else "")


def expression(depth, old):
    parts = [rng.choice(["", "", "", "", "", "-", "+", "!"]) + operand(depth, old)]
    for _ in range(rng.choice([0, 0, 1, 1, 2, 3])):
        op = rng.choice(OPERATORS) if rng.random() < 0.25 else rng.choice(OPERATORS[:5])
        if old and op == "**":
            op = "^"
        parts.append(op + (" " if rng.random() < 0.1 else "") + operand(depth, old))
    return "".join(parts)


def mutate(text):
    t = list(text)
    for _ in range(rng.randint(1, 3)):
        r = rng.random()
        i = rng.randint(0, len(t))
        if r < 0.4:
            t.insert(i, rng.choice(NOISE))
        elif r < 0.7 and t:
            del t[min(i, len(t) - 1)]
        elif t:
            t[min(i, len(t) - 1)] = rng.choice(NOISE)
    return "".join(t)


with open(out_path, "wb") as out:
    for i in range(count):
        kind = i % 10
        if kind < 3:
            text = expression(0, False)
        elif kind < 6:
            text = expression(0, True)
        elif kind < 9:
            text = mutate(expression(0, kind == 6))
        else:
            text = "".join(chr(rng.choice([rng.randint(0, 255), ord(rng.choice(NOISE))])) for _ in range(rng.randint(0, 40)))
        if rng.random() < 0.05:
            text = text * rng.randint(2, 12)  # long texts: the code area, the translation's limit
        b = text.encode("latin-1")[:65535]
        out.write(struct.pack("<H", len(b)) + b)
