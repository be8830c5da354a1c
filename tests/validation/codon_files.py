"""Codon alignments of `vantor-cli simulate` against the genetic codes and the
models' expectations, without an inference program:

- the genetic code tables (base/GeneticCodes.h) against Biopython's NCBI
  tables, codon by codon, for every code Vantor knows, and a code it does not
  know refused;
- no stop codon of the run's code in any row of any file, leaves and
  ancestors, with indels, in every format (FASTA, PHYLIP, relaxed PHYLIP,
  NEXUS, MEGA) under the standard, vertebrate mitochondrial (2), yeast
  mitochondrial (3), ciliate (6) and Scenedesmus mitochondrial (22, TCA a
  stop) codes, and in FASTA under every other code; every gap run in codon
  frame (each codon all gap or no gap);
- the codon frequencies of the root and of a leaf three substitutions per
  codon away against the model's stationary frequencies (GY and MG with F3x4,
  F1x4, and GY with every codon's frequency given: 61 under the standard code,
  60 under code 2), each sense codon's share within 4 standard errors (20000
  codons).
  Each sequence's sites are independent draws, so the binomial error of one
  sequence is exact; the root is the model's draw, the leaf shows that the
  process keeps it;
- the changes on one short branch (0.03 substitutions per codon, 3 million
  codons, about 88000 changes) root to leaf, by kind (codon position, old and
  new nucleotide, synonymous or not; all transitions, transversions,
  synonymous and nonsynonymous changes), against the numbers exp(Qt) of the
  model's definition expects from the root's codons, at 4 standard errors:
  GY and MG, F3x4 and F1x4, omega below and above 1, codes 1 and 2. This
  reads the rates off the simulation: GY's target codon frequency against
  MG's target nucleotide frequency shows at 6 to 9 SE, kappa 5 % off at 4;
- the site truth file (--site-rates, PREFIX_1.omega.tsv): one row per codon
  column (with indels too), each class's share within 4 standard errors of its
  weight, each class's omega the model's (M8's beta classes the medians of ten
  equal slices, from R's qbeta when Rscript is there), and each site's rate in
  PREFIX_1.rates.tsv its class's speed relative to the mean over classes,
  all classes under one scale (M8, M3).

Usage: codon_files.py VANTOR_CLI SOURCE_DIR

About fifteen seconds. Needs Biopython (Debian's python3-biopython; exit
status 77, a skip for CTest, without it) and numpy.
"""

import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
import numpy
from check_support import failures, fail, run

try:
    from Bio import AlignIO, SeqIO
    from Bio.Data import CodonTable
except ImportError:
    print("SKIP: Biopython is not installed (python3-biopython)")
    sys.exit(77)

KNOWN = [1, 2, 3, 4, 5, 6, 9, 10, 11, 12, 13, 14, 15, 16, 21, 22, 23, 24, 25, 26, 29, 30, 32, 33]
EVERY_FORMAT = [1, 2, 3, 6, 22]
FORMATS = [("fasta", "fas", "fasta"), ("phylip", "phy", "phylip"),
           ("relaxed-phylip", "phy", "phylip-relaxed"), ("nexus", "nex", "nexus"),
           ("mega", "meg", None)]
BASES = "ACGT"
ALL_CODONS = [a + b + c for a in BASES for b in BASES for c in BASES]
F3X4 = [0.30, 0.20, 0.30, 0.20, 0.35, 0.25, 0.15, 0.25, 0.15, 0.35, 0.30, 0.20]
F1X4 = [0.4, 0.1, 0.2, 0.3]
TRANSITIONS = ("A>G", "G>A", "C>T", "T>C")


def sense_codons(code):
    stops = set(CodonTable.unambiguous_dna_by_id[code].stop_codons)
    return [c for c in ALL_CODONS if c not in stops]


