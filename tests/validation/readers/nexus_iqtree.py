"""NEXUS files of a fixed-seed run read by IQ-TREE 2: the rows (which carry no
labels) under the names of the taxa block, the charset block as partitions, and
a fixed tree (-te) whose numeric leaves carry the T prefix of the taxa block.

Usage: nexus_iqtree.py VANTOR_CLI
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

from vantor_files import check, fail, numeric, read_mega, run_batch

# Numeric labels (T1, T2 and T3 in the taxa block) beside plain names.
TREE = "((1:0.1,2:0.15):0.05,(Homo_sapiens:0.2,3:0.1):0.07,Mus:0.3);"
BODY = """OUTPUT NREPS=1 DIR=@DIR@ PREFIX=part FORMAT=%s ANC=NO;
NGENES 2;
GENE 1 NSITES=600 / 0: MODEL=K2 KAPPA=3 RATE=1 DOINS=YES INSRATE=20 INSSIZE=3
  DODEL=YES DELRATE=20 DELSIZE=3;
GENE 2 NSITES=400 / 0: MODEL=GENRES RATE=1 EQA=0.2 EQC=0.3 EQG=0.3 EQT=0.2
  GENRESPAR=(1,3,0.5,1,4,1) GAMMAALPHA=1;"""
SEED = 3


def iqtree(*arguments):
    result = subprocess.run(["iqtree2"] + list(arguments), capture_output=True, text=True)
    check(result.returncode == 0, "iqtree2 %s failed: %s%s"
          % (" ".join(arguments), result.stdout, result.stderr))


def read_fasta(path):
    entries = []
    with open(path) as text:
        for line in text:
            line = line.strip()
            if line.startswith(">"):
                entries.append([line[1:], ""])
            elif line:
                entries[-1][1] += line
    return [tuple(entry) for entry in entries]


def main():
    cli = sys.argv[1]
    if shutil.which("iqtree2") is None:
        fail("iqtree2 is not on PATH (scripts/install-deps.sh installs the iqtree package)")
    with tempfile.TemporaryDirectory(prefix="vantor-iqtree-") as work:
        nexus = run_batch(cli, work, "nexus", TREE, BODY % "NEX", SEED) + "/part1.nex"
        expected, gene_lengths = read_mega(run_batch(cli, work, "mega", TREE, BODY % "MEG",
                                                     SEED) + "/part1.meg")
        expected = [("T" + name if numeric(name) else name, seq) for name, seq in expected]
        check(gene_lengths[0] > 600, "gene 1 received no insertions: the ranges are not tested")

        # The alignment as IQ-TREE reads it, written back out.
        iqtree("-s", nexus, "--out-aln", work + "/read.fasta", "--out-format", "fasta",
               "-quiet", "-redo", "-pre", work + "/read")
        got = read_fasta(work + "/read.fasta")
        check(got == expected, "IQ-TREE read the rows differently: %r" % got)

        # Partitions from the charset block and a fixed tree with T-prefixed leaves.
        fixed = re.sub(r"(?<=[(,])([0-9]+)(?=:)", r"T\1", TREE)
        with open(work + "/fixed.tre", "w") as out:
            out.write(fixed + "\n")
        prefix = work + "/part"
        iqtree("-s", nexus, "-p", nexus, "-te", work + "/fixed.tre", "-m", "HKY",
               "-seed", "1", "-nt", "1", "-redo", "-quiet", "-pre", prefix)
        with open(prefix + ".iqtree") as text:
            report = text.read()
        check("Input data: 5 taxa with 2 partitions and %d total sites" % sum(gene_lengths)
              in report, "IQ-TREE did not report 5 taxa, 2 partitions and %d sites"
              % sum(gene_lengths))
        for number, length in enumerate(gene_lengths, start=1):
            row = re.search(r"^\s*%d\s+Gene%d\s+DNA\s+5\s+(\d+)\s" % (number, number), report,
                            re.MULTILINE)
            check(row is not None and int(row.group(1)) == length,
                  "partition Gene%d should have %d sites" % (number, length))
        with open(prefix + ".treefile") as text:
            leaves = sorted(re.findall(r"[(,]([^():,;]+):", text.read()))
        check(leaves == sorted(name for name, _ in expected),
              "the fixed tree's leaves came back as %r" % leaves)
        print("IQ-TREE read the NEXUS rows, its %d partitions and the fixed tree"
              % len(gene_lengths))


if __name__ == "__main__":
    main()
