"""IQ-TREE 2 re-estimates the proportion of invariable sites and the shape of
four-category discrete gamma (HKY+I+G4) of an alignment simulated under that
very model (PINV=, GAMMACATS=4) on the example tree, topology fixed (-te); with
"freerate", the weights and rates of three FreeRate categories (HKY+R3,
FREERATE=).

Usage: iqtree_invariable_gamma.py VANTOR_CLI SOURCE_DIR [freerate]

One gene of 20000 sites on examples/primates.tre (12 leaves, lengths summing to
2.13), rate 1, kappa 4, p 0.3, shape 0.8. The simulated and the fitted models
are the same here (unlike continuous gamma fitted with four categories), so the
estimates carry no bias: the proportion must be within 0.03 of 0.3, the shape
within 20 % of 0.8, the tree length within 5 % of 2.13 and kappa within 10 %.
They fail an engine whose invariable sites change, whose variable rates are not
divided by 1 - p (the tree length would come out 30 % short), or whose
categories are not the inference programs' slice means. The root is drawn from
the equilibrium frequencies: from equal ones, the process is not stationary and
kappa comes out 4 % low. Seeds 1 to 3 gave p 0.321, 0.303 and the shape 0.887,
0.859 (p and the shape trade off against each other a little).

FreeRate: weights 0.5, 0.3, 0.2 with rates 0.2, 1, 2.8 (mean 1), and the gene's
rate 3 (tree length 6.4): at rate 1 twelve leaves hold too few substitutions to
tell the slow category from the middle one (seed 1 gave weights 0.37, 0.34,
0.29); at rate 3 seed 1 gave (0.494, 0.207), (0.305, 1.03), (0.201, 2.90). Each
weight must come back within 0.06 and each rate within 25 %.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

from vantor_files import check, fail, run_batch, tree_length

KAPPA = 4.0
ALPHA = 0.8
PINV = 0.3
SITES = 20000
SEED = 1
BODY = """OUTPUT NREPS=1 DIR=@DIR@ PREFIX=inv FORMAT=NEX ANC=NO;
GENE 1 NSITES=%d STARTA=0.3 STARTC=0.2 STARTG=0.2 STARTT=0.3
  / 0: MODEL=HKY KAPPA=%g RATE=1 EQA=0.3 EQC=0.2 EQG=0.2 EQT=0.3
  GAMMAALPHA=%g GAMMACATS=4 PINV=%g;""" % (SITES, KAPPA, ALPHA, PINV)
FREE = ((0.5, 0.2), (0.3, 1.0), (0.2, 2.8))
FREE_BODY = BODY.replace("GAMMAALPHA=%g GAMMACATS=4 PINV=%g" % (ALPHA, PINV),
                         "FREERATE=(%s)" % ",".join("%g,%g" % pair for pair in FREE)).replace(
                             "RATE=1", "RATE=3")


def number_after(label, report):
    match = re.search(re.escape(label) + r"\s*([-+0-9.eE]+)", report)
    if match is None:
        fail("no '%s' in IQ-TREE's report" % label)
    return float(match.group(1))


def check_freerate(report):
    match = re.search(r"Site proportion and rates:\s*(.*)", report)
    if match is None:
        fail("no 'Site proportion and rates' in IQ-TREE's report")
    pairs = sorted((float(w), float(r))
                   for w, r in re.findall(r"\(([-+0-9.eE]+),([-+0-9.eE]+)\)", match.group(1)))
    check(len(pairs) == 3, "IQ-TREE reports %d categories, not 3" % len(pairs))
    pairs.sort(key=lambda pair: pair[1])
    print("FreeRate estimated %s (simulated %s)" % (pairs, FREE))
    for (weight, rate), (true_weight, true_rate) in zip(pairs, FREE):
        check(abs(weight - true_weight) <= 0.06,
              "weight %.4f is not within 0.06 of %g" % (weight, true_weight))
        check(abs(rate / true_rate - 1.0) <= 0.25,
              "rate %.4f is not within 25 %% of %g" % (rate, true_rate))


def main():
    cli, source_dir = sys.argv[1], sys.argv[2]
    freerate = sys.argv[3:] == ["freerate"]
    if shutil.which("iqtree2") is None:
        fail("iqtree2 is not on PATH (scripts/install-deps.sh installs the iqtree package)")
    with open(os.path.join(source_dir, "examples", "primates.tre")) as text:
        tree = text.read().strip()
    true_length = tree_length(tree)
    with tempfile.TemporaryDirectory(prefix="vantor-inv-") as work:
        nexus = run_batch(cli, work, "inv", tree, FREE_BODY if freerate else BODY, SEED)
        nexus += "/inv1.nex"
        prefix = work + "/fit"
        result = subprocess.run(
            ["iqtree2", "-s", nexus, "-m", "HKY+R3" if freerate else "HKY+I+G4", "-te", work + "/inv.tre", "-seed", "1",
             "-nt", "1", "-redo", "-quiet", "-pre", prefix],
            capture_output=True, text=True)
        check(result.returncode == 0, "iqtree2 failed: %s%s" % (result.stdout, result.stderr))
        with open(prefix + ".iqtree") as text:
            report = text.read()

    if freerate:
        check_freerate(report)
        return
    kappa = number_after("A-G:", report)
    pinv = number_after("Proportion of invariable sites:", report)
    alpha = number_after("Gamma shape alpha:", report)
    length = number_after("Total tree length (sum of branch lengths):", report)
    print("p %.4f (simulated %g), gamma shape %.4f (%g), kappa %.4f (%g), tree length %.4f (%.4f)"
          % (pinv, PINV, alpha, ALPHA, kappa, KAPPA, length, true_length))
    check(abs(pinv - PINV) <= 0.03, "p %.4f is not within 0.03 of %g" % (pinv, PINV))
    check(abs(alpha / ALPHA - 1.0) <= 0.20,
          "the gamma shape %.4f is not within 20 %% of %g" % (alpha, ALPHA))
    check(abs(kappa / KAPPA - 1.0) <= 0.10, "kappa %.4f is not within 10 %% of %g" % (kappa, KAPPA))
    check(abs(length / true_length - 1.0) <= 0.05,
          "the tree length %.4f is not within 5 %% of %.4f" % (length, true_length))


if __name__ == "__main__":
    main()
