"""PHYLIP (strict and relaxed), labelled NEXUS, the separate ancestral FASTA
file with its named tree, and their gzip-compressed forms, read by Biopython,
DendroPy, IQ-TREE 2 and R's ape: every name and sequence as the run made them.

Usage: standard_formats.py VANTOR_CLI SOURCE_DIR
"""

import gzip
import os
import shutil
import subprocess
import sys
import tempfile

from vantor_files import check, fail, read_mega, run_batch

try:
    import dendropy
    from Bio import AlignIO, SeqIO
except ImportError as error:
    fail("%s (scripts/install-deps.sh installs python3-biopython and python3-dendropy)" % error)

# Numeric labels; names with underscores, dots and hyphens (quoted in NEXUS);
# names longer than 10 characters, distinct once cut; an inner label and
# inner nodes without one.
TREE = ("((12:0.1,Homo_sapiens:0.15):0.05,(7:0.2,Rattus-norvegicus:0.1)Muridae:0.07,"
        "(Mus.musculus:0.3,Gallus_gallus_domesticus:0.2):0.1);")
BODY = """OUTPUT NREPS=2 DIR=@DIR@ PREFIX=reads FORMAT=%s ANC=NO %s;
NGENES 2;
GENE 1 NSITES=300 / 0: MODEL=HKY KAPPA=3 RATE=1 DOINS=YES INSRATE=10 INSSIZE=3
  DODEL=YES DELRATE=10 DELSIZE=3;
GENE 2 NSITES=170 / 0: MODEL=JC RATE=0.5;"""
SEED = 5

R_SCRIPT = r"""
suppressMessages(library(ape))
args <- commandArgs(trailingOnly = TRUE)
kind <- args[1]; path <- args[2]
show <- function(names, seqs) cat(paste0(names, "\t", toupper(seqs), "\n"), sep = "")
if (kind == "phylip") {
  x <- read.dna(path, format = "sequential", as.character = TRUE, as.matrix = TRUE)
  show(rownames(x), apply(x, 1, paste, collapse = ""))
} else if (kind == "nexus") {
  x <- read.nexus.data(path)
  show(names(x), sapply(x, paste, collapse = ""))
} else if (kind == "fasta") {
  x <- as.character(read.FASTA(path))
  show(names(x), sapply(x, paste, collapse = ""))
} else if (kind == "tree") {
  t <- read.tree(path)
  cat(paste0(c(t$tip.label, t$node.label), "\n"), sep = "")
}
"""


def opener(path):
    return gzip.open(path, "rt") if path.endswith(".gz") else open(path)


def cut_names(rows):
    return [(name[:10], seq) for name, seq in rows]


def biopython(path, schema):
    with opener(path) as handle:
        return [(record.id, str(record.seq)) for record in AlignIO.read(handle, schema)]


def dendropy_rows(path, schema, **options):
    with opener(path) as handle:
        matrix = dendropy.DnaCharacterMatrix.get(file=handle, schema=schema, **options)
    return [(taxon.label, matrix[taxon].symbols_as_string()) for taxon in matrix]


def iqtree_rows(path, work):
    out = os.path.join(work, "iqtree-read")
    result = subprocess.run(["iqtree2", "-s", path, "--out-aln", out + ".fa", "--out-format",
                             "fasta", "-quiet", "-redo", "-pre", out],
                            capture_output=True, text=True, errors="replace")
    check(result.returncode == 0, "iqtree2 could not read %s: %s%s"
          % (path, result.stdout, result.stderr))
    rows = []
    with open(out + ".fa") as text:
        for line in text:
            line = line.strip()
            if line.startswith(">"):
                rows.append([line[1:], ""])
            elif line:
                rows[-1][1] += line
    return [tuple(row) for row in rows]


def ape(kind, path, script):
    result = subprocess.run(["Rscript", script, kind, path], capture_output=True, text=True,
                            errors="replace")
    check(result.returncode == 0, "R ape could not read %s: %s" % (path, result.stderr))
    lines = result.stdout.splitlines()
    if kind == "tree":
        return lines
    return [tuple(line.split("\t")) for line in lines]


def check_alignment(path, schema, expected, work, script, programs):
    """Every reader of the format gives the expected rows; IQ-TREE and R, which
    take seconds to start, when `programs` is set."""
    readers = {
        "phylip": [("Bio.AlignIO", lambda: biopython(path, "phylip")),
                   ("DendroPy", lambda: dendropy_rows(path, "phylip", strict=True))],
        "phylip-relaxed": [("Bio.AlignIO", lambda: biopython(path, "phylip-relaxed")),
                           ("DendroPy", lambda: dendropy_rows(path, "phylip"))],
        "nexus": [("Bio.AlignIO", lambda: biopython(path, "nexus")),
                  ("DendroPy", lambda: dendropy_rows(path, "nexus",
                                                     preserve_underscores=True))],
    }[schema]
    # IQ-TREE 2.0.7 reads PHYLIP through zlib but hands NEXUS to its NEXUS
    # library as the raw bytes, so it takes .nex.gz only decompressed.
    if programs and not (schema == "nexus" and path.endswith(".gz")):
        readers.append(("IQ-TREE", lambda: iqtree_rows(path, work)))
    if programs:
        readers.append(("R ape", lambda: ape("nexus" if schema == "nexus" else "phylip", path,
                                             script)))
    for reader, read in readers:
        got = read()
        check(got == expected, "%s read %s differently:\n%r\nexpected\n%r"
              % (reader, path, got, expected))


