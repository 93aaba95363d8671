#!/usr/bin/env python3
"""Times kavro against cp and the bare copy programs on generated modules and
reports the figures.

Whole-process wall time of `kavro in.obj out.obj`, of `cp in.obj out.obj` and of
the bare copy programs of bench/io_floor.cpp on the same file, in rounds that run
each of them once, in an order that turns by one place each round, after one
unmeasured run of each; the medians and the medians of the per-round ratios are
reported, against cp and against the fastest bare copy program. Instructions per
input byte are callgrind's count of one run; peak resident memory is what GNU
time reports (%M). The converted output is checked once per module: exit status
0 and a well-formed record sequence. Timing never fails the run; a failed
conversion does.

    python3 bench/bench.py --kavro build-bench/kavro --work /tmp/kavro-bench
    python3 bench/bench.py --kavro ... --work ... --ci        # small sizes, one run each
    python3 bench/bench.py --kavro ... --work ... --profile   # where the time goes
"""

import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import gen_modules  # noqa: E402

MIB = 1 << 20
SIZES_MIB = [1, 2, 4, 8, 16, 32]


def spawn(argv, stdout_path=os.devnull, stderr_path=os.devnull):
    """Runs argv to its end; returns (wall ns, exit status)."""
    actions = [
        (os.POSIX_SPAWN_OPEN, 1, stdout_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644),
        (os.POSIX_SPAWN_OPEN, 2, stderr_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644),
    ]
    start = time.perf_counter_ns()
    pid = os.posix_spawn(argv[0], argv, os.environ, file_actions=actions)
    _, status = os.waitpid(pid, 0)
    elapsed = time.perf_counter_ns() - start
    return elapsed, os.waitstatus_to_exitcode(status)


def peak_rss(argv, work, runs=3):
    """Peak resident memory in KiB, as GNU time reports it (%M), the most of `runs`
    runs; None without /usr/bin/time. (The ru_maxrss of a child spawned from here
    would include this interpreter's memory, which Linux carries across exec.)"""
    if not os.path.exists("/usr/bin/time"):
        return None
    report = os.path.join(work, "rss.txt")
    peak = 0
    for _ in range(runs):
        remove(argv[-1])
        spawn(["/usr/bin/time", "-f", "%M", "-o", report] + argv)
        with open(report) as handle:
            peak = max(peak, int(handle.read().split()[-1]))
    remove(argv[-1])
    return peak


def remove(path):
    try:
        os.unlink(path)
    except FileNotFoundError:
        pass


def check_records(path):
    """The output must be whole records from its first byte to its last."""
    with open(path, "rb") as handle:
        data = handle.read()
    at = 0
    count = 0
    while at < len(data):
        if len(data) - at < 3:
            return f"partial record header at {at}"
        length = data[at + 1] | (data[at + 2] << 8)
        if len(data) - at - 3 < length:
            return f"record at {at} runs past the end"
        at += 3 + length
        count += 1
    return None if count else "no records"


class Bench:
    def __init__(self, kavro, work, pairs_scale):
        self.kavro = os.path.abspath(kavro)
        self.cp = shutil.which("cp")
        self.work = work
        self.pairs_scale = pairs_scale
        self.failures = []

    def module(self, label, kind, size=0, imports_per_record=1):
        return gen_modules.cached(self.work, label, kind, size, imports_per_record)

    def verify(self, label, path):
        """One conversion with its streams kept; returns (output size, stderr lines,
        stdout lines) or None when it failed."""
        out = os.path.join(self.work, f"{label}.out.obj")
        stdout_path = os.path.join(self.work, f"{label}.stdout")
        stderr_path = os.path.join(self.work, f"{label}.stderr")
        remove(out)
        _, status = spawn([self.kavro, path, out], stdout_path, stderr_path)
        if status != 0:
            with open(stderr_path, errors="replace") as handle:
                tail = handle.read()[-300:]
            self.failures.append(f"{label}: kavro exited with {status}: {tail.strip()}")
            return None
        problem = check_records(out)
        if problem:
            self.failures.append(f"{label}: output is malformed: {problem}")
            return None
        with open(stderr_path, "rb") as handle:
            stderr_lines = handle.read().count(b"\n")
        with open(stdout_path, "rb") as handle:
            stdout_lines = handle.read().count(b"\n")
        return os.path.getsize(out), stderr_lines, stdout_lines

    def build_floor(self):
        """Compiles bench/io_floor.cpp, the bare copy programs, into the work folder."""
        compiler = shutil.which("c++") or shutil.which("g++") or shutil.which("clang++")
        program = os.path.join(self.work, "io_floor")
        source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "io_floor.cpp")
        subprocess.run([compiler, "-O2", "-std=c++20", "-o", program, source], check=True)
        return program

    def time_rounds(self, path, rounds, contenders):
        """Runs every contender (name -> argv before the input and output names) once
        per round, the order turning by one place each round, after one unmeasured
        run of each; returns name -> wall times in ns, one per round."""
        names = list(contenders)
        outputs = {name: os.path.join(self.work, f"timed.{i}.obj") for i, name in enumerate(names)}

        def run(name):
            remove(outputs[name])
            return spawn(contenders[name] + [path, outputs[name]])[0]

        for name in names:
            run(name)
        times = {name: [] for name in names}
        for i in range(max(1, round(rounds * self.pairs_scale))):
            turn = i % len(names)
            for name in names[turn:] + names[:turn]:
                times[name].append(run(name))
        for name in names:
            remove(outputs[name])
        return times

    def spawn_floor(self, pairs):
        true = shutil.which("true")
        times = [spawn([true])[0] for _ in range(max(1, round(pairs * self.pairs_scale)))]
        return statistics.median(times)