def check_tables(source, cli, work):
    with open(os.path.join(source, "base", "GeneticCodes.h")) as text:
        header = text.read()
    tables = {int(n): aa for n, aa in re.findall(r'\{(\d+),\s*"[^"]*",\s*"([A-Z*]{64})"\}',
                                                 header)}
    if sorted(tables) != KNOWN:
        fail("base/GeneticCodes.h defines codes %s, not %s" % (sorted(tables), KNOWN))
    tcag = [a + b + c for a in "TCAG" for b in "TCAG" for c in "TCAG"]
    for number, amino_acids in sorted(tables.items()):
        table = CodonTable.unambiguous_dna_by_id[number]
        theirs = "".join("*" if c in table.stop_codons else table.forward_table[c]
                         for c in tcag)
        both = [c for c in table.stop_codons if c in table.forward_table]
        if both:
            fail("code %d: Biopython reads %s as stop and sense" % (number, both))
        if theirs != amino_acids:
            wrong = [c for c, a, b in zip(tcag, amino_acids, theirs) if a != b]
            fail("code %d differs from Biopython's at %s" % (number, wrong))
    # A code Vantor does not have (NCBI has no table 7; 27 reads its stops
    # either way) is refused, not simulated under another.
    for number in (7, 27):
        done = subprocess.run([cli, "simulate", "-", "-m", "GY{1,2}", "-l", "5",
                               "--genetic-code", str(number), "-o", "refused"], cwd=work,
                              input="(A:0.1,B:0.1);", capture_output=True, text=True)
        if done.returncode == 0:
            fail("--genetic-code %d was accepted" % number)
        else:
            print("--genetic-code %d refused: %s" % (number, done.stderr.strip()[:100]))


def read_mega(path):
    rows = {}
    with open(path) as text:
        for line in text:
            if line.startswith("#") and not line.upper().startswith("#MEGA"):
                name, row = line[1:].split(None, 1)
                rows[name] = rows.get(name, "") + row.replace(" ", "").strip()
    return rows


def read_rows(path, biopython_format):
    if biopython_format is None:
        return read_mega(path)
    if biopython_format == "fasta":
        return {r.id: str(r.seq) for r in SeqIO.parse(path, "fasta")}
    return {r.id: str(r.seq) for r in AlignIO.read(path, biopython_format)}


