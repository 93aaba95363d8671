#!/usr/bin/env python3
"""Runs two kavro binaries over the same modules and reports every difference in
what they leave behind: the output bytes, standard output, standard error, the
exit status, and the files of the folder the run worked in (so that a failed run
of either must leave the same files, and no temporary file, behind).

The modules: every object file kept in the repository, under several option sets
and converted in place as well; the fuzz seeds (one option byte, then the module);
the benchmark modules, whole and cut off in the middle of a record near their end
(a run that fails after most of its output is written); and every file of the
folders given with --cases, read as fuzz cases.

    python3 bench/compare.py --old OLD --new NEW --work DIR [--cases FOLDER ...]
"""

import argparse
import concurrent.futures
import glob
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(ROOT, "fuzz"))

import gen_modules  # noqa: E402

MIB = 1 << 20

# The options a fuzz case's first byte turns on, bit by bit (fuzz/fuzz_case.h).
FUZZ_OPTIONS = ["/C+", "/F+", "/D-", "/U-", "/CE[2]_foo=Bar", "/SE_abs=0x1234", "/U_*", "/U*_"]

OPTION_SETS = [[], ["/C+"], ["/F+"], ["/D-"], ["/U-"], ["/U_*", "/U*_"], ["/F+", "/D-", "/U-"]]

# A file the output name already holds: a failed run must leave it as it is.
EARLIER_OUTPUT = b"earlier output\n"


def fuzz_case(data):
    options = [FUZZ_OPTIONS[bit] for bit in range(8) if data and data[0] & (1 << bit)]
    return options, data[1:]


def cut_near_end(module):
    """The module cut off in the middle of its last record but one."""
    at, starts = 0, []
    while at + 3 <= len(module):
        starts.append(at)
        at += 3 + (module[at + 1] | (module[at + 2] << 8))
    return module[:starts[-2] + 2] if len(starts) >= 2 else module[:1]


def cases(work, extra_folders):
    """(label, module bytes, options, in place) for every run to compare."""
    found = []
    objects = sorted(glob.glob(os.path.join(ROOT, "examples", "*.obj")) +
                     glob.glob(os.path.join(ROOT, "tests", "**", "*.obj"), recursive=True))
    for path in objects:
        with open(path, "rb") as handle:
            module = handle.read()
        label = os.path.relpath(path, ROOT)
        for options in OPTION_SETS:
            found.append((f"{label} {' '.join(options)}", module, options, False))
        found.append((f"{label} in place", module, [], True))

    seeds = os.path.join(work, "seeds")
    shutil.rmtree(seeds, ignore_errors=True)
    subprocess.run([sys.executable, os.path.join(ROOT, "fuzz", "make_seeds.py"), seeds],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    folders = [seeds, os.path.join(ROOT, "tests", "regressions")] + list(extra_folders)
    for folder in folders:
        for path in sorted(glob.glob(os.path.join(folder, "*"))):
            if not os.path.isfile(path) or path.endswith((".cpp", ".h")):
                continue
            with open(path, "rb") as handle:
                options, module = fuzz_case(handle.read())
            found.append((os.path.basename(path), module, options, False))

    generated = [("small", "small", 0, 1), ("code-1", "code", MIB, 1),
                 ("code-32-i1", "code", 32 * MIB, 1), ("code-8-i4", "code", 8 * MIB, 4),
                 ("dense-32", "dense", 32 * MIB, 1), ("dense-mixed-32", "dense-mixed", 32 * MIB, 1),
                 ("names", "names", 0, 1),
                 ("iterated-32", "iterated", 32 * MIB, 1), ("coff-ci", "coff", 64 * 1024, 1),
                 ("coff-32-i1", "coff", 32 * MIB, 1)]
    for label, kind, size, imports in generated:
        with open(gen_modules.cached(work, label, kind, size, imports), "rb") as handle:
            module = handle.read()
        found.append((label, module, [], False))
        found.append((f"{label} /F+ /D-", module, ["/F+", "/D-"], False))
        found.append((f"{label} in place", module, [], True))
        found.append((f"{label} cut near its end", cut_near_end(module), [], False))
        found.append((f"{label} cut near its end, in place", cut_near_end(module), [], True))
    return found


def run(binary, folder, module, options, in_place):
    """Runs `binary` in a fresh `folder`; returns everything the run left."""
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    with open(os.path.join(folder, "in.obj"), "wb") as handle:
        handle.write(module)
    with open(os.path.join(folder, "out.obj"), "wb") as handle:
        handle.write(EARLIER_OUTPUT)
    names = ["in.obj"] if in_place else ["in.obj", "out.obj"]
    result = subprocess.run([binary] + names + options, cwd=folder, capture_output=True)
    files = {}
    for name in sorted(os.listdir(folder)):
        with open(os.path.join(folder, name), "rb") as handle:
            files[name] = handle.read()
    shutil.rmtree(folder)
    return {"status": result.returncode, "stdout": result.stdout, "stderr": result.stderr,
            "files": files}


def describe(old, new):
    differences = []
    if old["status"] != new["status"]:
        differences.append(f"status: {old['status']} -> {new['status']}")
    for key in ("stdout", "stderr"):
        if old[key] != new[key]:
            differences.append(f"{key}: {old[key][:200]!r} -> {new[key][:200]!r}")
    if sorted(old["files"]) != sorted(new["files"]):
        differences.append(f"files: {sorted(old['files'])} -> {sorted(new['files'])}")
    else:
        for name, data in old["files"].items():
            if new["files"][name] != data:
                other = new["files"][name]
                first = next((i for i, (a, b) in enumerate(zip(data, other)) if a != b),
                             min(len(data), len(other)))
                differences.append(f"{name}: {len(data)} -> {len(other)} bytes, "
                                   f"first difference at {first}")
    return differences


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--old", required=True)
    parser.add_argument("--new", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--cases", nargs="*", default=[], help="folders of fuzz cases")
    parser.add_argument("--jobs", type=int, default=4)
    arguments = parser.parse_args()
    old_binary, new_binary = os.path.abspath(arguments.old), os.path.abspath(arguments.new)
    os.makedirs(arguments.work, exist_ok=True)
    all_cases = cases(arguments.work, arguments.cases)

    def compare(numbered):
        number, (label, module, options, in_place) = numbered
        old = run(old_binary, os.path.join(arguments.work, f"old-{number}"), module, options,
                  in_place)
        new = run(new_binary, os.path.join(arguments.work, f"new-{number}"), module, options,
                  in_place)
        return label, old["status"], describe(old, new)

    failed = 0
    statuses = {}
    with concurrent.futures.ThreadPoolExecutor(arguments.jobs) as pool:
        for label, status, differences in pool.map(compare, enumerate(all_cases)):
            statuses[status] = statuses.get(status, 0) + 1
            if differences:
                failed += 1
                print(f"DIFFERS: {label}")
                for line in differences:
                    print(f"    {line}")
    summary = ", ".join(f"{count} with status {status}" for status, count in sorted(statuses.items()))
    print(f"{len(all_cases)} runs compared ({summary}): "
          f"{'no differences' if failed == 0 else f'{failed} differ'}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
