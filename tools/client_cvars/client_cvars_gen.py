#!/usr/bin/env python3
"""Keeps the client cvar table, its test data and its code in step.

The client's settings are written down as markdown tables of rows
    | # | Name | Default | Min | Max | Flags | Help text |
with the name in backticks, texts in double quotes (\\" and \\` inside them
stand for a double quote and a backtick), "none" for both bounds of a text
cvar and *italics* for a text told in plain words. The field list of
ClientCvars is a paragraph of backticked names; the array `snd_vol` is
followed by its twelve cvar names in parentheses.

    client_cvars_gen.py rows  < tables.md  > tests/data/client_cvars.tsv
    client_cvars_gen.py slots < fields.md  > tests/data/client_cvar_slots.tsv
    client_cvars_gen.py code  < tests/data/client_cvars.tsv > core/client_cvar_table.cpp

"rows" and "slots" extract; "code" writes the C++ row table from the
extracted rows. The sound category rows stay in the tsv, so the test can hold
the registry's category loop against them, but "code" leaves them out: the
registration builds them from the sound categories' own records.
"""

import re
import sys

# Rows whose default the tables leave to us: the addresses of our services.
CHOSEN_DEFAULTS = {
    "cl_api_url": "https://api.quellmar.example",
    "cl_update_url": "https://updates.quellmar.example",
}

ROW_COUNT = 343
CATEGORY_ROWS = range(162, 174)  # the twelve sound category volumes
TSV_HEADER = "# row\tname\tdefault\tmin\tmax\tflags\thelp"


def fail(message):
    sys.stderr.write("client_cvars_gen: " + message + "\n")
    sys.exit(1)


def unquote(cell, name, what):
    if len(cell) >= 2 and cell[0] == '"' and cell[-1] == '"':
        return cell[1:-1].replace('\\"', '"').replace("\\`", "`")
    if len(cell) >= 2 and cell[0] == "*" and cell[-1] == "*":
        return None
    fail("%s: %s is neither quoted nor in italics: %s" % (name, what, cell))


def extract_rows(text):
    rows = []
    for line in text.splitlines():
        if not re.match(r"^\| \d+ \|", line):
            continue
        cells = [c.strip() for c in line.strip().strip("|").split(" | ")]
        if len(cells) != 7:
            continue  # a row of another kind of table (the flag summary)
        number, name, default, lo, hi, flags, help_text = cells
        if not (name.startswith("`") and name.endswith("`")):
            fail("row %s: name not in backticks: %s" % (number, name))
        name = name[1:-1]
        value = unquote(default, name, "default")
        if value is None:
            if name not in CHOSEN_DEFAULTS:
                fail("%s: no default chosen for %s" % (name, default))
            value = CHOSEN_DEFAULTS[name]
        words = unquote(help_text, name, "help")
        if words is None:
            words = help_text[1:-1]
        if (lo == "none") != (hi == "none"):
            fail("%s: one bound is none" % name)
        if lo == "none":
            lo, hi = "1", "0"
        for bound in (lo, hi):
            if not re.match(r"^-?\d+(\.\d+)?$", bound):
                fail("%s: bad bound %s" % (name, bound))
        if not re.match(r"^0x[0-9a-fA-F]+$", flags):
            fail("%s: bad flags %s" % (name, flags))
        for field in (value, words):
            if "\t" in field or "\n" in field:
                fail("%s: a tab or line feed in a text" % name)
        rows.append((int(number), name, value, lo, hi, "0x%x" % int(flags, 16), words))
    rows.sort()
    numbers = [r[0] for r in rows]
    if numbers != list(range(1, ROW_COUNT + 1)):
        fail("rows are not 1 to %d once each" % ROW_COUNT)
    names = [r[1] for r in rows]
    if len(set(names)) != len(names):
        fail("a name appears twice")
    return rows


def extract_slots(text):
    match = re.search(r"The fields, in their order:\s*\n\s*\n(.*?)\n\s*\n", text, re.S)
    if not match:
        fail("no field list found")
    paragraph = match.group(1)
    slots = []
    array = re.search(r"`snd_vol` \(an array of 12[^(]*?:([^)]*)\)", paragraph)
    if not array:
        fail("no snd_vol array in the field list")
    before, after = paragraph[: array.start()], paragraph[array.end():]
    for name in re.findall(r"`([a-z0-9_]+)`", before):
        slots.append((name, name))
    for index, name in enumerate(re.findall(r"`([a-z0-9_]+)`", array.group(1))):
        slots.append(("snd_vol[%d]" % index, name))
    for name in re.findall(r"`([a-z0-9_]+)`", after):
        slots.append((name, name))
    if len(slots) != 232 or len({s[1] for s in slots}) != 232:
        fail("expected 232 distinct slots, found %d" % len(slots))
    return slots


def read_tsv(text):
    rows = []
    for line in text.splitlines():
        if not line or line.startswith("#"):
            continue
        cells = line.split("\t")
        if len(cells) != 7:
            fail("tsv line with %d cells: %s" % (len(cells), line))
        rows.append(cells)
    return rows


def cpp_string(text, indent, width=118):
    """A C++ literal, split into adjacent literals at blanks to fit the width."""
    escaped = text.replace("\\", "\\\\").replace('"', '\\"')
    pieces, rest = [], escaped
    room = width - indent - 2
    while len(rest) > room:
        cut = rest.rfind(" ", 0, room)
        if cut <= 0:
            break
        pieces.append(rest[: cut + 1])
        rest = rest[cut + 1:]
    pieces.append(rest)
    return ("\n" + " " * indent).join('"%s"' % p for p in pieces)


def float_literal(text):
    return text + ("f" if "." in text else ".0f")


def write_code(rows):
    out = []
    out.append("// The client's cvar rows in registration order, the sound category volumes")
    out.append("// left out: those are made from the categories' own records. Written by")
    out.append("// tools/client_cvars/client_cvars_gen.py from tests/data/client_cvars.tsv;")
    out.append("// change the tsv and run it again rather than editing here.")
    out.append('#include "core/client_cvar_table.h"')
    out.append("")
    out.append("namespace qm {")
    out.append("")
    kept = [r for r in rows if int(r[0]) not in CATEGORY_ROWS]
    out.append("const std::array<CvarDef, CLIENT_CVAR_ROW_COUNT> CLIENT_CVAR_ROWS = {{")
    for number, name, value, lo, hi, flags, words in kept:
        head = "    {%s, %s, %s, %s, %s," % (
            cpp_string(name, 0, 1000), cpp_string(value, 0, 1000), float_literal(lo), float_literal(hi), flags)
        out.append(head)
        out.append("     " + cpp_string(words, 5, 106) + ", nullptr},")
    out.append("}};")
    out.append("")
    out.append("}  // namespace qm")
    if len(kept) != ROW_COUNT - len(CATEGORY_ROWS):
        fail("expected %d rows outside the categories" % (ROW_COUNT - len(CATEGORY_ROWS)))
    return "\n".join(out) + "\n"


def main():
    if len(sys.argv) != 2 or sys.argv[1] not in ("rows", "slots", "code"):
        fail("usage: client_cvars_gen.py rows|slots|code < input > output")
    text = sys.stdin.read()
    if sys.argv[1] == "rows":
        print(TSV_HEADER)
        for row in extract_rows(text):
            print("\t".join(str(c) for c in row))
    elif sys.argv[1] == "slots":
        print("# field\tcvar")
        for field, name in extract_slots(text):
            print(field + "\t" + name)
    else:
        sys.stdout.write(write_code(read_tsv(text)))


if __name__ == "__main__":
    main()
