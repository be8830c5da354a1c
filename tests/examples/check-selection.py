# Checks what examples/selection.batch promises: two M8 alignments of 400
# codons (1,200 nucleotides, no stop codon of the standard code) with a truth
# file of every codon site's class (about one site in ten at omega = 3), and two
# branch-site alignments in the vertebrate mitochondrial code whose classes 2a
# and 2b have omega 5 on the foreground only.
import pathlib
import sys

folder = pathlib.Path("out/selection")
failures = []
STOPS = {"standard": {"TAA", "TAG", "TGA"}, "vertebrate": {"TAA", "TAG", "AGA", "AGG"}}


def rows(path):
    lines = path.read_text().splitlines()
    return dict(line.split() for line in lines[1:] if line.strip())


def truth(path):
    lines = path.read_text().splitlines()
    if lines[0].split("\t") != ["gene", "site", "class", "omega", "foreground_omega"]:
        failures.append("%s has the header %r" % (path.name, lines[0]))
    return [line.split("\t") for line in lines[1:]]


for r in (1, 2):
    for prefix, code in (("Selection", "standard"), ("BranchSite", "vertebrate")):
        matrix = rows(folder / ("%s%d.phy" % (prefix, r)))
        if len(matrix) != 10 or {len(s) for s in matrix.values()} != {1200}:
            failures.append("%s%d.phy is not 10 rows of 1,200 nucleotides" % (prefix, r))
        for name, s in matrix.items():
            stops = [s[k:k + 3] for k in range(0, len(s), 3) if s[k:k + 3] in STOPS[code]]
            if stops:
                failures.append("%s%d.phy: %s holds stop codons %s" % (prefix, r, name, stops[:3]))
    sites = truth(folder / ("Selection%d.omega.tsv" % r))
    if len(sites) != 400:
        failures.append("Selection%d.omega.tsv has %d sites, not 400" % (r, len(sites)))
    selected = [s for s in sites if s[2] == "10"]
    if not all(float(s[3]) == 3.0 for s in selected):
        failures.append("Selection%d.omega.tsv: class 10 is not omega 3" % r)
    if not 0.04 * 400 <= len(selected) <= 0.16 * 400:
        failures.append("Selection%d.omega.tsv: %d sites at omega 3" % (r, len(selected)))
    for site in truth(folder / ("BranchSite%d.omega.tsv" % r)):
        foreground = 5.0 if site[2] in ("2a", "2b") else float(site[3])
        if float(site[4]) != foreground:
            failures.append("BranchSite%d.omega.tsv: site %s %s" % (r, site[1], site))
            break

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("selection: 4 alignments and their truth files as promised")
