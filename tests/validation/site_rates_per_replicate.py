"""Site rates drawn afresh for every replicate, through the Python module.

Usage: site_rates_per_replicate.py (with the built package on PYTHONPATH)

Replicates are independent draws of the whole model, site rates included: a
run whose replicates shared one rate table would give every replicate the same
invariable columns, and the spread of anything summed over columns between
replicates would be too small. JC+I{0.3}+G4{0.5} on a small tree, 300
replicates of 500 sites, each replicate's rate table as (rate, category),
category 0 invariable (probability 0.3) and 1 to 4 the gamma categories
(0.175 each):
- at a few fixed columns, the share of replicates in each category against
  its probability, within 4 standard errors;
- the variance between replicates of their numbers of invariable columns
  against the binomial n p (1 - p) = 105, within 4 standard deviations of a
  sample variance (sites are independent: each draws its own category);
- two replicates' tables differ;
- in every replicate the columns its table calls invariable are constant, so
  the table is the one the replicate was simulated with.
"""

import math
import sys

import numpy as np
import vantor

TREE = "((A:0.3,B:0.4):0.2,(C:0.5,D:0.3):0.1);"
MODEL = "JC+I{0.3}+G4{0.5}"
P_INV = 0.3
CATEGORIES = 4
SITES = 500
REPLICATES = 300
COLUMNS = (0, 1, 137, 250, 499)


def main():
    failures = []

    def check(condition, message):
        print(("ok    " if condition else "FAIL  ") + message)
        if not condition:
            failures.append(message)

    alignments = vantor.simulate(TREE, model=MODEL, length=SITES, replicates=REPLICATES,
                                 seed=20240, site_rates=True)
    if len(alignments) != REPLICATES:
        sys.exit("FAIL: %d replicates where %d are due" % (len(alignments), REPLICATES))
    tables = np.array([[rate.category for rate in a.site_rates] for a in alignments])
    if tables.shape != (REPLICATES, SITES):
        sys.exit("FAIL: rate tables of shape %s" % (tables.shape,))

    probabilities = [P_INV] + [(1.0 - P_INV) / CATEGORIES] * CATEGORIES
    bounds = [4.0 * math.sqrt(p * (1.0 - p) / REPLICATES) for p in probabilities]
    for column in COLUMNS:
        shares = [float(np.mean(tables[:, column] == c)) for c in range(CATEGORIES + 1)]
        check(all(abs(s - p) <= b for s, p, b in zip(shares, probabilities, bounds)),
              "column %d: shares of replicates in categories 0-4 %s, probabilities %s (+-%.3f)"
              % (column + 1, " ".join("%.3f" % s for s in shares),
                 " ".join("%.3f" % p for p in probabilities), max(bounds)))

    # The sample variance of R binomial counts: variance (mu4 - s^4 (R - 3) / (R - 1)) / R.
    counts = np.sum(tables == 0, axis=1)
    variance = SITES * P_INV * (1.0 - P_INV)
    mu4 = variance * (1.0 + 3.0 * (SITES - 2) * P_INV * (1.0 - P_INV))
    sd = math.sqrt((mu4 - variance ** 2 * (REPLICATES - 3) / (REPLICATES - 1)) / REPLICATES)
    observed = float(np.var(counts, ddof=1))
    check(abs(observed - variance) <= 4.0 * sd,
          "variance of the invariable columns between replicates %.1f, binomial %.1f (+-%.1f)"
          % (observed, variance, 4.0 * sd))

    check(not np.array_equal(tables[0], tables[1]), "the tables of replicates 1 and 2 differ")

    stale = 0
    for alignment, table in zip(alignments, tables):
        rows = alignment.to_numpy()
        constant = np.all(rows == rows[0], axis=0)
        stale += int(np.sum(~constant[table == 0]))
    check(stale == 0, "%d columns called invariable vary among the leaves" % stale)

    if failures:
        sys.exit("FAIL:\n" + "\n".join(failures))


if __name__ == "__main__":
    main()
