"""Codon alignments of `vantor-cli simulate` judged by codeml (PAML 4.9j): fitting
the simulated model (M0, one omega), codeml must give kappa, omega and the tree
length back.

Usage: codon_codeml.py VANTOR_CLI SOURCE_DIR [SEED]

The tree: tests/validation/data/codon-20taxa.tree (20 taxa, lengths summing to
3.9997 substitutions per codon). 2000 codons, seed 1 unless given, F3x4
nucleotide frequencies unequal at every position (codeml_support.F3X4):
- GY{0.3,2.5}+F3X4 fitted with codeml's M0 and CodonFreq = 2 (F3x4);
- MGK{0.3,2.5}+F3X4 fitted with M0 and CodonFreq = 5 (F3x4MG, codeml's
  Muse-Gaut form, whose rates take the target nucleotide's frequency).
Topology fixed, branch lengths estimated from the true ones (fix_blength = 1,
method = 1: one branch at a time, the same optimum as method = 0 at a
fifteenth of the time). About half a minute in all.

Bounds: kappa and omega within 10 %, the tree length within 5 %. With about
8000 substitutions in the alignment the tree length's sampling error is about
1 % (1 / sqrt(8000) from the count alone, more for the fit). Over seeds 1 to 3
the fits missed kappa by 3.8 %, omega by 4.2 % and the tree length by 1.6 % at
worst; at 1000 codons (seeds 1 to 6) kappa and omega missed by up to 8.1 % and
9.8 %, too close to the bound, hence 2000. codeml's branch length is the
expected number of nucleotide substitutions per codon, Vantor's too: a tree
scaled per nucleotide would miss by a factor of three, and omega and kappa
swapped, or F3x4 read in another order, would be far outside.

Exit status 77 (a skip for CTest) when codeml is not installed.
"""

import os
import sys
import tempfile
from check_support import failures, fail, run
from codeml_support import (codeml_or_skip, f3x4_string, number, read_fasta,
                            run_codeml, tree_length, write_paml_sequences)

CODONS = 2000
OMEGA = 0.3
KAPPA = 2.5
TREE_LENGTH = 3.9997

# Vantor's model name, codeml's CodonFreq for the same frequencies
CASES = [("GY", 2), ("MGK", 5)]


def main():
    cli, source = os.path.abspath(sys.argv[1]), sys.argv[2]
    seed = int(sys.argv[3]) if len(sys.argv) > 3 else 1
    codeml_or_skip()
    tree = os.path.abspath(os.path.join(source, "tests", "validation", "data",
                                        "codon-20taxa.tree"))
    with tempfile.TemporaryDirectory(prefix="vantor-codon-codeml-") as work:
        for name, codon_freq in CASES:
            model = "%s{%g,%g}+%s" % (name, OMEGA, KAPPA, f3x4_string())
            run([cli, "simulate", tree, "-m", model, "-l", str(CODONS), "-s", str(seed),
                 "-o", name], work)
            write_paml_sequences(read_fasta(os.path.join(work, name + "_1.fas")),
                                 os.path.join(work, name + ".paml"))
            report, seconds = run_codeml(work, name, {
                "seqfile": name + ".paml", "treefile": tree, "CodonFreq": codon_freq,
                "model": 0, "NSsites": 0, "fix_kappa": 0, "kappa": 2, "fix_omega": 0,
                "omega": 0.5, "fix_blength": 1})
            kappa = number(r"kappa \(ts/tv\) =\s*([0-9.eE+-]+)", report, "kappa")
            omega = number(r"omega \(dN/dS\) =\s*([0-9.eE+-]+)", report, "omega")
            length = tree_length(report)
            print("%-28s codeml (CodonFreq %d, %.0f s): kappa %.4f, omega %.4f, tree length "
                  "%.4f" % (model.split("+")[0], codon_freq, seconds, kappa, omega, length))
            for label, value, truth, bound in (("kappa", kappa, KAPPA, 0.10),
                                               ("omega", omega, OMEGA, 0.10),
                                               ("the tree length", length, TREE_LENGTH, 0.05)):
                if abs(value / truth - 1) > bound:
                    fail("%s: %s %.4f is not within %g %% of %g"
                         % (model, label, value, bound * 100, truth))
    if failures:
        sys.exit(1)


if __name__ == "__main__":
    main()
