"""Simulating under an IQ-TREE fit with the real alignment's gaps, judged by
IQ-TREE itself: IQ-TREE fits a model to a real alignment, vantor-cli simulate
--fit PREFIX --copy-gaps ALN makes mimics of it, and IQ-TREE, refitting each
mimic with the same model on the fit's topology (-te), must find the fit's
parameters again; every mimic's gaps must be exactly the real alignment's.

Usage: fit_copy_gaps.py VANTOR_CLI SOURCE_DIR

Two real data sets that ship in Debian packages:
- IQ-TREE's example.phy (17 taxa, 1998 sites, 36 gaps) under GTR+F+I+G4;
- phangorn's Laurasiatherian (47 taxa, 3179 sites), written out with R at test
  time, under GTR+F+R3.
IQ-TREE fits each without a tree search (-n 0: its starting tree with the
parameters and branch lengths optimised), so that a case takes seconds.

One mimic scatters (its rates relative to G-T by up to 40% on example.phy),
so five mimics are refitted and their mean is held to the fit: the tree length
within 5 %, each frequency within 0.01, each rate as a share of the six rates'
sum within 0.01, the proportion of invariable sites within 0.03, the gamma
shape within 15 %, each FreeRate weight within 0.05 and each rate within 15 %.
Seed 1 gave shares within 0.008, frequencies within 0.006, the tree length
within 2 %, p within 0.017, FreeRate within 0.006 and 2 %. A model read in
the wrong order (A-G for A-C, say), invariable sites that
change, rates not divided by 1 - p, or a length or tree taken from elsewhere
fails them.

Exit status 77 (a skip for CTest) when iqtree2 is not installed; the
Laurasiatherian case is skipped alone without R's phangorn.
"""

import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile

MIMICS = 5
SEED = 1
PAIRS = ["A-C", "A-G", "A-T", "C-G", "C-T", "G-T"]
BASES = "ACGT"


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def run(args, cwd):
    done = subprocess.run(args, cwd=cwd, capture_output=True, text=True)
    if done.returncode != 0:
        fail("%s exited with %d:\n%s%s" % (" ".join(args), done.returncode, done.stdout[-2000:],
                                            done.stderr[-2000:]))


def number(label, report):
    match = re.search(re.escape(label) + r"\s*([-+0-9.eE]+)", report)
    if match is None:
        fail("no '%s' in IQ-TREE's report" % label)
    return float(match.group(1))


def parameters(report_path):
    """The fitted model's values from an IQ-TREE report."""
    with open(report_path) as text:
        report = text.read()
    rates = [number("%s:" % pair, report) for pair in PAIRS]
    total = sum(rates)
    values = {"tree length": number("Total tree length (sum of branch lengths):", report)}
    for pair, rate in zip(PAIRS, rates):
        values["share " + pair] = rate / total
    for base in BASES:
        values["pi(%s)" % base] = number("pi(%s) =" % base, report)
    if "Proportion of invariable sites:" in report:
        values["p"] = number("Proportion of invariable sites:", report)
    if "Gamma shape alpha:" in report:
        values["alpha"] = number("Gamma shape alpha:", report)
    match = re.search(r"Site proportion and rates:\s*(.*)", report)
    if match:
        pairs = re.findall(r"\(([-+0-9.eE]+),([-+0-9.eE]+)\)", match.group(1))
        for k, (weight, rate) in enumerate(pairs, 1):
            values["weight %d" % k] = float(weight)
            values["rate %d" % k] = float(rate)
    return values


def tolerance(name, fitted):
    if name == "tree length" or name == "alpha" or name.startswith("rate "):
        return (0.05 if name == "tree length" else 0.15) * fitted
    if name.startswith("share "):
        return 0.01
    if name.startswith("pi("):
        return 0.01
    if name == "p":
        return 0.03
    return 0.05  # FreeRate weights