def instructions(argv, work):
    """User-space instructions of one run under callgrind, or None without valgrind."""
    if not shutil.which("valgrind"):
        return None
    profile_file = os.path.join(work, "callgrind.count")
    remove(argv[-1])
    subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={profile_file}"] + argv,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    remove(argv[-1])
    total = None
    with open(profile_file) as handle:
        for line in handle:
            if line.startswith(("totals:", "summary:")):
                total = int(line.split()[1])
    remove(profile_file)
    return total


def ratio_of_medians_per_round(times, name, reference):
    return statistics.median(t / r for t, r in zip(times[name], times[reference]))


def ms(ns):
    return f"{ns / 1e6:8.2f}"


def verdict(value, limit):
    return "met" if value <= limit else "MISSED"


# The bare copy programs of bench/io_floor.cpp that copy the module record by record
# into one output buffer and write it once, as a run that converts nothing would;
# the fastest of them in a run is the reference of the time targets.
BARE_MODES = ["read", "mmap", "huge"]


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--kavro", required=True)
    parser.add_argument("--work", required=True, help="folder for the modules and outputs")
    parser.add_argument("--ci", action="store_true", help="small sizes, one run each")
    parser.add_argument("--pairs", type=float, default=1.0, help="scale the number of runs")
    parser.add_argument("--imports-per-record", type=int, default=1,
                        help="import-pointer references per 1 KiB LEDATA of the code module")
    parser.add_argument("--profile", action="store_true",
                        help="perf stat and callgrind on the 32 MiB code module")
    parser.add_argument("--floor", action="store_true",
                        help="time bare copy programs (bench/io_floor.cpp) against cp")
    parser.add_argument("--no-callgrind", action="store_true",
                        help="leave out the instruction counts (callgrind)")
    parser.add_argument("--coff", action="store_true",
                        help="only the 32 MiB COFF object and the same code as OMF")
    arguments = parser.parse_args()
    os.makedirs(arguments.work, exist_ok=True)
    bench = Bench(arguments.kavro, arguments.work, arguments.pairs)
    density = arguments.imports_per_record

    if arguments.profile:
        return profile(bench, bench.module(f"code-32-i{density}", "code", 32 * MIB, density))
    if arguments.floor:
        return floor(bench, [("small (1 KiB)", bench.module("small", "small"), 301),
                             ("code 32 MiB", bench.module(f"code-32-i{density}", "code",
                                                          32 * MIB, density), 31)])

    coff_modules = [
        # The same code as a COFF object and as an OMF module.
        ("coff 32 MiB", bench.module(f"coff-32-i{density}", "coff", 32 * MIB, density), 31),
        ("coff as OMF", bench.module(f"coff-omf-32-i{density}", "coff-omf", 32 * MIB, density), 31),
    ] if not arguments.ci else []
    if arguments.coff:
        modules = coff_modules
    elif arguments.ci:
        modules = [
            ("small", bench.module("small", "small"), 1),
            ("code 64 KiB", bench.module("code-ci", "code", 64 * 1024, density), 1),
            ("dense 64 KiB", bench.module("dense-ci", "dense", 64 * 1024), 1),
            ("iterated 64 KiB", bench.module("iterated-ci", "iterated", 64 * 1024), 1),
            ("names", bench.module("names", "names"), 1),
            ("coff 64 KiB", bench.module("coff-ci", "coff", 64 * 1024, density), 1),
        ]
        bench.pairs_scale = 1.0
    else:
        modules = [("small (1 KiB)", bench.module("small", "small"), 301)]
        modules += [(f"code {s} MiB", bench.module(f"code-{s}-i{density}", "code", s * MIB,
                                                   density), 31 if s == 32 else 15)
                    for s in SIZES_MIB]
        modules += [("dense 32 MiB", bench.module("dense-32", "dense", 32 * MIB), 31),
                    ("dense mixed 32 MiB",
                     bench.module("dense-mixed-32", "dense-mixed", 32 * MIB), 31),
                    ("names", bench.module("names", "names"), 31),
                    ("iterated 32 MiB", bench.module("iterated-32", "iterated", 32 * MIB), 21)]
        modules += coff_modules
    count_instructions = not arguments.ci and not arguments.no_callgrind
    floor_program = bench.build_floor()
    contenders = {"kavro": [bench.kavro], "cp": [bench.cp]}
    contenders.update({mode: [floor_program, mode] for mode in BARE_MODES})

    print(f"kavro: {bench.kavro}")
    print(f"cp:    {bench.cp}")
    if not arguments.ci and not arguments.coff:
        print(f"spawn floor (/bin/true): {ms(bench.spawn_floor(101)).strip()} ms")
    print()
    header = (f"{'module':<18}{'input':>10}{'output':>10}{'err lines':>10}{'out lines':>10}"
              f"{'kavro ms':>9}{'cp ms':>8}{'bare ms':>14}{'x cp':>6}{'x bare':>7}"
              f"{'Ir/byte':>8}{'RSS KiB':>9}{'limit':>7}")
    print(header)
    print("-" * len(header))
    results = {}
    for label, path, rounds in modules:
        checked = bench.verify(re.sub(r"\W+", "-", label).strip("-"), path)
        if checked is None:
            print(f"{label:<18} FAILED")
            continue
        output_size, err_lines, out_lines = checked
        times = bench.time_rounds(path, rounds, contenders)
        medians = {name: statistics.median(values) for name, values in times.items()}
        bare = min(BARE_MODES, key=lambda mode: medians[mode])
        versus_cp = ratio_of_medians_per_round(times, "kavro", "cp")
        versus_bare = ratio_of_medians_per_round(times, "kavro", bare)
        out = os.path.join(bench.work, "rss.obj")
        peak = peak_rss([bench.kavro, path, out], bench.work, 1 if arguments.ci else 3) or 0
        input_size = os.path.getsize(path)
        count = instructions([bench.kavro, path, out], bench.work) if count_instructions else None
        per_byte = f"{count / input_size:8.1f}" if count else f"{'-':>8}"
        rss_limit = (2 * input_size + 4 * MIB) // 1024
        results[label] = {"input": input_size, "kavro": medians["kavro"], "x cp": versus_cp,
                          "x bare": versus_bare, "peak": peak, "limit": rss_limit}
        bare_column = f"{ms(medians[bare]).strip()} ({bare})"
        print(f"{label:<18}{input_size:>10}{output_size:>10}{err_lines:>10}{out_lines:>10}"
              f"{ms(medians['kavro']):>9}{ms(medians['cp']):>8}{bare_column:>14}"
              f"{versus_cp:>6.2f}{versus_bare:>7.2f}{per_byte}{peak:>9}{rss_limit:>7}")

    if arguments.ci:
        print("\n(one run each, to keep the benchmark working: these figures are no measurement)")
    elif results:
        report_targets(results)
    for failure in bench.failures:
        print(f"FAILED: {failure}")
    return 1 if bench.failures else 0


