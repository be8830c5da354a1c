"""Insertion lengths against INDELible's: the same length distribution written
in each program's notation gives the same lengths.

Usage: indel_lengths_indelible.py VANTOR_CLI SOURCE_DIR

On the tree (A:0.01,B:1.0), 100,000 sites, insertions only (0.002 per
substitution), 20 replicates, every insertion on the long branch is a run of
gaps in A (two seldom meet). For each pair below, the shares of runs of length
1 to 5 and longer, and the mean length, must agree between INDELible 1.03 and
vantor-cli simulate within four standard errors of their difference:
- INDELible's NB q r against NB{r=r/p=1-q}: INDELible's q is the chance that a
  length goes on (its mean is 1 + r q / (1 - q)), the p of Vantor's named form
  and the q of the batch files' NB{r/q} the chance that it stops;
- LAV a M against LAV{a/M}, AliSim's and INDELible's Lavalette;
- POW a M against POW{a/M}.
Exits with 77 (skipped) when indelible is not on PATH.
"""

import math
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "readers"))
from vantor_files import check  # noqa: E402

CASES = [
    ("NB 0.3 3", "NB{r=3/p=0.7}"),
    ("LAV 1.5 10", "LAV{1.5/10}"),
    ("POW 1.7 20", "POW{1.7/20}"),
]
TREE = "(A:0.01,B:1.0);"
SITES = 100000
REPLICATES = 20
RATE = 0.002

CONTROL = """[TYPE] NUCLEOTIDE 1
[SETTINGS]
  [randomseed] 4242
%s
[TREE] t1 %s
%s
[EVOLVE] %s
"""


def gap_runs(sequences):
    runs = []
    for sequence in sequences:
        runs += [len(m) for m in re.findall(r"-+", sequence)]
    return runs


def indelible_runs(work):
    models, partitions, evolve = [], [], []
    for k, (model, _) in enumerate(CASES):
        models.append("[MODEL] m%d\n  [submodel] JC\n  [insertmodel] %s\n  [insertrate] %g"
                      % (k, model, RATE))
        partitions.append("[PARTITIONS] p%d [t1 m%d %d]" % (k, k, SITES))
        evolve.append("p%d %d out%d" % (k, REPLICATES, k))
    with open(os.path.join(work, "control.txt"), "w") as control:
        control.write(CONTROL % ("\n".join(models), TREE, "\n".join(partitions),
                                 "\n  ".join(evolve)))
    result = subprocess.run(["indelible"], cwd=work, capture_output=True, text=True)
    check(result.returncode == 0, "indelible failed: %s%s" % (result.stdout, result.stderr))
    runs = []
    for k in range(len(CASES)):
        with open(os.path.join(work, "out%d_TRUE.phy" % k)) as phylip:
            runs.append(gap_runs(line.split()[1] for line in phylip
                                 if len(line.split()) == 2 and line.split()[0] == "A"))
    return runs


def vantor_runs(cli, work, size):
    with open(os.path.join(work, "t.tre"), "w") as tree:
        tree.write(TREE + "\n")
    result = subprocess.run(
        [cli, "simulate", "t.tre", "-l", str(SITES), "-n", str(REPLICATES), "--seed", "11",
         "--indel", "%g,0" % RATE, "--indel-size", size, "-o", "v"],
        cwd=work, capture_output=True, text=True)
    check(result.returncode == 0, "vantor-cli failed: %s" % result.stderr)
    sequences = []
    for r in range(1, REPLICATES + 1):
        with open(os.path.join(work, "v_%d.fas" % r)) as fasta:
            records = fasta.read().split(">")[1:]
        for record in records:
            lines = record.splitlines()
            if lines[0].strip() == "A":
                sequences.append("".join(line.strip() for line in lines[1:]))
    return gap_runs(sequences)


def compare(label, theirs, ours):
    n1, n2 = len(theirs), len(ours)
    check(n1 > 2000 and n2 > 2000, "%s: too few insertions (%d, %d)" % (label, n1, n2))
    for k in range(1, 7):
        a = sum(1 for x in theirs if (x == k if k < 6 else x >= 6)) / n1
        b = sum(1 for x in ours if (x == k if k < 6 else x >= 6)) / n2
        p = (a * n1 + b * n2) / (n1 + n2)
        bound = 4 * math.sqrt(max(p * (1 - p), 1e-12) * (1 / n1 + 1 / n2))
        check(abs(a - b) <= bound, "%s: share of length %s%s: INDELible %.4f, Vantor %.4f"
              % (label, k, "" if k < 6 else "+", a, b))
    m1, m2 = sum(theirs) / n1, sum(ours) / n2
    v1 = sum((x - m1) ** 2 for x in theirs) / n1
    v2 = sum((x - m2) ** 2 for x in ours) / n2
    check(abs(m1 - m2) <= 4 * math.sqrt(v1 / n1 + v2 / n2),
          "%s: mean length INDELible %.3f, Vantor %.3f" % (label, m1, m2))
    print("%s: INDELible %d insertions of mean %.3f, Vantor %d of mean %.3f"
          % (label, n1, m1, n2, m2))


def main():
    cli = sys.argv[1]
    if shutil.which("indelible") is None:
        print("indelible is not on PATH (Debian's indelible package): skipped")
        sys.exit(77)
    with tempfile.TemporaryDirectory(prefix="vantor-indelible-") as work:
        theirs = indelible_runs(work)
        for (model, size), runs in zip(CASES, theirs):
            compare("%s / %s" % (model, size), runs, vantor_runs(cli, work, size))


if __name__ == "__main__":
    main()
