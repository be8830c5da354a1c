"""The alignments that tree programs read, read by FastTree, RAxML and R's
phangorn: PHYLIP (strict and relaxed) and FASTA from a batch file (whose FASTA
keeps CR LF) and from vantor-cli simulate (LF throughout), and phangorn's NEXUS.

Each program must give back the run's taxa and length, and more: FastTree's
distance matrix must be the Jukes-Cantor distances of the rows as the run made
them (so every row was read whole, under its own name), RAxML's count of
distinct site patterns and share of gaps those of the rows, and phangorn the
rows themselves. The reference rows come from the MEGA file of a run with the
same seed, which lists every leaf by name.

Usage: inference_readers.py VANTOR_CLI SOURCE_DIR
"""

import math
import os
import re
import shutil
import subprocess
import sys
import tempfile

from vantor_files import check, fail, read_mega, run_batch

# Numeric labels, names longer than 10 characters (distinct once cut), dots and
# hyphens, an inner label.
TREE = ("((12:0.1,Homo_sapiens:0.15):0.05,(7:0.2,Rattus-norvegicus:0.1)Muridae:0.07,"
        "(Mus.musculus:0.3,Gallus_gallus_domesticus:0.2):0.1);")
# Two genes, the first with insertions and deletions: gap columns, and FASTA
# rows that wrap unevenly.
BODY = """OUTPUT NREPS=1 DIR=@DIR@ PREFIX=reads FORMAT=%s ANC=NO;
NGENES 2;
GENE 1 NSITES=300 / 0: MODEL=HKY KAPPA=3 RATE=1 DOINS=YES INSRATE=10 INSSIZE=3
  DODEL=YES DELRATE=10 DELSIZE=3;
GENE 2 NSITES=170 / 0: MODEL=JC RATE=0.5;"""
SEED = 5
SIMULATE = ["-m", "HKY{3}+G4{0.7}", "-l", "400", "--indel", "0.05,0.05", "--indel-size", "2", "-n", "1",
            "--seed", "11"]

# Every file given as a format and a path, each led by a line "#" and its path:
# R and phangorn take seconds to start.
PHANGORN = r"""
suppressMessages(library(phangorn))
args <- commandArgs(trailingOnly = TRUE)
for (i in seq(1, length(args), by = 2)) {
  x <- read.phyDat(args[i + 1], format = args[i], type = "DNA")
  m <- as.character(x)
  cat("#", args[i + 1], "\n", sep = "")
  cat(paste0(rownames(m), "\t", toupper(apply(m, 1, paste, collapse = "")), "\n"), sep = "")
}
"""


def run(command, what):
    result = subprocess.run(command, capture_output=True, text=True, errors="replace")
    check(result.returncode == 0, "%s failed (%s): %s%s"
          % (what, " ".join(command), result.stdout[-2000:], result.stderr[-2000:]))
    return result.stdout


def jukes_cantor(a, b):
    """FastTree's nucleotide distance: over the columns where neither row has a
    gap, -3/4 log(1 - 4/3 p) of the share p that differ."""
    pairs = [(x, y) for x, y in zip(a, b) if x != "-" and y != "-"]
    p = sum(x != y for x, y in pairs) / len(pairs)
    return -0.75 * math.log(1 - 4.0 / 3.0 * p)


def fasttree(path, rows, work):
    log = os.path.join(work, "fasttree.log")
    run(["FastTree", "-nt", "-quiet", "-nopr", "-log", log, path], "FastTree on " + path)
    with open(log) as text:
        read = re.search(r"Read (\d+) sequences, (\d+) positions", text.read())
    check(read is not None, "FastTree's log of %s names no count" % path)
    check((int(read.group(1)), int(read.group(2))) == (len(rows), len(rows[0][1])),
          "FastTree read %s as %s sequences of %s positions, not %d of %d"
          % (path, read.group(1), read.group(2), len(rows), len(rows[0][1])))

    matrix = run(["FastTree", "-nt", "-makematrix", path], "FastTree -makematrix on " + path)
    lines = [line.split() for line in matrix.splitlines()[1:]]
    names = [line[0] for line in lines]
    check(names == [name for name, _ in rows], "FastTree read the names of %s as %r"
          % (path, names))
    for i, (_, a) in enumerate(rows):
        for j, (_, b) in enumerate(rows):
            got = float(lines[i][1 + j])
            check(abs(got - jukes_cantor(a, b)) < 2e-6,
                  "FastTree's distance %s-%s in %s is %g, the rows give %g"
                  % (names[i], names[j], path, got, jukes_cantor(a, b)))