# (module, reference, limit): kavro's time at most `limit` times the reference's.
TIME_TARGETS = [("code 32 MiB", "x bare", 1.3), ("dense 32 MiB", "x bare", 1.3),
                ("dense mixed 32 MiB", "x bare", 1.3),
                ("iterated 32 MiB", "x bare", 1.5), ("names", "x cp", 1.5),
                ("small (1 KiB)", "x cp", 1.2)]


def report_targets(results):
    print()
    print("targets (bare: the fastest bare copy program of the same run)")
    for label, reference, limit in TIME_TARGETS:
        if label in results:
            ratio = results[label][reference]
            against = "bare copy" if reference == "x bare" else "cp"
            print(f"  {label:<16} <= {limit}x {against:<10}{ratio:5.2f}x  {verdict(ratio, limit)}")
    if "coff 32 MiB" in results and "coff as OMF" in results:
        ratio = results["coff 32 MiB"]["kavro"] / results["coff as OMF"]["kavro"]
        print(f"  32 MiB COFF      <= 2x its code as OMF: {ratio:.2f}x  {verdict(ratio, 2.0)}")
    worst = max(results.items(), key=lambda item: item[1]["peak"] / item[1]["limit"])
    label, figures = worst
    print(f"  peak RSS         <= 2 x input + 4 MiB: worst {label}: {figures['peak']} of "
          f"{figures['limit']} KiB  {verdict(figures['peak'], figures['limit'])}")

    # Growth: the time per MiB once the fixed cost of a run (the 1 KiB module's
    # time) is taken off; linear growth keeps it flat from 1 MiB to 32 MiB.
    fixed = results["small (1 KiB)"]["kavro"] if "small (1 KiB)" in results else 0
    per_mib = [(s, (results[f"code {s} MiB"]["kavro"] - fixed) /
                (results[f"code {s} MiB"]["input"] / MIB))
               for s in SIZES_MIB if f"code {s} MiB" in results]
    if per_mib:
        line = "  ".join(f"{s} MiB: {t / 1e6:.3f}" for s, t in per_mib)
        print(f"  ms per MiB beyond the fixed cost: {line}")
        first, last = per_mib[0][1], per_mib[-1][1]
        growth = last / first if first > 0 else float("inf")
        print(f"  growth 1 -> 32 MiB (per-MiB cost ratio, 1.0 is linear): {growth:.2f}  "
              f"{verdict(growth, 1.25)}")


