"""IQ-TREE 2 re-estimates the parameters of an HKY+G alignment simulated on the
example tree: kappa, the gamma shape and the total tree length, with the tree's
topology fixed (-te) and the model HKY+G.

Usage: iqtree_hky_gamma.py VANTOR_CLI SOURCE_DIR [indels]

With "indels", the same gene also has insertions and deletions (each every 20
substitutions, mean length 3), and IQ-TREE reads the gaps as missing data. Gap
columns are not sites, so the branch lengths still mean substitutions per base
and the same bounds hold (seeds 1 to 3 gave tree lengths 1.98, 2.01 and 1.98).

Size and tolerances. One gene of 20000 sites on examples/primates.tre (12 leaves,
lengths summing to 2.13), rate 1, kappa 4, gamma shape 0.5, no indels. IQ-TREE's
+G is four discrete categories, each at its mean rate, fitted to rates drawn from
the continuous distribution. That mismatch costs the fit some of the fastest
sites' substitutions: over seeds 1 to 8 at this size the estimates were kappa
3.88 on average (sd 0.07), shape 0.503 (sd 0.013) and tree length 2.007 (sd
0.022), 6 % short. With more categories the tree length climbs back towards
2.13 (2.09 over two seeds with 16, 2.11 over six with 32), and without gamma
(model HKY) it is 2.14 and kappa 4.0. So the bounds are about four standard deviations around the
biased means:
  kappa        within 10 % of 4    (3.6 to 4.4)
  shape        within 12 % of 0.5  (0.44 to 0.56)
  tree length  from 11 % below to 3 % above 2.13 (1.90 to 2.19)
They still fail an engine that confuses kappa with its half or its double, uses
the wrong gamma shape (or none), or scales the rates or the branch lengths
wrongly by a tenth. The base frequencies (IQ-TREE counts them) are checked too.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

from vantor_files import check, fail, run_batch, tree_length

KAPPA = 4.0
ALPHA = 0.5
RATE = 1.0
FREQS = (0.3, 0.2, 0.2, 0.3)
SITES = 20000
SEED = 1
BODY = """OUTPUT NREPS=1 DIR=@DIR@ PREFIX=hky FORMAT=NEX ANC=NO;
GENE 1 NSITES=%d STARTA=%g STARTC=%g STARTG=%g STARTT=%g
  / 0: MODEL=HKY KAPPA=%g RATE=%g EQA=%g EQC=%g EQG=%g EQT=%g GAMMAALPHA=%g@INDELS@;""" % (
    (SITES,) + FREQS + (KAPPA, RATE) + FREQS + (ALPHA,))
INDELS = "\n  DOINS=YES INSRATE=20 INSSIZE=3 DODEL=YES DELRATE=20 DELSIZE=3"


def number_after(label, report):
    match = re.search(re.escape(label) + r"\s*([-+0-9.eE]+)", report)
    if match is None:
        fail("no '%s' in IQ-TREE's report" % label)
    return float(match.group(1))


def main():
    cli, source_dir = sys.argv[1], sys.argv[2]
    indels = sys.argv[3:] == ["indels"]
    if shutil.which("iqtree2") is None:
        fail("iqtree2 is not on PATH (scripts/install-deps.sh installs the iqtree package)")
    with open(os.path.join(source_dir, "examples", "primates.tre")) as text:
        tree = text.read().strip()
    true_length = RATE * tree_length(tree)
    with tempfile.TemporaryDirectory(prefix="vantor-hky-") as work:
        body = BODY.replace("@INDELS@", INDELS if indels else "")
        nexus = run_batch(cli, work, "hky", tree, body, SEED) + "/hky1.nex"
        prefix = work + "/fit"
        result = subprocess.run(
            ["iqtree2", "-s", nexus, "-m", "HKY+G", "-te", work + "/hky.tre", "-seed", "1",
             "-nt", "1", "-redo", "-quiet", "-pre", prefix],
            capture_output=True, text=True)
        check(result.returncode == 0, "iqtree2 failed: %s%s" % (result.stdout, result.stderr))
        with open(prefix + ".iqtree") as text:
            report = text.read()

    kappa = number_after("A-G:", report)
    alpha = number_after("Gamma shape alpha:", report)
    length = number_after("Total tree length (sum of branch lengths):", report)
    print("kappa %.4f (simulated %g), gamma shape %.4f (%g), tree length %.4f (%.4f)"
          % (kappa, KAPPA, alpha, ALPHA, length, true_length))
    check(abs(kappa / KAPPA - 1.0) <= 0.10, "kappa %.4f is not within 10 %% of %g" % (kappa, KAPPA))
    check(abs(alpha / ALPHA - 1.0) <= 0.12,
          "the gamma shape %.4f is not within 12 %% of %g" % (alpha, ALPHA))
    check(-0.11 <= length / true_length - 1.0 <= 0.03,
          "the tree length %.4f is not within -11 %% to +3 %% of %.4f" % (length, true_length))
    for base, freq in zip("ACGT", FREQS):
        estimate = number_after("pi(%s) =" % base, report)
        check(abs(estimate - freq) <= 0.015,
              "pi(%s) %.4f is not within 0.015 of %g" % (base, estimate, freq))


if __name__ == "__main__":
    main()
