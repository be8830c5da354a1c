"""IQ-TREE 2 re-estimates the parameters of an alignment that `vantor-cli
simulate` made from a pasted model string, with the topology fixed (-te): the
six GTR exchange rates in IQ-TREE's order, the frequencies of +F{...}, the
shape of +G4{...} and the tree length. The simulated model is IQ-TREE's own
(four discrete gamma categories), so the estimates are unbiased; the rates are
all different, so a model string read in another order than IQ-TREE writes it
(AC, AG, AT, CG, CT, GT) fails.

Usage: iqtree_model_string.py VANTOR_CLI SOURCE_DIR

Size and tolerances: 20000 sites on examples/primates.tre (lengths summing to
2.13), seed 1. IQ-TREE reports the rates relative to G-T = 1, so each ratio
carries the noise of two rates: over seeds 1 to 3 the largest miss was 9.4 %
(A-T, seed 3), the shape's 3.7 % and the tree length's 1.6 %. The bounds: 15 %
for each rate ratio (any two rates swapped miss by 20 % or more), 0.015 for
each frequency, 12 % for the shape and 5 % for the tree length.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

from vantor_files import check, fail, tree_length

RATES = (1.0, 4.0, 0.5, 0.8, 3.0, 1.5)  # AC, AG, AT, CG, CT, GT
FREQS = (0.35, 0.15, 0.2, 0.3)
ALPHA = 0.8
MODEL = "GTR{%s}+F{%s}+G4{%g}" % (",".join("%g" % r for r in RATES),
                                  ",".join("%g" % f for f in FREQS), ALPHA)


def number_after(label, report):
    match = re.search(re.escape(label) + r"\s*([-+0-9.eE]+)", report)
    if match is None:
        fail("no '%s' in IQ-TREE's report" % label)
    return float(match.group(1))


def main():
    cli, source_dir = sys.argv[1], sys.argv[2]
    if shutil.which("iqtree2") is None:
        fail("iqtree2 is not on PATH (scripts/install-deps.sh installs the iqtree package)")
    tree_file = os.path.join(source_dir, "examples", "primates.tre")
    with open(tree_file) as text:
        true_length = tree_length(text.read().strip())
    with tempfile.TemporaryDirectory(prefix="vantor-modelstring-") as work:
        result = subprocess.run(
            [cli, "simulate", tree_file, "--model", MODEL, "--length", "20000", "--seed", "1",
             "--format", "nexus-classic", "--out", work + "/gtr"],
            capture_output=True, text=True)
        check(result.returncode == 0, "vantor-cli simulate failed: %s" % result.stderr)
        prefix = work + "/fit"
        result = subprocess.run(
            ["iqtree2", "-s", work + "/gtr_1.nex", "-m", "GTR+F+G4", "-te", tree_file,
             "-seed", "1", "-nt", "1", "-redo", "-quiet", "-pre", prefix],
            capture_output=True, text=True)
        check(result.returncode == 0, "iqtree2 failed: %s%s" % (result.stdout, result.stderr))
        with open(prefix + ".iqtree") as text:
            report = text.read()

    print("model %s" % MODEL)
    for pair, rate in zip(("A-C", "A-G", "A-T", "C-G", "C-T"), RATES):
        estimate = number_after(pair + ":", report)
        expected = rate / RATES[5]
        print("%s %.4f (simulated %.4f)" % (pair, estimate, expected))
        check(abs(estimate / expected - 1.0) <= 0.15,
              "the %s rate %.4f is not within 15 %% of %.4f" % (pair, estimate, expected))
    for base, freq in zip("ACGT", FREQS):
        estimate = number_after("pi(%s) =" % base, report)
        check(abs(estimate - freq) <= 0.015,
              "pi(%s) %.4f is not within 0.015 of %g" % (base, estimate, freq))
    alpha = number_after("Gamma shape alpha:", report)
    length = number_after("Total tree length (sum of branch lengths):", report)
    print("gamma shape %.4f (%g), tree length %.4f (%.4f)" % (alpha, ALPHA, length, true_length))
    check(abs(alpha / ALPHA - 1.0) <= 0.12,
          "the gamma shape %.4f is not within 12 %% of %g" % (alpha, ALPHA))
    check(abs(length / true_length - 1.0) <= 0.05,
          "the tree length %.4f is not within 5 %% of %.4f" % (length, true_length))


if __name__ == "__main__":
    main()