def check_rows(what, rows, code, expected_rows):
    stops = set(CodonTable.unambiguous_dna_by_id[code].stop_codons)
    if len(rows) != expected_rows:
        fail("%s: %d rows, not %d" % (what, len(rows), expected_rows))
    lengths = {len(row) for row in rows.values()}
    if len(lengths) != 1 or lengths.pop() % 3:
        fail("%s: row lengths %s are not one multiple of 3" % (what, sorted(lengths)))
        return 0
    gaps = 0
    for name, row in rows.items():
        for i in range(0, len(row), 3):
            triplet = row[i:i + 3].upper()
            if triplet == "---":
                gaps += 1
            elif "-" in triplet:
                fail("%s: %s's codon %d is '%s', a gap out of codon frame"
                     % (what, name, i // 3 + 1, triplet))
                return gaps
            elif triplet in stops or any(c not in BASES for c in triplet):
                fail("%s: %s's codon %d is '%s', not a sense codon of code %d"
                     % (what, name, i // 3 + 1, triplet, code))
                return gaps
    return gaps


def check_stop_codons(cli, tree, work):
    gaps = 0
    for code in KNOWN:
        formats = FORMATS if code in EVERY_FORMAT else FORMATS[:1]
        for option, extension, reader in formats:
            prefix = "stops%d_%s" % (code, option)
            run([cli, "simulate", tree, "-m", "GY{0.5,2}+F3X4{%s}" % ",".join(map(str, F3X4)),
                 "-l", "300", "-s", str(code), "--genetic-code", str(code), "--indel",
                 "0.05,0.05", "--indel-size", "2", "--ancestral", "-f", option, "-o", prefix],
                work)
            what = "code %d, %s" % (code, option)
            gaps += check_rows(what, read_rows(os.path.join(work, prefix + "_1." + extension),
                                               reader), code, 10)
            gaps += check_rows(what + " ancestors",
                               read_rows(os.path.join(work, prefix + "_1.anc.fas"), "fasta"),
                               code, 18)
    print("no stop codon under %d codes; %d gap codons, all in frame" % (len(KNOWN), gaps))
    if gaps == 0:
        fail("the indel runs wrote no gap")


def stationary(code, kind, values):
    sense = sense_codons(code)
    if kind == "F3X4":
        weights = [values[BASES.index(c[0])] * values[4 + BASES.index(c[1])] *
                   values[8 + BASES.index(c[2])] for c in sense]
    elif kind == "F1X4":
        weights = [values[BASES.index(c[0])] * values[BASES.index(c[1])] *
                   values[BASES.index(c[2])] for c in sense]
    else:
        weights = list(values)
    total = sum(weights)
    return {c: w / total for c, w in zip(sense, weights)}


def tree_file(work, name, newick):
    path = os.path.join(work, name + ".tree")
    with open(path, "w") as out:
        out.write(newick + "\n")
    return path


def check_frequencies(cli, work):
    codons = 20000
    tree = tree_file(work, "pair", "(A:3,B:3);")
    # all codons given: 61 of the standard code, 60 of code 2 (TAA, TAG, AGA,
    # AGG stops, TGA sense)
    given = [1 + (7 * i) % 13 for i in range(61)]
    cases = [("GY{0.3,2.5}", "F3X4", F3X4, 1), ("MGK{0.3,2.5}", "F3X4", F3X4, 1),
             ("MG{2}", "F1X4", F1X4, 1), ("GY{0.5,3}", "F", given, 1),
             ("GY{0.5,3}", "F", given[:60], 2)]
    for index, (model, kind, values, code) in enumerate(cases):
        full = "%s+%s{%s}" % (model, kind, ",".join("%g" % v for v in values))
        prefix = "freqs%d" % index
        done = subprocess.run([cli, "simulate", tree, "-m", full, "-l", str(codons), "-s",
                               str(index + 1), "--genetic-code", str(code), "--ancestral", "-o",
                               prefix], cwd=work, capture_output=True, text=True)
        if done.returncode != 0:
            fail("%s+%s under code %d was refused: %s"
                 % (model, kind, code, done.stderr.strip()[-300:]))
            continue
        expected = stationary(code, kind, values)
        rows = read_rows(os.path.join(work, prefix + "_1.anc.fas"), "fasta")
        worst = 0.0
        for name in ("Node0", "A"):
            counts = {}
            row = rows[name]
            for i in range(0, len(row), 3):
                counts[row[i:i + 3]] = counts.get(row[i:i + 3], 0) + 1
            for codon in set(counts) - set(expected):
                fail("%s: %s holds %s, not a sense codon" % (full[:30], name, codon))
            for codon, p in expected.items():
                z = (counts.get(codon, 0) / codons - p) / math.sqrt(p * (1 - p) / codons)
                worst = max(worst, abs(z))
                if abs(z) > 4:
                    fail("%s (code %d), %s: %s at %.5f, expected %.5f (%.1f SE)"
                         % (full[:40], code, name, codon, counts.get(codon, 0) / codons, p, z))
        print("%-14s+%-4s code %d: root and leaf within %.2f SE of the stationary "
              "frequencies" % (model, kind, code, worst))


def rate_matrix(code, name, omega, kappa, kind, values, scaled=True):
    """The codon model's Q (numpy, sense codons in order), scaled to one
    substitution per codon unless not scaled, and its stationary frequencies."""
    sense = sense_codons(code)
    table = CodonTable.unambiguous_dna_by_id[code].forward_table
    pi = stationary(code, kind, values)
    n = len(sense)
    q = numpy.zeros((n, n))
    for i, a in enumerate(sense):
        for j, b in enumerate(sense):
            places = [k for k in range(3) if a[k] != b[k]]
            if len(places) != 1:
                continue
            k = places[0]
            rate = kappa if {a[k], b[k]} in ({"A", "G"}, {"C", "T"}) else 1.0
            if table[a] != table[b]:
                rate *= omega
            if name.startswith("GY"):
                rate *= pi[b]
            else:  # MG: the frequency of the new nucleotide at its position
                rate *= values[(4 * k if kind == "F3X4" else 0) + BASES.index(b[k])]
            q[i, j] = rate
    q -= numpy.diag(q.sum(axis=1))
    freqs = numpy.array([pi[c] for c in sense])
    if scaled:
        q /= -numpy.dot(freqs, numpy.diag(q))
    return sense, q, freqs


def class_speeds(classes, values):
    """Each omega class's substitution rate relative to the mean over classes
    (weights as given), all under one scale: GY{1,2}+F3X4{values}, code 1."""
    raw = {}
    for label, weight, omega, _ in classes:
        _, q, freqs = rate_matrix(1, "GY", omega, 2.0, "F3X4", values, scaled=False)
        raw[label] = -numpy.dot(freqs, numpy.diag(q))
    mean = sum(weight * raw[label] for label, weight, _, _ in classes)
    return {label: rate / mean for label, rate in raw.items()}


def transition_matrix(q, freqs, t):
    """exp(Q t) of a reversible Q, through its symmetric form."""
    root = numpy.sqrt(freqs)
    values, vectors = numpy.linalg.eigh(root[:, None] * q / root[None, :])
    return (vectors * numpy.exp(values * t)) @ vectors.T / root[:, None] * root[None, :]


def check_rates(cli, work):
    """One short branch, root to leaf: the changes of each kind (codon
    position, old and new nucleotide, synonymous or not) against the numbers
    the model's exp(Qt) expects given the root's codons. This reads kappa,
    omega and the frequency each rate takes (the codon's for GY, the new
    nucleotide's for MG) off the simulation itself."""
    codons, t = 3000000, 0.03
    tree = tree_file(work, "short", "(A:%g,B:%g);" % (t, t))
    cases = [("GY", 0.3, 2.5, "F3X4", F3X4, 1), ("MGK", 0.3, 2.5, "F3X4", F3X4, 1),
             ("GY", 3.0, 1.5, "F1X4", F1X4, 2), ("MGK", 3.0, 1.5, "F1X4", F1X4, 2)]
    for index, (name, omega, kappa, kind, values, code) in enumerate(cases):
        model = "%s{%g,%g}+%s{%s}" % (name, omega, kappa, kind, ",".join("%g" % v for v in values))
        prefix = "rates%d" % index
        run([cli, "simulate", tree, "-m", model, "-l", str(codons), "-s", str(index + 1),
             "--genetic-code", str(code), "--ancestral", "-o", prefix], work)
        rows = read_rows(os.path.join(work, prefix + "_1.anc.fas"), "fasta")
        sense, q, freqs = rate_matrix(code, name, omega, kappa, kind, values)
        place = {c: i for i, c in enumerate(sense)}
        p = transition_matrix(q, freqs, t)
        table = CodonTable.unambiguous_dna_by_id[code].forward_table
        root, leaf = rows["Node0"], rows["A"]
        pairs = numpy.zeros((len(sense), len(sense)))
        for i in range(0, len(root), 3):
            pairs[place[root[i:i + 3]], place[leaf[i:i + 3]]] += 1
        expected = pairs.sum(axis=1)[:, None] * p

        def kind_of(a, b):
            places = [k for k in range(3) if a[k] != b[k]]
            if len(places) != 1:
                return "two or three"
            k = places[0]
            return "%d %s>%s %s" % (k + 1, a[k], b[k], "syn" if table[a] == table[b] else "non")

        observed, wanted = {}, {}
        for i, a in enumerate(sense):
            for j, b in enumerate(sense):
                if i != j:
                    key = kind_of(a, b)
                    keys = [key]
                    if key != "two or three":
                        keys.append("all " + ("transitions" if key[2:5] in TRANSITIONS
                                              else "transversions"))
                        keys.append("all " + key[-3:])
                    for key in keys:
                        observed[key] = observed.get(key, 0) + pairs[i, j]
                        wanted[key] = wanted.get(key, 0) + expected[i, j]
        worst, changes, summary = 0.0, codons - numpy.trace(pairs), []
        for key in sorted(wanted):
            if wanted[key] < 5:
                continue
            z = (observed[key] - wanted[key]) / math.sqrt(wanted[key])
            worst = max(worst, abs(z))
            if key.startswith("all"):
                summary.append("%s %+.1f" % (key[4:], z))
            if abs(z) > 4:
                fail("%s: %d changes %s, expected %.1f (%.1f SE)"
                     % (model, observed[key], key, wanted[key], z))
        print("%-16s+%s code %d: %d changes in %d kinds, each within %.2f SE of exp(Qt) (%s)"
              % (name + "{%g,%g}" % (omega, kappa), kind, code, changes, len(wanted), worst,
                 ", ".join(summary)))


def beta_medians(p, q, k):
    if shutil.which("Rscript") is None:
        return None
    done = subprocess.run(["Rscript", "-e", "cat(qbeta((2 * (0:%d) + 1) / %d, %r, %r))"
                           % (k - 1, 2 * k, p, q)], capture_output=True, text=True)
    return [float(x) for x in done.stdout.split()] if done.returncode == 0 else None


def check_truth_file(cli, work):
    codons = 4000
    medians = beta_medians(0.4, 1.5, 10)
    m8 = [(str(i), 0.09, medians[i] if medians else None, None) for i in range(10)]
    m8.append(("10", 0.1, 3.0, None))
    # branch-site model A: p0, p1, then 2a and 2b share the rest as p0 : p1,
    # omega0 or 1 on the background and omega2 on the foreground
    bsa = [("0", 0.5, 0.2, 0.2), ("1", 0.3, 1.0, 1.0), ("2a", 0.125, 0.2, 4.0),
           ("2b", 0.075, 1.0, 4.0)]
    m3 = [("0", 0.5, 0.1, None), ("1", 0.3, 1.0, None), ("2", 0.2, 5.0, None)]
    pair, indels = "(A:0.1,B:0.1);", ["--indel", "0.1,0.1", "--indel-size", "3"]
    frequencies = "+F3X4{%s}" % ",".join("%g" % v for v in F3X4)
    # site model, tree, classes, options, whether the rates file is checked
    # against the classes' speeds (not for BSA, whose speeds differ by branch)
    cases = [("+M8{0.9,0.4,1.5,3}", pair, m8, [], True),
             ("+BSA{0.5,0.3,0.2,4}", "((A:0.1,B:0.1)#1:0.2,C:0.3);", bsa, [], False),
             ("+M3{0.5,0.3,0.2,0.1,1,5}", pair, m3, [], True),
             ("+M8{0.9,0.4,1.5,3}", pair, m8, indels, True)]
    for index, (site_model, tree, classes, options, speeds) in enumerate(cases):
        prefix = "truth%d" % index
        run([cli, "simulate", tree_file(work, prefix, tree), "-m",
             "GY{1,2}" + frequencies + site_model, "-l", str(codons), "-s", "7",
             "--site-rates", "-o", prefix] + options, work)
        with open(os.path.join(work, prefix + "_1.omega.tsv")) as text:
            lines = text.read().splitlines()
        if lines[0].split("\t") != ["gene", "site", "class", "omega", "foreground_omega"]:
            fail("%s: the header is '%s'" % (site_model, lines[0]))
        rows = [line.split("\t") for line in lines[1:]]
        # one row per codon column of the alignment (more than -l with indels)
        columns = len(next(iter(read_rows(os.path.join(work, prefix + "_1.fas"),
                                          "fasta").values()))) // 3
        if [int(r[1]) for r in rows] != list(range(1, columns + 1)):
            fail("%s%s: %d rows, not one per codon column 1 to %d"
                 % (site_model, " ".join(options), len(rows), columns))
        codons_here = len(rows)
        if speeds and medians:
            speed = class_speeds(classes, F3X4)
            with open(os.path.join(work, prefix + "_1.rates.tsv")) as text:
                rates = [line.split("\t") for line in text.read().splitlines()[1:]]
            wrong = [(r[1], o[2], r[2]) for r, o in zip(rates, rows)
                     if abs(float(r[2]) - speed[o[2]]) > 2e-6 + 1e-5 * speed[o[2]]]
            if len(rates) != len(rows) or wrong:
                fail("%s: sites' rates not their classes' speeds %s: %s"
                     % (site_model, {k: round(v, 6) for k, v in speed.items()}, wrong[:3]))
        worst = 0.0
        for label, weight, omega, foreground in classes:
            mine = [r for r in rows if r[2] == label]
            share = len(mine) / codons_here
            z = (share - weight) / math.sqrt(weight * (1 - weight) / codons_here)
            worst = max(worst, abs(z))
            if abs(z) > 4:
                fail("%s: class %s holds %.4f of the sites, not %g (%.1f SE)"
                     % (site_model, label, share, weight, z))
            values = {(float(r[3]), float(r[4])) for r in mine}
            want = (omega, foreground if foreground is not None else omega)
            if omega is not None and any(abs(a - b) > 1e-5 + 1e-4 * b
                                         for pair in values for a, b in zip(pair, want)):
                fail("%s: class %s has omegas %s, not %s" % (site_model, label, values, want))
        labels = {r[2] for r in rows} - {c[0] for c in classes}
        if labels:
            fail("%s: unknown classes %s" % (site_model, sorted(labels)))
        print("%-34s truth file: %d rows, every class within %.2f SE of its weight%s"
              % (site_model + " ".join(options[:2]), codons_here, worst,
                 ", rates its speed" if speeds and medians else ""))


def main():
    cli, source = os.path.abspath(sys.argv[1]), sys.argv[2]
    tree = os.path.abspath(os.path.join(source, "tests", "validation", "data",
                                        "codon-10taxa.tree"))
    with tempfile.TemporaryDirectory(prefix="vantor-codon-files-") as work:
        check_tables(source, cli, work)
        check_stop_codons(cli, tree, work)
        check_frequencies(cli, work)
        check_rates(cli, work)
        check_truth_file(cli, work)
    if failures:
        sys.exit(1)


if __name__ == "__main__":
    main()
