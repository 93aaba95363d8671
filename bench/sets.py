#!/usr/bin/env python3
"""Times one run of kavro over a set of modules against the status quo, and the
cost of what the set adds.

  archive    an archive of 1,000 generated members (each a small C module that
             calls the one before it, the C library and two imported APIs),
             converted in one run, against extracting it and running kavro once
             per member
  mingwex    Debian's libmingwex.a converted whole in one run
  imports    a set resolved against libkernel32.a and libmsvcrt.a (thousands of
             import members) against the same set without them

Wall times are medians of --rounds runs, after one unmeasured run each.

    python3 bench/sets.py --kavro build-bench/kavro --work /tmp/kavro-sets
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import archives  # noqa: E402
from gen_modules import (BSS_SEGMENT, DATA_SEGMENT, FLAT_GROUP, TEXT_SEGMENT, prologue)  # noqa: E402
from omf import comdef, communal_length, extdef, fix_data, fixup, fixupp, ledata32, module, pubdef32, u32  # noqa: E402

MINGW_LIB = "/usr/i686-w64-mingw32/lib"


def member(i):
    """About 1 KiB of code: calls of the member before it, of the C library and
    of two APIs through their import pointers."""
    externals = ["__imp__MessageBoxA@16", "__imp__ExitProcess@4", "_printf", "_strlen",
                 f"_helper{max(i - 1, 0)}"]
    code = bytearray(b"\x55\x8B\xEC")
    subrecords = []
    for k in range(48):
        code += b"\x90\x90\x33\xC0"
        if k % 8 == 0:
            code += b"\xFF\x15"
            subrecords.append(fixup(len(code), fix_data(1, 2), FLAT_GROUP, 1 + (k // 8) % 2))
        elif k % 3 == 0:
            code += b"\x68"
            subrecords.append(fixup(len(code), fix_data(1, 0), FLAT_GROUP, DATA_SEGMENT))
        else:
            code += b"\xE8"
            subrecords.append(fixup(len(code), fix_data(1, 2), FLAT_GROUP, 3 + k % 3,
                                    segment_relative=False))
        code += u32(0)
    code += b"\x5D\xC3"
    strings = b"Hello from C\x00%s: %d\x00caption\x00" + bytes(64)
    records = prologue(len(code), len(strings), 0x20, 0)
    records += [
        extdef(externals),
        pubdef32(0, TEXT_SEGMENT, [(f"_main{i}", 0), (f"_show{i}@8", 0x30), (f"_helper{i}", 0x60)]),
        pubdef32(0, DATA_SEGMENT, [(f"_greeting{i}", 0)]),
        comdef([(f"_counter{i}", BSS_SEGMENT, communal_length(4))]),
        ledata32(TEXT_SEGMENT, 0, bytes(code)),
        fixupp(subrecords),
        ledata32(DATA_SEGMENT, 0, strings),
    ]
    return module(records, f"m{i}.c")


def timed(argv, cwd=None, fresh=None):
    """Wall time of one run; `fresh` (a folder) is removed first, so that every run
    writes new files rather than replacing those of the last round (ext4 flushes a
    file that a rename replaces, which would time the disk)."""
    if fresh:
        shutil.rmtree(fresh, ignore_errors=True)
    start = time.perf_counter_ns()
    done = subprocess.run(argv, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    elapsed = time.perf_counter_ns() - start
    if done.returncode != 0:
        sys.exit(f"failed ({done.returncode}): {' '.join(argv)}")
    return elapsed


def median_of(rounds, work):
    work()
    return statistics.median(work() for _ in range(rounds))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--kavro", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--members", type=int, default=1000)
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()
    kavro = os.path.abspath(args.kavro)
    work = os.path.abspath(args.work)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)

    members = [(f"m{i}.obj", member(i), [f"_main{i}", f"_show{i}@8", f"_helper{i}", f"_greeting{i}"])
               for i in range(args.members)]
    library = os.path.join(work, "generated.a")
    with open(library, "wb") as out:
        out.write(archives.ar_archive(members))
    extracted = os.path.join(work, "extracted")
    os.makedirs(extracted)
    for member_name, data, _ in members:
        with open(os.path.join(extracted, member_name), "wb") as out:
            out.write(data)

    def one_run():
        return timed([kavro, library, os.path.join(work, "set")], fresh=os.path.join(work, "set"))

    def run_per_member():
        converted = os.path.join(work, "each")
        shutil.rmtree(converted, ignore_errors=True)
        os.makedirs(converted)
        total = 0
        for member_name, _, _ in members:
            source = os.path.join(extracted, member_name)
            total += timed([kavro, source, os.path.join(converted, member_name)])
        return total

    rounds = args.rounds
    set_ns = median_of(rounds, one_run)
    each_ns = median_of(max(1, rounds // 2), run_per_member)
    size = os.path.getsize(library)
    print(f"archive of {args.members} members ({size / 1024:.0f} KiB): one run {set_ns / 1e6:.1f} ms, "
          f"a run per member {each_ns / 1e6:.1f} ms, {each_ns / set_ns:.1f} x")

    mingwex = os.path.join(MINGW_LIB, "libmingwex.a")
    if os.path.exists(mingwex):
        ns = median_of(rounds, lambda: timed([kavro, mingwex, os.path.join(work, "mingwex")],
                                                 fresh=os.path.join(work, "mingwex")))
        count = len(os.listdir(os.path.join(work, "mingwex")))
        print(f"libmingwex.a ({os.path.getsize(mingwex) / 1024:.0f} KiB, {count} modules): "
              f"one run {ns / 1e6:.1f} ms")
        kernel32 = os.path.join(MINGW_LIB, "libkernel32.a")
        msvcrt = os.path.join(MINGW_LIB, "libmsvcrt.a")
        pair = [os.path.join(extracted, members[0][0]), "/M" + os.path.join(extracted, members[1][0])]
        plain = median_of(rounds, lambda: timed([kavro, pair[0], os.path.join(work, "plain"), pair[1],
                                                 "/Pplain.pas"], cwd=work,
                                                fresh=os.path.join(work, "plain")))
        resolved = median_of(rounds, lambda: timed([kavro, pair[0], os.path.join(work, "resolved"),
                                                    pair[1], "/Presolved.pas", "/L" + kernel32,
                                                    "/L" + msvcrt], cwd=work,
                                                   fresh=os.path.join(work, "resolved")))
        print(f"two modules with /P: {plain / 1e6:.1f} ms; resolved against libkernel32.a and "
              f"libmsvcrt.a: {resolved / 1e6:.1f} ms, {(resolved - plain) / 1e6:+.1f} ms")


if __name__ == "__main__":
    main()
