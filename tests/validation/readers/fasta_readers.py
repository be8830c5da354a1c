"""FASTA files of a fixed-seed run read by Biopython (Bio.AlignIO, Bio.SeqIO) and
DendroPy: every leaf name and sequence as the run wrote them.

Usage: fasta_readers.py VANTOR_CLI
"""

import sys
import tempfile

from vantor_files import check, read_mega, run_batch

try:
    import dendropy
    from Bio import AlignIO, SeqIO
except ImportError as error:
    print("FAIL: %s (scripts/install-deps.sh installs python3-biopython and "
          "python3-dendropy)" % error, file=sys.stderr)
    sys.exit(1)

# Numeric labels, which FASTA writes bare; names with underscores, dots and hyphens.
TREE = ("((12:0.1,Homo_sapiens:0.15):0.05,(7:0.2,Rattus-norvegicus:0.1):0.07,"
        "(Mus.musculus:0.3,Gallus_gallus_domesticus:0.2):0.1);")
# Two genes, the first with insertions and deletions: gaps, rows longer than one
# 80-column line, and rows whose length is not a multiple of 80.
BODY = """OUTPUT NREPS=2 DIR=@DIR@ PREFIX=reads FORMAT=%s ANC=NO;
NGENES 2;
GENE 1 NSITES=300 / 0: MODEL=HKY KAPPA=3 RATE=1 DOINS=YES INSRATE=10 INSSIZE=3
  DODEL=YES DELRATE=10 DELSIZE=3;
GENE 2 NSITES=170 / 0: MODEL=JC RATE=0.5;"""
SEED = 5


def main():
    cli = sys.argv[1]
    with tempfile.TemporaryDirectory(prefix="vantor-readers-") as work:
        fasta_dir = run_batch(cli, work, "fasta", TREE, BODY % "FAS", SEED)
        mega_dir = run_batch(cli, work, "mega", TREE, BODY % "MEG", SEED)
        for replicate in (1, 2):
            fasta = "%s/reads%d.fas" % (fasta_dir, replicate)
            expected, gene_lengths = read_mega("%s/reads%d.meg" % (mega_dir, replicate))
            check(len(expected) == 6, "the MEGA reference lists %d leaves" % len(expected))
            check(any("-" in seq for _, seq in expected), "the fixture has no gaps")
            check(sum(gene_lengths) > 160 and sum(gene_lengths) % 80 != 0,
                  "the fixture's rows do not wrap unevenly")

            alignment = AlignIO.read(fasta, "fasta")
            got = [(record.id, str(record.seq)) for record in alignment]
            check(got == expected, "Bio.AlignIO read %s differently: %r" % (fasta, got))
            check(alignment.get_alignment_length() == sum(gene_lengths),
                  "Bio.AlignIO alignment length %d" % alignment.get_alignment_length())

            records = list(SeqIO.parse(fasta, "fasta"))
            got = [(record.id, str(record.seq)) for record in records]
            check(got == expected, "Bio.SeqIO read %s differently: %r" % (fasta, got))
            check(all(record.description == record.id for record in records),
                  "Bio.SeqIO found text after a name: %r" % [r.description for r in records])

            matrix = dendropy.DnaCharacterMatrix.get(path=fasta, schema="fasta")
            got = [(taxon.label, matrix[taxon].symbols_as_string()) for taxon in matrix]
            check(got == expected, "DendroPy read %s differently: %r" % (fasta, got))
        print("Bio.AlignIO, Bio.SeqIO and DendroPy read both FASTA files intact")


if __name__ == "__main__":
    main()
