"""A partition file's genes and tree lengths, judged by IQ-TREE: an alignment
simulated with --partition (JC:a{L1}, HKY{3}+F{...}:b{L2}) on the tree of
IQ-TREE's own fit of example.phy, refitted by IQ-TREE's edge-proportional
partition model (-p, the same charsets, models without values, topology and
proportions fixed by -te), must give each partition's speed and the models'
values back.

Usage: partition_rates.py VANTOR_CLI SOURCE_DIR

The tree (tests/validation/data/example-fit.treefile, IQ-TREE 2.0.7's
GTR+F+I+G4 tree of example.phy) has length T = 4.2103. Charset a (1000
columns) is given tree length T/2, charset b (2000 columns) 2T: rates 0.5 and
2, whose mean over the columns is 1.5. IQ-TREE scales its speeds to a mean of
1, so they must come out 1/3 and 4/3 (each within 6 %), the tree length 1.5 T
(within 5 %) and kappa 3 (within 10 %). Seed 2 gave speeds 0.318 and 1.341,
tree length 6.305 and kappa 3.08. A tree length read as a rate, or rates not
applied to their genes, fails at once.

Exit status 77 (a skip for CTest) when iqtree2 is not installed.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

TREE_LENGTH = 4.2103
SIMULATED = """#nexus
begin sets;
  charset a = 1-1000;
  charset b = 1001-3000;
  charpartition p = JC:a{%g}, HKY{3}+F{0.3,0.2,0.2,0.3}:b{%g};
end;
""" % (TREE_LENGTH / 2, TREE_LENGTH * 2)
FITTED = """#nexus
begin sets;
  charset a = 1-1000;
  charset b = 1001-3000;
  charpartition p = JC:a, HKY+F:b;
end;
"""


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def run(args, cwd):
    done = subprocess.run(args, cwd=cwd, capture_output=True, text=True)
    if done.returncode != 0:
        fail("%s exited with %d:\n%s%s" % (" ".join(args), done.returncode, done.stdout[-2000:],
                                            done.stderr[-2000:]))


def main():
    cli, source = os.path.abspath(sys.argv[1]), sys.argv[2]
    if shutil.which("iqtree2") is None:
        print("SKIP: iqtree2 is not on PATH (the iqtree package)")
        sys.exit(77)
    tree = os.path.abspath(os.path.join(source, "tests", "validation", "data",
                                        "example-fit.treefile"))
    with tempfile.TemporaryDirectory(prefix="vantor-partition-") as work:
        with open(os.path.join(work, "simulated.nex"), "w") as out:
            out.write(SIMULATED)
        with open(os.path.join(work, "fitted.nex"), "w") as out:
            out.write(FITTED)
        run([cli, "simulate", tree, "--partition", "simulated.nex", "-f", "phylip", "-o", "sim",
             "--seed", "2"], work)
        run(["iqtree2", "-s", "sim_1.phy", "-p", "fitted.nex", "-te", tree, "-nt", "1", "-seed",
             "1", "-quiet", "-pre", "refit"], work)
        with open(os.path.join(work, "refit.iqtree")) as text:
            report = text.read()
    speeds = re.findall(r"^\s+\d+\s+(\S+)\s+([0-9.]+)\s+(\S+)$", report, re.MULTILINE)
    if len(speeds) != 2:
        fail("no table of two partitions' speeds in IQ-TREE's report")
    (model_a, speed_a, _), (model_b, speed_b, params_b) = speeds
    length = float(re.search(r"Total tree length \(sum of branch lengths\): ([0-9.]+)",
                             report).group(1))
    kappa = float(re.search(r"HKY\{([0-9.]+)\}", params_b).group(1))
    print("speeds %s %s, tree length %.4f, kappa %.3f" % (speed_a, speed_b, length, kappa))
    checks = [
        (abs(float(speed_a) - 1 / 3) <= 0.06 / 3, "speed of a %s, not 1/3" % speed_a),
        (abs(float(speed_b) - 4 / 3) <= 0.06 * 4 / 3, "speed of b %s, not 4/3" % speed_b),
        (abs(length - 1.5 * TREE_LENGTH) <= 0.05 * 1.5 * TREE_LENGTH,
         "tree length %.4f, not %.4f" % (length, 1.5 * TREE_LENGTH)),
        (abs(kappa - 3) <= 0.3, "kappa %.3f, not 3" % kappa),
    ]
    faults = [message for ok, message in checks if not ok]
    if faults:
        fail("; ".join(faults))
    print("OK")


if __name__ == "__main__":
    main()
