"""What the codon checks share with codeml (PAML 4.9j): alignments rewritten in
PAML's sequential format, control files, runs, and the numbers of its report."""

import os
import re
import subprocess
import sys
import time

from check_support import read_fasta  # noqa: F401 (the codon checks take it from here)

CODEML = "/usr/lib/paml/bin/codeml"

# F3x4 nucleotide frequencies, A C G T at codon positions 1, 2 and 3: unequal
# at every position and unlike between positions, so that an F3x4 read in the
# wrong order, or F1x4 in its place, would show.
F3X4 = [0.30, 0.20, 0.30, 0.20,
        0.35, 0.25, 0.15, 0.25,
        0.15, 0.35, 0.30, 0.20]


def f3x4_string(values=F3X4, separator=","):
    return "F3X4{" + separator.join("%g" % v for v in values) + "}"


def codeml_or_skip():
    if not os.access(CODEML, os.X_OK):
        print("SKIP: %s is not installed (the paml package)" % CODEML)
        sys.exit(77)


def write_paml_sequences(rows, path):
    """PAML's sequential format: 'ntaxa nsites', then each name, two spaces and
    the row."""
    length = len(next(iter(rows.values())))
    with open(path, "w") as out:
        out.write("%d %d\n" % (len(rows), length))
        for name, row in rows.items():
            out.write("%s  %s\n" % (name, row))


def run_codeml(work, name, settings):
    """Runs codeml in work with a control file of settings (a dict; noisy,
    verbose, cleandata, getSE and RateAncestor default to quiet and cheap) and
    returns the text of its main report and the seconds it took."""
    ctl = {"outfile": name + ".mlc", "noisy": 0, "verbose": 0, "runmode": 0, "seqtype": 1,
           "clock": 0, "icode": 0, "Mgene": 0, "fix_alpha": 1, "alpha": 0, "Malpha": 0,
           "getSE": 0, "RateAncestor": 0, "Small_Diff": ".5e-6", "cleandata": 0, "method": 1}
    ctl.update(settings)
    ctl_path = os.path.join(work, name + ".ctl")
    with open(ctl_path, "w") as out:
        for key, value in ctl.items():
            out.write("%12s = %s\n" % (key, value))
    start = time.monotonic()
    done = subprocess.run([CODEML, name + ".ctl"], cwd=work, capture_output=True, text=True)
    seconds = time.monotonic() - start
    report_path = os.path.join(work, ctl["outfile"])
    if done.returncode != 0 or not os.path.exists(report_path):
        print("FAIL: codeml %s.ctl exited with %d:\n%s%s" % (name, done.returncode,
                                                              done.stdout[-2000:],
                                                              done.stderr[-2000:]))
        sys.exit(1)
    with open(report_path) as text:
        return text.read(), seconds


def number(pattern, text, what):
    match = re.search(pattern, text)
    if match is None:
        print("FAIL: no %s in codeml's report" % what)
        sys.exit(1)
    return float(match.group(1))


def model_sections(report):
    """codeml's report of NSsites = a b ... split by model: {NSsites: text}."""
    parts = re.split(r"\nModel (\d+): ", report)
    return {int(parts[i]): parts[i + 1] for i in range(1, len(parts) - 1, 2)}


def log_likelihood(section):
    return number(r"lnL\(ntime:\s*\d+\s+np:\s*\d+\):\s*([-0-9.]+)", section, "lnL")


def tree_length(section):
    return number(r"tree length =\s*([0-9.eE+-]+)", section, "tree length")