def check_ancestral(fasta, tree, leaves, script, programs):
    """The ancestral file names every node of the tree beside it, leaves with
    the alignment's rows, and every sequence has the alignment's length."""
    with opener(fasta) as handle:
        records = [(record.id, str(record.seq)) for record in SeqIO.parse(handle, "fasta")]
    sequences = dict(records)
    check(len(sequences) == len(records), "names repeat in %s" % fasta)
    width = len(leaves[0][1])
    check(all(len(seq) == width for _, seq in records), "ragged rows in %s" % fasta)
    for name, seq in leaves:
        check(sequences.get(name) == seq, "%s holds leaf %s differently" % (fasta, name))

    with opener(tree) as handle:
        parsed = dendropy.Tree.get(file=handle, schema="newick", preserve_underscores=True)
    names = [node.taxon.label if node.is_leaf() else node.label
             for node in parsed.preorder_node_iter()]
    check(names == [name for name, _ in records],
          "DendroPy read the nodes of %s as %r, the FASTA file lists %r"
          % (tree, names, [name for name, _ in records]))
    check("Muridae" in names and "Node0" in names, "inner names missing: %r" % names)

    if not programs:
        return
    ape_names = ape("tree", tree, script)
    check(sorted(ape_names) == sorted(sequences), "R ape read the nodes of %s as %r"
          % (tree, ape_names))
    ape_fasta = ape("fasta", fasta, script)
    check(sorted(ape_fasta) == sorted(records), "R ape read %s differently" % fasta)


def check_names_agree(alignment, tree, work):
    """IQ-TREE takes the named tree as the fixed tree of the alignment: the
    leaves' names are the same in both files, numeric labels included."""
    prefix = os.path.join(work, "iqtree-fixed")
    result = subprocess.run(["iqtree2", "-s", alignment, "-te", tree, "-m", "JC", "-nt", "1",
                             "-seed", "1", "-quiet", "-redo", "-pre", prefix],
                            capture_output=True, text=True, errors="replace")
    check(result.returncode == 0, "IQ-TREE did not take %s as the tree of %s: %s%s"
          % (tree, alignment, result.stdout, result.stderr))


def main():
    cli = sys.argv[1]
    for tool in ("iqtree2", "Rscript"):
        if shutil.which(tool) is None:
            fail("%s is not on PATH (scripts/install-deps.sh installs iqtree and r-cran-ape)"
                 % tool)
    with tempfile.TemporaryDirectory(prefix="vantor-standard-") as work:
        script = os.path.join(work, "read.R")
        with open(script, "w") as out:
            out.write(R_SCRIPT)
        mega_dir = run_batch(cli, work, "mega", TREE, BODY % ("MEG", ""), SEED)
        cases = [("PHYLIP", "phylip", ".phy"), ("RELAXED-PHYLIP", "phylip-relaxed", ".phy"),
                 ("NEXUS", "nexus", ".nex")]
        for gz in ("", ".gz"):
            for keyword, schema, extension in cases:
                name = "%s%s" % (schema.replace("-", "_"), gz.replace(".", "_"))
                options = "ANCFILE=YES" + (" GZIP=YES" if gz else "")
                out_dir = run_batch(cli, work, name, TREE, BODY % (keyword, options), SEED)
                for replicate in (1, 2):
                    expected, gene_lengths = read_mega("%s/reads%d.meg" % (mega_dir, replicate))
                    check(any("-" in seq for _, seq in expected), "the fixture has no gaps")
                    path = "%s/reads%d%s%s" % (out_dir, replicate, extension, gz)
                    rows = cut_names(expected) if schema == "phylip" else expected
                    check_alignment(path, schema, rows, work, script, replicate == 1)
                    tree = "%s/reads%d.anc.tre%s" % (out_dir, replicate, gz)
                    check_ancestral("%s/reads%d.anc.fas%s" % (out_dir, replicate, gz), tree,
                                    expected, script, replicate == 1)
                    if replicate == 1 and not gz and schema != "phylip":
                        check_names_agree(path, tree, work)

        # Names that strict PHYLIP would cut to the same ten characters.
        tree = "((Homo_sapiens_1:0.1,Homo_sapiens_2:0.1):0.1,Mus:0.2);"
        tree_path = os.path.join(work, "collide.tre")
        with open(tree_path, "w") as out:
            out.write(tree + "\n")
        batch = os.path.join(work, "collide.batch")
        with open(batch, "w") as out:
            out.write("TREE %s;\nOUTPUT NREPS=1 DIR=%s/collide FORMAT=PHYLIP;\nEXECUTE;\nQUIT;\n"
                      % (tree_path, work))
        result = subprocess.run([cli, "batch", batch, "--seed", "1"], capture_output=True,
                                text=True)
        message = result.stdout + result.stderr
        check(result.returncode != 0 and "Homo_sapiens_1" in message
              and "Homo_sapiens_2" in message and "relaxed PHYLIP" in message,
              "colliding strict PHYLIP names: %d %s" % (result.returncode, message))
        check(not os.listdir(os.path.join(work, "collide")), "a refused file was written")
        print("Biopython, DendroPy, IQ-TREE and R ape read PHYLIP, relaxed PHYLIP, labelled "
              "NEXUS and the ancestral files, plain and compressed, intact")


if __name__ == "__main__":
    main()
