"""Amino-acid alignments of `vantor-cli simulate` against INDELible 1.03's
([TYPE] AMINOACID) under the same model on the same tree: the columns must look
alike in distribution.

Usage: protein_indelible.py VANTOR_CLI SOURCE_DIR

The tree: tests/validation/data/example-fit.treefile (17 taxa, length 4.21).
Cases, 10,000 columns from each program (INDELible takes about ten seconds):
- WAG with continuous gamma rates of shape 0.5 (INDELible [rates] 0 0.5 0,
  Vantor WAG+GC{0.5});
- LG without rate variation.
Compared: the share of columns holding 1, 2, ..., 9 and 10 or more distinct
residues, the mean number of distinct residues, and the p-distance of two
far-apart leaves (LngfishAu, Bird) and of two near ones (Cow, Whale). Columns
are independent in both programs, so each share's difference is held within
four standard errors of a difference of two proportions (pooled), each mean's
within four of the two sample means. A matrix of another model, a time unit
other than one substitution per site, or gamma rates of another shape shift the
distinct-residue counts by tens of standard errors.

Exits with 77 (skipped) when indelible is not on PATH.
"""

import math
import os
import shutil
import sys
import tempfile
from check_support import failures, fail, read_fasta, run

SITES = 10000
CASES = [
    ("WAG", "[rates] 0 0.5 0", "WAG+GC{0.5}"),
    ("LG", "", "LG"),
]
PAIRS = [("LngfishAu", "Bird"), ("Cow", "Whale")]

CONTROL = """[TYPE] AMINOACID 1
[SETTINGS]
  [randomseed] 2718
%s
[TREE] t1 %s
%s
[EVOLVE]
  %s
"""


def statistics(rows):
    """Per column: the number of distinct residues, and for each pair whether
    its two leaves differ."""
    columns = list(zip(*rows.values()))
    distinct = [len(set(column)) for column in columns]
    differ = [[int(x != y) for x, y in zip(rows[a], rows[b])] for a, b in PAIRS]
    return distinct, differ


def compare_shares(label, theirs, ours):
    n1, n2 = len(theirs), len(ours)
    for k in range(1, 11):
        a = sum(1 for x in theirs if (x == k if k < 10 else x >= 10)) / n1
        b = sum(1 for x in ours if (x == k if k < 10 else x >= 10)) / n2
        p = (a * n1 + b * n2) / (n1 + n2)
        if p == 0:
            continue
        se = math.sqrt(p * (1 - p) * (1 / n1 + 1 / n2))
        if abs(a - b) > 4 * se:
            fail("%s: columns of %d%s distinct residues: INDELible %.4f, Vantor %.4f (%.1f SE)"
                 % (label, k, "" if k < 10 else "+", a, b, (b - a) / se))


def compare_means(label, theirs, ours):
    n1, n2 = len(theirs), len(ours)
    m1, m2 = sum(theirs) / n1, sum(ours) / n2
    v1 = sum((x - m1) ** 2 for x in theirs) / (n1 - 1)
    v2 = sum((x - m2) ** 2 for x in ours) / (n2 - 1)
    z = (m2 - m1) / math.sqrt(v1 / n1 + v2 / n2)
    print("%-40s INDELible %.4f, Vantor %.4f (%+.1f SE)" % (label, m1, m2, z))
    if abs(z) > 4:
        fail("%s: INDELible %.4f, Vantor %.4f (%.1f SE)" % (label, m1, m2, z))


def main():
    cli, source = os.path.abspath(sys.argv[1]), sys.argv[2]
    if shutil.which("indelible") is None:
        print("SKIP: indelible is not on PATH (Debian's indelible package)")
        sys.exit(77)
    tree_path = os.path.abspath(os.path.join(source, "tests", "validation", "data",
                                             "example-fit.treefile"))
    with open(tree_path) as text:
        tree = text.read().strip()
    with tempfile.TemporaryDirectory(prefix="vantor-protein-indelible-") as work:
        models, partitions, evolve = [], [], []
        for k, (submodel, rates, _) in enumerate(CASES):
            models.append("[MODEL] m%d\n  [submodel] %s\n  %s" % (k, submodel, rates))
            partitions.append("[PARTITIONS] p%d [t1 m%d %d]" % (k, k, SITES))
            evolve.append("p%d 1 indelible%d" % (k, k))
        with open(os.path.join(work, "control.txt"), "w") as control:
            control.write(CONTROL % ("\n".join(models), tree, "\n".join(partitions),
                                     "\n  ".join(evolve)))
        run(["indelible"], work)
        for k, (submodel, _, model) in enumerate(CASES):
            theirs = read_fasta(os.path.join(work, "indelible%d.fas" % k))
            run([cli, "simulate", tree_path, "-m", model, "-l", str(SITES), "-s", str(31 + k),
                 "-f", "fasta", "-o", "vantor%d" % k], work)
            ours = read_fasta(os.path.join(work, "vantor%d_1.fas" % k))
            if sorted(theirs) != sorted(ours) or any(len(r) != SITES for r in theirs.values()):
                fail("%s: INDELible's rows (%d) and Vantor's (%d) are not the same leaves of %d "
                     "columns" % (model, len(theirs), len(ours), SITES))
                continue
            distinct_theirs, differ_theirs = statistics(theirs)
            distinct_ours, differ_ours = statistics(ours)
            compare_shares(model, distinct_theirs, distinct_ours)
            compare_means("%s distinct residues per column" % model, distinct_theirs,
                          distinct_ours)
            for (a, b), x, y in zip(PAIRS, differ_theirs, differ_ours):
                compare_means("%s p-distance %s-%s" % (model, a, b), x, y)
    if failures:
        sys.exit(1)


if __name__ == "__main__":
    main()