def floor(bench, modules):
    """Times the modes of bench/io_floor.cpp and kavro against cp."""
    program = bench.build_floor()
    modes = BARE_MODES + ["direct"]
    contenders = {"kavro": [bench.kavro], "cp": [bench.cp]}
    contenders.update({mode: [program, mode] for mode in modes})
    print(f"{'module':<18}" + "".join(f"{m:>10}" for m in modes + ["kavro"]) + "   (x cp)")
    for label, path, rounds in modules:
        times = bench.time_rounds(path, rounds, contenders)
        ratios = [ratio_of_medians_per_round(times, name, "cp") for name in modes + ["kavro"]]
        print(f"{label:<18}" + "".join(f"{r:>10.2f}" for r in ratios))
    return 0


def perf_stat(argv):
    events = "task-clock,page-faults,instructions"
    result = subprocess.run(["perf", "stat", "-e", events] + argv, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, text=True)
    wanted = events.split(",") + ["elapsed", "user", "sys"]
    lines = [l for l in result.stderr.splitlines() if any(w in l for w in wanted)
             and "KAVRO" not in l and "Converting" not in l]
    return "\n".join(lines) if lines else result.stderr[-2000:]


def profile(bench, path):
    """Where the time goes: the kernel's share (perf stat and perf record, which
    see system time) and the instructions of the tool itself (callgrind, which
    sees user space only)."""
    out = os.path.join(bench.work, "profile.out.obj")
    print(f"module: {path} ({os.path.getsize(path)} bytes)")
    if shutil.which("perf"):
        remove(out)
        print("perf stat, kavro:")
        print(perf_stat([bench.kavro, path, out]))
        remove(out)
        print("perf stat, cp:")
        print(perf_stat([bench.cp, path, out]))
        remove(out)
        samples = os.path.join(bench.work, "perf.data")
        subprocess.run(["perf", "record", "-q", "-o", samples, bench.kavro, path, out],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
        report = subprocess.run(["perf", "report", "-i", samples, "--no-children", "--stdio",
                                 "--sort", "symbol"], capture_output=True, text=True).stdout
        rows = [l for l in report.splitlines() if l.strip() and not l.startswith("#")]
        print("perf record, samples by symbol ([k] kernel, [.] user):")
        print("\n".join(rows[:15]))
    if shutil.which("valgrind"):
        remove(out)
        profile_file = os.path.join(bench.work, "callgrind.out")
        subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={profile_file}",
                        bench.kavro, path, out], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=False)
        annotated = subprocess.run(["callgrind_annotate", "--inclusive=no", profile_file],
                                   capture_output=True, text=True).stdout
        print("callgrind, user-space instructions by function (exclusive):")
        rows = [l for l in annotated.splitlines() if "(" in l and "%" in l]
        print("\n".join(rows[:20]))
    remove(out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
