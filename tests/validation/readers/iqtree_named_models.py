"""IQ-TREE 2 fits IQ-TREE's own named models (and a six-digit rate code) to the
alignments that `vantor-cli simulate` made from them, with the topology fixed
(-te), and finds the six rates again in its own order: each model string is
read as IQ-TREE reads it, or the rates come back in the wrong places.

Each model's values differ by a factor of 1.6 or more, so a model string whose
values went to other rate classes than IQ-TREE's misses by far more than the
bound. The rate code 203120 names its classes out of digit order (A-C = C-T
first, then A-T, then C-G; A-G = G-T = 1), as IQ-TREE reads codes.

Usage: iqtree_named_models.py VANTOR_CLI SOURCE_DIR [SEED]

Size and tolerances: 20000 sites on examples/primates.tre (lengths summing to
2.13), seed 1 unless given; about five seconds in all. IQ-TREE reports the rates
relative to G-T = 1; over seeds 1 to 5 the largest miss of a rate was 8.0 %, of
a frequency 0.0051 and of the tree length 1.7 %. The bounds: 15 % for each rate
(values sent to another class miss by 37 % or more), 0.015 for each frequency,
5 % for the tree length. Exits 77 (skipped) when iqtree2 is missing.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

from vantor_files import check, fail, tree_length

FREQS = (0.35, 0.15, 0.2, 0.3)
PAIRS = ("A-C", "A-G", "A-T", "C-G", "C-T", "G-T")

# The model string simulated, the model IQ-TREE fits, and the six rates
# (AC, AG, AT, CG, CT, GT) the string means, G-T being 1.
CASES = [
    ("TN{3,5.5}+F", "TN+F", (1, 3, 1, 1, 5.5, 1)),
    ("TNe{2.5,4.5}", "TNe", (1, 2.5, 1, 1, 4.5, 1)),
    ("K3Pu{4,0.4}+F", "K3Pu+F", (1, 4, 0.4, 0.4, 4, 1)),
    ("TPM2u{0.4,3}+F", "TPM2u+F", (0.4, 3, 0.4, 1, 3, 1)),
    ("TIM2{0.4,2.5,5}+F", "TIM2+F", (0.4, 2.5, 0.4, 1, 5, 1)),
    ("TIM3{2.5,4,0.4}+F", "TIM3+F", (2.5, 4, 1, 2.5, 0.4, 1)),
    ("TIMe{2.5,0.4,5}", "TIMe", (1, 2.5, 0.4, 0.4, 5, 1)),
    ("TVM{0.4,3,0.6,2}+F", "TVM+F", (0.4, 3, 0.6, 2, 3, 1)),
    ("SYM{0.4,3,0.6,2,5}", "SYM", (0.4, 3, 0.6, 2, 5, 1)),
    ("203120{0.4,2.5,4}+F", "203120+F", (0.4, 1, 2.5, 4, 0.4, 1)),
]


def number_after(label, report):
    match = re.search(re.escape(label) + r"\s*([-+0-9.eE]+)", report)
    if match is None:
        fail("no '%s' in IQ-TREE's report" % label)
    return float(match.group(1))


def fit(cli, work, tree_file, seed, index, simulated, fitted):
    frequencies = ",".join("%g" % f for f in FREQS)
    model = simulated.replace("+F", "+F{%s}" % frequencies)
    prefix = "%s/m%d" % (work, index)
    result = subprocess.run(
        [cli, "simulate", tree_file, "--model", model, "--length", "20000", "--seed", str(seed),
         "--format", "phylip", "--out", prefix],
        capture_output=True, text=True)
    check(result.returncode == 0, "vantor-cli simulate -m %s failed: %s" % (model, result.stderr))
    result = subprocess.run(
        ["iqtree2", "-s", prefix + "_1.phy", "-m", fitted, "-te", tree_file, "-seed", "1",
         "-nt", "1", "-redo", "-quiet", "-pre", prefix + "_fit"],
        capture_output=True, text=True)
    check(result.returncode == 0, "iqtree2 -m %s failed: %s%s" % (fitted, result.stdout,
                                                                  result.stderr))
    with open(prefix + "_fit.iqtree") as text:
        return model, text.read()


def main():
    cli, source_dir = sys.argv[1], sys.argv[2]
    seed = int(sys.argv[3]) if len(sys.argv) > 3 else 1
    if shutil.which("iqtree2") is None:
        print("SKIP: iqtree2 is not on PATH (scripts/install-deps.sh installs the iqtree package)")
        sys.exit(77)
    tree_file = os.path.join(source_dir, "examples", "primates.tre")
    with open(tree_file) as text:
        true_length = tree_length(text.read().strip())
    worst = {"rate": 0.0, "frequency": 0.0, "length": 0.0}
    with tempfile.TemporaryDirectory(prefix="vantor-named-models-") as work:
        for index, (simulated, fitted, rates) in enumerate(CASES):
            model, report = fit(cli, work, tree_file, seed, index, simulated, fitted)
            found = [number_after(pair + ":", report) for pair in PAIRS]
            print("%-40s %s" % (model, " ".join("%s %.3f (%g)" % (p, f, r)
                                                for p, f, r in zip(PAIRS, found, rates))))
            for pair, estimate, rate in zip(PAIRS, found, rates):
                miss = abs(estimate / rate - 1.0)
                worst["rate"] = max(worst["rate"], miss)
                check(miss <= 0.15, "%s: the %s rate %.4f is not within 15 %% of %g"
                      % (model, pair, estimate, rate))
            if "+F" in simulated:
                for base, freq in zip("ACGT", FREQS):
                    estimate = number_after("pi(%s) =" % base, report)
                    worst["frequency"] = max(worst["frequency"], abs(estimate - freq))
                    check(abs(estimate - freq) <= 0.015,
                          "%s: pi(%s) %.4f is not within 0.015 of %g" % (model, base, estimate, freq))
            length = number_after("Total tree length (sum of branch lengths):", report)
            worst["length"] = max(worst["length"], abs(length / true_length - 1.0))
            check(abs(length / true_length - 1.0) <= 0.05,
                  "%s: the tree length %.4f is not within 5 %% of %.4f"
                  % (model, length, true_length))
    print("largest misses: rate %.1f %%, frequency %.4f, tree length %.1f %%"
          % (100 * worst["rate"], worst["frequency"], 100 * worst["length"]))


if __name__ == "__main__":
    main()
