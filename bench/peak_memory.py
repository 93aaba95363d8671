#!/usr/bin/env python3
"""Peak resident memory of kavro runs, with and without a Pascal unit (/P),
against the bound of 2 x the input + 4 MiB. The peak is the child's own
(wait4's ru_maxrss), not a timing; the modules are scaled to run in seconds.

    python3 bench/peak_memory.py --kavro build/kavro [--work DIR] [--publics N]

Prints one line per run and exits with 1 when a run passed the bound. The runs
start from bench/peak_rss.cpp, compiled into the work folder.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gen_modules  # noqa: E402

MIB = 1 << 20


def build_peak_rss(work):
    """Compiles bench/peak_rss.cpp, which starts the runs: a child inherits the peak
    of the process that forked it, and this script's own would be counted."""
    compiler = shutil.which("c++") or shutil.which("g++") or shutil.which("clang++")
    program = os.path.join(work, "peak_rss")
    source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "peak_rss.cpp")
    subprocess.run([compiler, "-O2", "-std=c++20", "-o", program, source], check=True)
    return program


def peak_of(peak_rss, command):
    """The run's peak resident set in bytes, and its status."""
    result = subprocess.run([peak_rss] + command, capture_output=True, text=True, check=True)
    kib, status = result.stdout.split()
    return int(kib) * 1024, int(status)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--kavro", required=True)
    parser.add_argument("--work")
    parser.add_argument("--publics", type=int, default=200000,
                        help="publics of the names module (default 200,000)")
    parser.add_argument("--size", type=float, default=8, help="MiB of the code modules")
    args = parser.parse_args()

    work = args.work or tempfile.mkdtemp(prefix="kavro-peak.")
    modules = {
        "names": gen_modules.names_module(publics=args.publics),
        "code": gen_modules.code_module(int(args.size * MIB)),
        "coff": gen_modules.coff_code_module(int(args.size * MIB)),
    }
    peak_rss = build_peak_rss(work)
    over = False
    for kind, data in modules.items():
        path = os.path.join(work, kind + ".obj")
        with open(path, "wb") as f:
            f.write(data)
        bound = 2 * len(data) + 4 * MIB
        for unit in (False, True):
            output = os.path.join(work, kind + "-out.obj")
            command = [os.path.abspath(args.kavro), path, output]
            if unit:
                command.append("/P" + os.path.join(work, kind + "_unit.pas"))
            peak, status = peak_of(peak_rss, command)
            verdict = "under" if peak < bound else "OVER"
            over |= peak >= bound or status != 0
            print(f"{kind:6} {'/P' if unit else '  '}  input {len(data) / MIB:6.1f} MiB  "
                  f"peak {peak / MIB:6.1f} MiB  bound {bound / MIB:6.1f} MiB  {verdict}"
                  + ("" if status == 0 else f"  status {status}"))
    return 1 if over else 0


if __name__ == "__main__":
    sys.exit(main())
