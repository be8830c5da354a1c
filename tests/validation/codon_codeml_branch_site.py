"""Branch-site model A in codon alignments of `vantor-cli simulate`, judged by
codeml's branch-site test (PAML 4.9j; model = 2, NSsites = 2, omega2 free
against omega2 = 1): alignments simulated with positive selection on the marked
branch must make the test reject the null, alignments simulated with omega2 = 1
must not, and model A's fit must find the class shares and the background
omega again.

Usage: codon_codeml_branch_site.py VANTOR_CLI SOURCE_DIR

The tree: tests/validation/data/codon-10taxa.tree scaled to a tree length of 4
substitutions per codon, the branch above T08 and T10 (1.27 substitutions per
codon after scaling) marked #1 as the foreground, in the simulated tree and in
codeml's alike. 500 codons under GY{1,2}+F3X4 (codeml_support.F3X4) with
+BSA{0.6,0.2,0.1,6} and with +BSA{0.6,0.2,0.1,1}, seeds 1 to 3 each; branch
lengths fixed at the true ones (fix_blength = 2). About a minute in all (4 to
10 s a fit).

Rules: 2 (lnL(A) - lnL(A, omega2 = 1)) > 3.84 (chi-square, 1 degree of
freedom, 5 %; conservative, the null distribution being half 0 and half
chi-square 1) rejects the null. It must reject on all 3 alignments with
omega2 = 6 and on at most 1 of the 3 with omega2 = 1. On the selected
alignments model A's p0 within 0.1 of 0.6, p1 within 0.1 of 0.2, omega0
within 0.05 of 0.1 and omega2 above 2 (one branch of 500 codons says little
about omega2). Measured: 2dlnL 50.3, 60.3 and 53.7 with omega2 = 6 (p0 0.633
to 0.649, p1 0.185 to 0.222, omega0 0.096 to 0.109, omega2 7.5 to 10.0), 1.81,
0.00 and 0.00 with omega2 = 1. At 3000 codons (seed 5) model A gave p0 0.598,
p1 0.198, omega0 0.103 and omega2 5.98: the foreground branch is scaled as
codeml scales it (a foreground branch scaled by the background's classes would
carry about 2.7 times the substitutions its length says, and omega2 would
come out far above 6).

Exit status 77 (a skip for CTest) when codeml is not installed.
"""

import os
import re
import sys
import tempfile
from check_support import failures, fail, run
from codeml_support import (codeml_or_skip, f3x4_string, log_likelihood, read_fasta,
                            run_codeml, write_paml_sequences)

CODONS = 500
TREE_LENGTH = 1.9998
SCALED_LENGTH = 4.0
SEEDS = (1, 2, 3)
CRITICAL = 3.84
P0, P1, OMEGA0 = 0.6, 0.2, 0.1


def site_classes(report):
    """codeml's table of model A's classes: proportions, background and
    foreground omegas, each a list over classes 0, 1, 2a, 2b."""
    block = report.split("MLEs of dN/dS (w) for site classes", 1)
    rows = {}
    if len(block) == 2:
        for line in block[1].splitlines()[:8]:
            for label in ("proportion", "background w", "foreground w"):
                if line.startswith(label):
                    rows[label] = [float(x) for x in line[len(label):].split()]
    if len(rows) != 3:
        print("FAIL: no site classes in codeml's report")
        sys.exit(1)
    return rows


def main():
    cli, source = os.path.abspath(sys.argv[1]), sys.argv[2]
    codeml_or_skip()
    tree = os.path.join(source, "tests", "validation", "data", "codon-10taxa.tree")
    scale = SCALED_LENGTH / TREE_LENGTH
    rejections = {}
    with tempfile.TemporaryDirectory(prefix="vantor-codon-bsa-") as work:
        marked = os.path.join(work, "marked.tree")
        with open(tree) as text:
            newick = re.sub(r":([0-9.]+)", lambda m: ":%.6f" % (float(m.group(1)) * scale),
                            text.read())
        newick, marks = re.subn(r"(\(T08:[0-9.]+,T10:[0-9.]+\))", r"\1#1", newick)
        if marks != 1:
            print("FAIL: the tree has no clade (T08,T10) to mark")
            sys.exit(1)
        with open(marked, "w") as out:
            out.write(newick)
        for omega2 in (6, 1):
            rejections[omega2] = 0
            for seed in SEEDS:
                name = "w%d_s%d" % (omega2, seed)
                model = "GY{1,2}+%s+BSA{%g,%g,%g,%g}" % (f3x4_string(), P0, P1, OMEGA0, omega2)
                run([cli, "simulate", marked, "-m", model, "-l", str(CODONS), "-s", str(seed),
                     "-o", name], work)
                write_paml_sequences(read_fasta(os.path.join(work, name + "_1.fas")),
                                     os.path.join(work, name + ".paml"))
                fits, seconds = {}, 0.0
                for fit, fixed, start in (("A", 0, 1.5), ("null", 1, 1)):
                    report, took = run_codeml(work, name + fit, {
                        "seqfile": name + ".paml", "treefile": marked, "CodonFreq": 2,
                        "model": 2, "NSsites": 2, "fix_kappa": 0, "kappa": 2,
                        "fix_omega": fixed, "omega": start, "fix_blength": 2})
                    fits[fit] = report
                    seconds += took
                statistic = 2 * (log_likelihood(fits["A"]) - log_likelihood(fits["null"]))
                classes = site_classes(fits["A"])
                p0, p1 = classes["proportion"][0], classes["proportion"][1]
                w0, w2 = classes["background w"][0], classes["foreground w"][2]
                rejected = statistic > CRITICAL
                rejections[omega2] += rejected
                print("omega2 = %d seed %d (%.0f s): 2dlnL %.2f (%s); model A: p0 %.3f p1 %.3f "
                      "w0 %.3f w2 %.3f" % (omega2, seed, seconds, statistic,
                                           "null rejected" if rejected else "kept", p0, p1,
                                           w0, w2))
                if omega2 != 1:
                    for label, value, truth, bound in (("p0", p0, P0, 0.1), ("p1", p1, P1, 0.1),
                                                       ("omega0", w0, OMEGA0, 0.05)):
                        if abs(value - truth) > bound:
                            fail("%s: model A's %s %.3f is not within %g of %g"
                                 % (name, label, value, bound, truth))
                    if w2 <= 2:
                        fail("%s: model A's omega2 %.3f is not above 2" % (name, w2))
    print("the null rejected on %d of %d alignments with omega2 = 6 and %d of %d with "
          "omega2 = 1" % (rejections[6], len(SEEDS), rejections[1], len(SEEDS)))
    if rejections[6] < len(SEEDS):
        fail("the test rejected the null on only %d of %d selected alignments"
             % (rejections[6], len(SEEDS)))
    if rejections[1] > 1:
        fail("the test rejected the null on %d of %d alignments without selection"
             % (rejections[1], len(SEEDS)))
    if failures:
        sys.exit(1)


if __name__ == "__main__":
    main()
