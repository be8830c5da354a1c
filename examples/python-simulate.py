# A notebook in cells (`# %%`): run it whole with python3, or cell by cell in
# an editor that knows the marks. It needs the vantor module on the path
# (PYTHONPATH=build/python after a build) and numpy; Biopython is optional.

# %% Simulate: three alignments along the primates' tree, HKY with gamma rates.
from collections import Counter
from pathlib import Path

import numpy as np

import vantor

tree = Path(__file__).resolve().parent / "primates.tre"
alignments = vantor.simulate(tree, model="HKY{4}+G4{0.5}", length=2000, replicates=3, seed=42,
                             ancestral=True, site_rates=True)
first = alignments[0]
print(first)
print("leaves:", ", ".join(first.names))
print("Human starts", first["Human"][:60])

# %% NumPy: the alignment as a (taxa, sites) array of ASCII codes.
matrix = first.to_numpy()
counts = {base: (matrix == ord(base)).sum(axis=0) for base in "ACGT"}
variable = (matrix != matrix[0]).any(axis=0)
print("sites with every leaf alike: %d of %d" % ((~variable).sum(), first.sites))
print("share of each base:", {base: round(float(c.sum()) / matrix.size, 3) for base, c in counts.items()})

# %% Distances: the share of differing sites between every pair of leaves.
differ = (matrix[:, None, :] != matrix[None, :, :]).mean(axis=2)
human, chimp, marmoset = (first.names.index(n) for n in ("Human", "Chimpanzee", "Marmoset"))
print("p-distance Human-Chimpanzee %.3f, Human-Marmoset %.3f" % (differ[human, chimp], differ[human, marmoset]))

# %% Site rates: slow sites change less often.
rates = np.array([r.rate for r in first.site_rates])
slow, fast = rates < np.median(rates), rates >= np.median(rates)
print("variable sites among the slow half %.2f, the fast half %.2f" % (variable[slow].mean(), variable[fast].mean()))

# %% Ancestral sequences, under the names the named tree gives the inner nodes.
print(first.tree)
root_name = next(iter(first.ancestral))
print("root (%s) base counts:" % root_name, dict(Counter(first.ancestral[root_name])))

# %% Biopython, when installed.
try:
    msa = first.to_biopython()
    print(msa[:3, :40])
except ImportError as missing:
    print(missing)

# %% Files, as vantor-cli simulate writes them.
for alignment in alignments:
    alignment.write("primates_%d.fas" % alignment.replicate)
first.write("primates_1.phy", format="relaxed-phylip")
print("wrote", sorted(str(p) for p in Path(".").glob("primates_*")))