def raxml(path, rows, work, name):
    run(["raxmlHPC", "-y", "-p", "1", "-m", "GTRCAT", "-s", path, "-n", name, "-w", work],
        "RAxML on " + path)
    with open(os.path.join(work, "RAxML_info." + name)) as text:
        info = text.read()
    patterns = re.search(r"Alignment has (\d+) distinct alignment patterns", info)
    gaps = re.search(r"completely undetermined characters in this alignment: ([0-9.]+)%", info)
    check(patterns and gaps, "RAxML's report on %s lacks its counts:\n%s" % (path, info))
    columns = list(zip(*[seq for _, seq in rows]))
    check(int(patterns.group(1)) == len(set(columns)),
          "RAxML found %s patterns in %s, the rows have %d"
          % (patterns.group(1), path, len(set(columns))))
    share = 100.0 * sum(seq.count("-") for _, seq in rows) / (len(rows) * len(columns))
    check(abs(float(gaps.group(1)) - share) < 0.006,
          "RAxML found %s%% gaps in %s, the rows have %.2f%%" % (gaps.group(1), path, share))
    with open(os.path.join(work, "RAxML_parsimonyTree." + name)) as text:
        leaves = re.findall(r"[(,]([^(),:;]+)", text.read())
    check(sorted(leaves) == sorted(name for name, _ in rows),
          "RAxML's tree of %s has the leaves %r" % (path, leaves))


def phangorn(files, script):
    command = ["Rscript", script]
    for path, _, kind in files:
        command += [kind, path]
    got = {}
    for line in run(command, "phangorn").splitlines():
        if line.startswith("#"):
            path = line[1:]
            got[path] = []
        else:
            got[path].append(tuple(line.split("\t")))
    for path, rows, _ in files:
        check(got.get(path) == rows, "phangorn read %s differently:\n%r\nexpected\n%r"
              % (path, got.get(path), rows))


def simulate(cli, work, tree, fmt):
    out = os.path.join(work, "simulate-" + fmt)
    os.mkdir(out)
    run([cli, "simulate", tree, *SIMULATE, "-f", fmt, "-o", os.path.join(out, "sim")],
        "vantor-cli simulate -f " + fmt)
    return out


def main():
    cli = sys.argv[1]
    for tool, package in (("FastTree", "fasttree"), ("raxmlHPC", "raxml"),
                          ("Rscript", "r-cran-phangorn")):
        if shutil.which(tool) is None:
            fail("%s is not on PATH (scripts/install-deps.sh installs %s)" % (tool, package))
    with tempfile.TemporaryDirectory(prefix="vantor-inference-") as work:
        script = os.path.join(work, "phangorn.R")
        with open(script, "w") as out:
            out.write(PHANGORN)
        tree = os.path.join(work, "tree.tre")
        with open(tree, "w") as out:
            out.write(TREE + "\n")

        mega = run_batch(cli, work, "mega", TREE, BODY % "MEG", SEED)
        batch_rows, _ = read_mega(os.path.join(mega, "reads1.meg"))
        check(any("-" in seq for _, seq in batch_rows), "the fixture has no gaps")
        sim_rows, _ = read_mega(os.path.join(simulate(cli, work, tree, "mega"), "sim_1.meg"))
        check(any("-" in seq for _, seq in sim_rows), "the simulate fixture has no gaps")
        cut = [(name[:10], seq) for name, seq in batch_rows]

        files = []  # (path, rows as the file names them, phangorn's format or None)
        for keyword, extension, rows, kind in (("PHYLIP", ".phy", cut, "phylip"),
                                               ("RELAXED-PHYLIP", ".phy", batch_rows, "phylip"),
                                               ("FAS", ".fas", batch_rows, "fasta"),
                                               ("NEXUS", ".nex", batch_rows, "nexus")):
            out = run_batch(cli, work, keyword.lower(), TREE, BODY % keyword, SEED)
            files.append((os.path.join(out, "reads1" + extension), rows, kind))
        for fmt, extension, kind in (("fasta", ".fas", "fasta"), ("phylip", ".phy", "phylip"),
                                     ("relaxed-phylip", ".phy", "phylip")):
            rows = [(name[:10], seq) for name, seq in sim_rows] if fmt == "phylip" else sim_rows
            files.append((os.path.join(simulate(cli, work, tree, fmt), "sim_1" + extension), rows,
                          kind))

        for k, (path, rows, kind) in enumerate(files):
            with open(path, "rb") as data:
                crs = data.read().count(b"\r")
            check((crs > 0) == path.endswith("/fas/reads1.fas"),
                  "%s has %d CR: only a batch file's FASTA keeps CR LF" % (path, crs))
            if kind != "nexus":
                fasttree(path, rows, work)
                raxml(path, rows, work, "read%d" % k)
        phangorn(files, script)
        print("FastTree, RAxML and phangorn read PHYLIP, relaxed PHYLIP and FASTA (CR LF from "
              "batch files, LF from simulate), phangorn the labelled NEXUS, intact")


if __name__ == "__main__":
    main()
