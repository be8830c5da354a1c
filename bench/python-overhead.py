"""The cost of calling Vantor from Python against running vantor-cli, on W1.

W1 of bench/compare-peers.sh, which writes its tree and batch file here
(--generate-only): a random rooted binary tree of 100 taxa, branch lengths 0.04 to 0.06, HKY
kappa 4 with frequencies A .3 C .2 G .2 T .3 and continuous gamma shape 0.5,
10,000 sites, 10 replicates. Four pairs, each run alternately RUNS times:

  batch      vantor-cli batch run.batch --seed 7   against vantor.run_batch
  simulate   vantor-cli simulate (FASTA files)     against vantor.simulate (in memory)
  + write    the same                              against vantor.simulate + write of every FASTA
  + numpy    -                                     vantor.simulate + to_numpy of every replicate

The command line's times include starting the program; the module's are the
calls alone, in a running interpreter (import vantor is timed once apart).

    PYTHONPATH=build/python /usr/bin/python3 bench/python-overhead.py \\
        [--cli build/vantor-cli] [--runs 7]
"""

import argparse
import os
import resource
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent


MODEL = "HKY{4}+F{0.3,0.2,0.2,0.3}+GC{0.5}"


def cpu_seconds():
    # This process's threads and its finished children (vantor-cli).
    children = resource.getrusage(resource.RUSAGE_CHILDREN)
    return time.process_time() + children.ru_utime + children.ru_stime


def timed(call):
    """Wall and CPU seconds of one call."""
    begun, cpu = time.perf_counter(), cpu_seconds()
    call()
    return time.perf_counter() - begun, cpu_seconds() - cpu


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cli", default=str(ROOT / "build" / "vantor-cli"))
    parser.add_argument("--runs", type=int, default=7)
    args = parser.parse_args()
    cli = os.path.abspath(args.cli)

    begun = time.perf_counter()
    import vantor
    import_time = time.perf_counter() - begun

    load = open("/proc/loadavg").read().split()[0]
    with tempfile.TemporaryDirectory(prefix="vantor-python-overhead.") as work:
        work = Path(work)
        subprocess.run(["bash", str(ROOT / "bench" / "compare-peers.sh"), "--generate-only",
                        "--workloads", "W1", "--work", str(work / "peers")], check=True)
        os.chdir(work / "peers" / "W1" / "vantor")
        tree = work / "peers" / "W1" / "tree.nwk"
        simulate_args = [cli, "simulate", str(tree), "-m", MODEL, "-l", "10000", "-n", "10", "-s", "7",
                         "-o", str(work / "cli" / "sim"), "--record", str(work / "cli.run.json")]
        (work / "cli").mkdir()
        (work / "module").mkdir()

        def module_write():
            for a in vantor.simulate(tree, MODEL, length=10000, replicates=10, seed=7):
                a.write(work / "module" / ("sim_%d.fas" % a.replicate))

        def module_numpy():
            for a in vantor.simulate(tree, MODEL, length=10000, replicates=10, seed=7):
                a.to_numpy()

        pairs = {
            "batch": (lambda: subprocess.run([cli, "batch", "run.batch", "--seed", "7"], check=True,
                                             capture_output=True),
                      lambda: vantor.run_batch("run.batch", seed=7)),
            "simulate": (lambda: subprocess.run(simulate_args, check=True, capture_output=True),
                         lambda: vantor.simulate(tree, MODEL, length=10000, replicates=10, seed=7)),
            "simulate + write": (None, module_write),
            "simulate + to_numpy": (None, module_numpy),
        }
        times = {name: ([], []) for name in pairs}
        for name, (by_cli, by_module) in pairs.items():
            by_module()  # once before, so that nothing is measured cold
            for _ in range(args.runs):
                if by_cli:
                    times[name][0].append(timed(by_cli))
                times[name][1].append(timed(by_module))
        for r in range(1, 11):
            same = (work / "module" / ("sim_%d.fas" % r)).read_bytes() == (work / "cli" / ("sim_%d.fas" % r)).read_bytes()
            if not same:
                sys.exit("replicate %d: the module's file differs from the command line's" % r)

    print("W1, %d runs each, median (min-max) seconds; import vantor took %.3f s" % (args.runs, import_time))
    print("load average before: %s" % load)
    print("%-20s %-20s %-20s %-8s %-12s %-12s %s" % ("", "vantor-cli wall", "vantor wall", "ratio",
                                                     "cli CPU", "vantor CPU", "ratio"))
    for name, (by_cli, by_module) in times.items():
        # Rows without a command line of their own compare with vantor-cli simulate.
        reference = by_cli or times["simulate"][0]
        row = ["%-20s" % name]
        for kind in (0, 1):
            def median(values):
                return statistics.median(v[kind] for v in values)
            if kind == 0:
                spread = lambda values: "%.3f (%.3f-%.3f)" % (median(values), min(v[0] for v in values),
                                                               max(v[0] for v in values))
                row += ["%-20s" % (spread(by_cli) if by_cli else "-"), "%-20s" % spread(by_module)]
            else:
                row += ["%-12s" % ("%.3f" % median(by_cli) if by_cli else "-"), "%-12s" % ("%.3f" % median(by_module))]
            row.append("%-8s" % ("%.2f" % (median(by_module) / median(reference))))
        print(" ".join(row))
    print("the module's FASTA files equal the command line's")


if __name__ == "__main__":
    main()
