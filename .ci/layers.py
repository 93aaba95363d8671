#!/usr/bin/env python3
"""Checks that no source file includes a header of a higher layer. Layers from the
ground up: bytes (the bounded reader and the failure every reader raises); omf
(records and fields) and debuginfo (DWARF and CodeView, for the unit); coff, names and
archive (beside each other, on omf);
conversion (the per-run context); records, data, fixups, pascal and delphi (the
converters and what reads their results), and library_set (the pass over a set of
modules before they are converted); front (command line, files, the run)."""
import os
import re
import sys

RANK = {"bytes": 0, "omf": 1, "debuginfo": 1, "coff": 2, "names": 2, "archive": 2, "conversion": 3,
        "records": 4, "data": 4, "fixups": 4, "pascal": 4, "delphi": 4,
        "library_set": 4, "front": 5}
# Rooms that stand beside each other on one floor and know nothing of each other.
BESIDE = {"coff", "names", "archive"}
root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src")
include = re.compile(r'#include "([a-z_]+)/')
faults = []
for folder in sorted(os.listdir(root)):
    path = os.path.join(root, folder)
    if not os.path.isdir(path):
        continue
    if folder not in RANK:
        faults.append(f"src/{folder}: a folder with no layer")
        continue
    for name in sorted(os.listdir(path)):
        with open(os.path.join(path, name), encoding="utf-8") as source:
            for number, line in enumerate(source, 1):
                match = include.match(line)
                if not match or match.group(1) not in RANK:
                    continue
                target = match.group(1)
                beside = target != folder and target in BESIDE and folder in BESIDE
                if RANK[target] > RANK[folder] or beside:
                    faults.append(f"src/{folder}/{name}:{number}: includes {target}/")
print("\n".join(faults) if faults else "layers: every include points down or sideways")
sys.exit(1 if faults else 0)