def rows(path):
    """A PHYLIP file's rows by name (sequential, one line per taxon)."""
    with open(path) as text:
        lines = [line.split() for line in text.read().splitlines()[1:] if line.strip()]
    return {words[0]: "".join(words[1:]) for words in lines}


def gap_columns(row):
    return [i for i, c in enumerate(row) if c == "-"]


def check_case(cli, work, name, alignment, model):
    case = os.path.join(work, name)
    os.mkdir(case)
    shutil.copy(alignment, os.path.join(case, "real.phy"))
    run(["iqtree2", "-s", "real.phy", "-m", model, "-n", "0", "-seed", "1", "-nt", "1",
         "-quiet", "-pre", "fit"], case)
    run([cli, "simulate", "--fit", "fit", "--copy-gaps", "real.phy", "-n", str(MIMICS),
         "--seed", str(SEED), "-f", "phylip", "-o", "mimic"], case)
    real = rows(os.path.join(case, "real.phy"))
    refits = []
    for r in range(1, MIMICS + 1):
        mimic = rows(os.path.join(case, "mimic_%d.phy" % r))
        if sorted(mimic) != sorted(real):
            fail("%s: mimic %d's taxa differ from the alignment's" % (name, r))
        for taxon, row in real.items():
            if len(mimic[taxon]) != len(row):
                fail("%s: mimic %d has %d columns, the alignment %d" % (name, r,
                                                                       len(mimic[taxon]),
                                                                       len(row)))
            if gap_columns(mimic[taxon]) != gap_columns(row):
                fail("%s: mimic %d's gaps of %s are not the alignment's" % (name, r, taxon))
        run(["iqtree2", "-s", "mimic_%d.phy" % r, "-te", "fit.treefile", "-m", model, "-seed",
             "1", "-nt", "1", "-quiet", "-pre", "refit_%d" % r], case)
        refits.append(parameters(os.path.join(case, "refit_%d.iqtree" % r)))
    fitted = parameters(os.path.join(case, "fit.iqtree"))
    faults = []
    for key, value in fitted.items():
        mean = sum(refit[key] for refit in refits) / len(refits)
        allowed = tolerance(key, value)
        print("%s %-12s fit %.4f  refitted mean %.4f  (within %.4f)" % (name, key, value, mean,
                                                                         allowed))
        if abs(mean - value) > allowed:
            faults.append("%s: %s refitted %.4f, the fit %.4f" % (name, key, mean, value))
    if faults:
        fail("; ".join(faults))


def laurasiatherian(work):
    if shutil.which("Rscript") is None:
        return None
    path = os.path.join(work, "laurasiatherian.phy")
    script = ("suppressMessages(library(phangorn)); data(Laurasiatherian); "
              "write.phyDat(Laurasiatherian, '%s', format = 'phylip')" % path)
    done = subprocess.run(["Rscript", "-e", script], capture_output=True, text=True)
    return path if done.returncode == 0 and os.path.exists(path) else None


def main():
    cli = os.path.abspath(sys.argv[1])
    if shutil.which("iqtree2") is None:
        print("SKIP: iqtree2 is not on PATH (the iqtree package)")
        sys.exit(77)
    examples = sorted(glob.glob("/usr/share/doc/iqtree*/examples/example.phy*"))
    if not examples:
        print("SKIP: IQ-TREE's example.phy is not installed")
        sys.exit(77)
    with tempfile.TemporaryDirectory(prefix="vantor-fit-") as work:
        example = examples[0]
        if example.endswith(".gz"):
            import gzip
            with gzip.open(example, "rt") as packed, open(os.path.join(work, "example.phy"),
                                                        "w") as plain:
                plain.write(packed.read())
            example = os.path.join(work, "example.phy")
        check_case(cli, work, "example.phy", example, "GTR+F+I+G4")
        laura = laurasiatherian(work)
        if laura is None:
            print("SKIP: Laurasiatherian (R's phangorn is not installed)")
        else:
            check_case(cli, work, "Laurasiatherian", laura, "GTR+F+R3")
    print("OK")


if __name__ == "__main__":
    main()
