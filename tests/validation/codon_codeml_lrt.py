"""Positive selection in codon alignments of `vantor-cli simulate`, judged by
codeml's test of it (PAML 4.9j, M7 against M8): alignments simulated under M8
with a tenth of the sites at omega = 3 must make the likelihood-ratio test
reject M7, alignments simulated under M7 must not, and M8's fit must find the
share and the omega of the selected class again.

Usage: codon_codeml_lrt.py VANTOR_CLI SOURCE_DIR

The tree: tests/validation/data/codon-10taxa.tree (10 taxa) scaled to a tree
length of 4 substitutions per codon. 300 codons under GY{1,2}+F3X4
(codeml_support.F3X4) with +M8{0.9,0.4,1.5,3} and with +M7{0.4,1.5}, seeds 1
to 3 each; codeml fits M7 and M8 in one run (NSsites = 7 8, CodonFreq = 2,
ncatG = 10), branch lengths fixed at the true ones (fix_blength = 2; estimated
from them, fix_blength = 1, the fits take seven times as long and give the
same verdicts: 2dlnL 122, 146 and 198 on M8 data at 500 codons). About two
minutes in all (15 to 25 s a fit).

Rules: 2 (lnL(M8) - lnL(M7)) > 5.99 (chi-square, 2 degrees of freedom, 5 %)
rejects M7. It must reject on all 3 M8 alignments and on at most 1 of the 3 M7
alignments. On the M8 alignments, M8's p0 within 0.1 of 0.9 and ws between 2
and 4.5. Measured: 2dlnL 123, 137 and 107 on M8 data (p0 0.90 to 0.92, ws 2.97
to 3.60), 0.02, 0.01 and 0.00 on M7 data.

Also: codeml's printed omega classes of M7 are the medians of ten equal slices
of the beta at its own p and q (R's qbeta, skipped without Rscript), the
discretisation Vantor's M7 and M8 simulate.

Exit status 77 (a skip for CTest) when codeml is not installed.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
from check_support import failures, fail, run
from codeml_support import (codeml_or_skip, f3x4_string, log_likelihood, model_sections,
                            number, read_fasta, run_codeml, write_paml_sequences)

CODONS = 300
TREE_LENGTH = 1.9998
SCALED_LENGTH = 4.0
SEEDS = (1, 2, 3)
CRITICAL = 5.99
SELECTED = ("M8", "+M8{0.9,0.4,1.5,3}")
NEUTRAL = ("M7", "+M7{0.4,1.5}")


def beta_medians(p, q, k=10):
    if shutil.which("Rscript") is None:
        return None
    done = subprocess.run(["Rscript", "-e", "cat(qbeta((2 * (0:%d) + 1) / %d, %r, %r))"
                           % (k - 1, 2 * k, p, q)], capture_output=True, text=True)
    if done.returncode != 0:
        return None
    return [float(x) for x in done.stdout.split()]


def class_omegas(section):
    """The w line of codeml's 'dN/dS (w) for site classes' table."""
    match = re.search(r"dN/dS \(w\) for site classes.*?\nw:\s*([^\n]*)", section, re.S)
    if match is None:
        print("FAIL: no site classes in codeml's report")
        sys.exit(1)
    return [float(x) for x in match.group(1).split()]


def main():
    cli, source = os.path.abspath(sys.argv[1]), sys.argv[2]
    codeml_or_skip()
    tree = os.path.abspath(os.path.join(source, "tests", "validation", "data",
                                        "codon-10taxa.tree"))
    scale = SCALED_LENGTH / TREE_LENGTH
    rejections = {}
    medians_checked = "the medians of ten equal slices at its p and q"
    with tempfile.TemporaryDirectory(prefix="vantor-codon-lrt-") as work:
        # codeml starts from the true lengths
        scaled_tree = os.path.join(work, "scaled.tree")
        with open(tree) as text, open(scaled_tree, "w") as out:
            out.write(re.sub(r":([0-9.]+)", lambda m: ":%.6f" % (float(m.group(1)) * scale),
                             text.read()))
        for label, site_model in (SELECTED, NEUTRAL):
            rejections[label] = 0
            for seed in SEEDS:
                name = "%s_s%d" % (label, seed)
                model = "GY{1,2}+" + f3x4_string() + site_model
                run([cli, "simulate", tree, "--scale", "%.6f" % scale, "-m", model, "-l",
                     str(CODONS), "-s", str(seed), "-o", name], work)
                write_paml_sequences(read_fasta(os.path.join(work, name + "_1.fas")),
                                     os.path.join(work, name + ".paml"))
                report, seconds = run_codeml(work, name, {
                    "seqfile": name + ".paml", "treefile": scaled_tree, "CodonFreq": 2,
                    "model": 0, "NSsites": "7 8", "fix_kappa": 0, "kappa": 2,
                    "fix_omega": 0, "omega": 0.4, "ncatG": 10, "fix_blength": 2})
                sections = model_sections(report)
                if 7 not in sections or 8 not in sections:
                    fail("%s: codeml's report lacks M7 or M8" % name)
                    continue
                statistic = 2 * (log_likelihood(sections[8]) - log_likelihood(sections[7]))
                p0 = number(r"p0 =\s*([0-9.eE+-]+)", sections[8], "M8's p0")
                ws = number(r"\) w =\s*([0-9.eE+-]+)", sections[8], "M8's w")
                p = number(r"\bp =\s*([0-9.eE+-]+)", sections[7], "M7's p")
                q = number(r"\bq =\s*([0-9.eE+-]+)", sections[7], "M7's q")
                rejected = statistic > CRITICAL
                rejections[label] += rejected
                print("%s seed %d (%.0f s): 2dlnL %.2f (%s), M8 p0 %.3f ws %.3f, M7 p %.3f q %.3f"
                      % (label, seed, seconds, statistic, "M7 rejected" if rejected else "kept",
                         p0, ws, p, q))
                if label == "M8":
                    if abs(p0 - 0.9) > 0.1:
                        fail("%s: M8's p0 %.3f is not within 0.1 of 0.9" % (name, p0))
                    if not 2 <= ws <= 4.5:
                        fail("%s: M8's ws %.3f is not between 2 and 4.5" % (name, ws))
                medians = beta_medians(p, q)
                omegas = class_omegas(sections[7])
                if medians is None:
                    medians_checked = "unchecked (no Rscript)"
                elif len(omegas) != 10 or any(abs(a - b) > 1e-4 + 1e-3 * b
                                              for a, b in zip(omegas, medians)):
                    fail("%s: codeml's M7 classes %s are not the beta medians %s"
                         % (name, omegas, ["%.5f" % m for m in medians]))
    print("codeml's M7 omega classes: " + medians_checked)
    print("M7 rejected on %d of %d M8 alignments and %d of %d M7 alignments"
          % (rejections["M8"], len(SEEDS), rejections["M7"], len(SEEDS)))
    if rejections["M8"] < len(SEEDS):
        fail("the test rejected M7 on only %d of %d M8 alignments" % (rejections["M8"],
                                                                      len(SEEDS)))
    if rejections["M7"] > 1:
        fail("the test rejected M7 on %d of %d M7 alignments" % (rejections["M7"], len(SEEDS)))
    if failures:
        sys.exit(1)


if __name__ == "__main__":
    main()
