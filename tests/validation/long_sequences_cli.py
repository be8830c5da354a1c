"""Long alignments from `vantor-cli simulate` against exact expectations.

Usage: long_sequences_cli.py VANTOR_CLI SOURCE_DIR [sanitized]

Every column must be as likely a substitution's site as its weight says,
however many columns there are and however unequal their rates:
- two leaves, (A:0.5,B:0.5);, JC, 1, 3 and 8 million columns: the p-distance
  against 3/4 (1 - exp(-4/3)) = 0.5523 (a site target of too few steps gave
  0.349 at 8 million, where columns beyond its reach never change, and 0.532
  at 3 million, where equal columns had unequal chances);
- four leaves, ((A:0.1,B:0.2):0.05,(C:0.15,D:0.25):0.05);, K2P{2} with gamma
  shape 0.5, continuous (+GC) and discrete (+G4, each category the mean of its
  slice), 1 million columns, 8 runs of their own seeds pooled: the share of
  constant columns against Felsenstein's pruning integrated over the rates,
  computed here on its own (0.629835 and 0.612960).

The share's standard error: columns are independent given their rates, but a
branch's substitutions are fixed by its length and shared among the columns in
proportion to rate, which ties every column to the alignment's mean rate;
linearised, column s adds X_s - K (r_s - 1), K = E[r g'(r)] (g(r): P(constant
| rate r)). That is below the binomial standard deviation (0.406 and 0.389
against 0.483 and 0.487), as draws of normalised rates confirm. The pooled
alignments come from separate runs, so that their rates are independent
however a run draws them for its replicates. Bounds are 4 standard errors.
With "sanitized" (an instrumented build) only the million-column runs, one
replicate each.
"""

import math
import os
import subprocess
import sys
import tempfile

from check_support import incomplete_gamma_p

import numpy as np

FOUR_TREE = "((A:0.1,B:0.2):0.05,(C:0.15,D:0.25):0.05);"
# (length above, children) of the same tree.
FOUR = (0.0, [(0.05, [(0.1, []), (0.2, [])]), (0.05, [(0.15, []), (0.25, [])])])
KAPPA = 2.0
ALPHA = 0.5


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


# ---- exact calculation ----------------------------------------------------

def k2p_matrices(d, kappa):
    """exp(Q d) of K2P for an array of distances d: shape (len(d), 4, 4), bases ACGT."""
    beta = 1.0 / (kappa + 2.0)
    slow = np.exp(-4.0 * beta * d)
    fast = np.exp(-2.0 * (kappa + 1.0) * beta * d)
    same = 0.25 + 0.25 * slow + 0.5 * fast
    transition = 0.25 + 0.25 * slow - 0.5 * fast
    transversion = 0.25 - 0.25 * slow
    p = np.empty((len(d), 4, 4))
    for i in range(4):
        for j in range(4):
            if i == j:
                p[:, i, j] = same
            elif (i, j) in ((0, 2), (2, 0), (1, 3), (3, 1)):
                p[:, i, j] = transition
            else:
                p[:, i, j] = transversion
    return p


def all_leaves_show(node, base, rates):
    """Pruning: P(every leaf below shows base | node state), shape (len(rates), 4)."""
    _, children = node
    if not children:
        partial = np.zeros((len(rates), 4))
        partial[:, base] = 1.0
        return partial
    partial = np.ones((len(rates), 4))
    for child in children:
        below = all_leaves_show(child, base, rates)
        p = k2p_matrices(rates * child[0], KAPPA)
        partial *= np.einsum("nxz,nz->nx", p, below)
    return partial


def constant_probability(rates):
    """P(a column is constant | its rate), the root at equilibrium."""
    rates = np.asarray(rates, dtype=float)
    total = np.zeros(len(rates))
    for base in range(4):
        total += 0.25 * all_leaves_show(FOUR, base, rates).sum(axis=1)
    return total


def gamma_expectation(f, shape, rate):
    """E[f(r)], r ~ gamma(shape, rate): trapezoid rule in x = ln r, where the
    density r^shape exp(-rate r) dx is smooth and falls fast at both ends."""
    x = np.arange(-70.0 / shape, math.log((shape + 80.0) / rate), 0.01)
    r = np.exp(x)
    log_norm = shape * math.log(rate) - math.lgamma(shape)
    return float(np.sum(f(r) * np.exp(log_norm + shape * x - rate * r)) * 0.01)


def discrete_gamma_rates(alpha, k):
    """Mean-of-slice rates of k equal-probability slices of gamma(alpha, alpha)."""
    def quantile(p):
        low, high = 0.0, 1.0
        while incomplete_gamma_p(alpha, alpha * high) < p:
            high *= 2.0
        for _ in range(200):
            mid = 0.5 * (low + high)
            if incomplete_gamma_p(alpha, alpha * mid) < p:
                low = mid
            else:
                high = mid
        return 0.5 * (low + high)

    cuts = [0.0] + [quantile(i / k) for i in range(1, k)]
    # The mean of r over a slice: r times the density is the density of shape alpha + 1.
    below = [incomplete_gamma_p(alpha + 1.0, alpha * c) for c in cuts] + [1.0]
    rates = [k * (below[i + 1] - below[i]) for i in range(k)]
    mean = sum(rates) / k
    return [r / mean for r in rates]


def constant_moments(categories):
    """The share of constant columns and one column's standard deviation, for
    continuous (categories 0) or discrete gamma of shape ALPHA."""
    def expectations(scale):
        g = lambda r: constant_probability(scale * np.asarray(r))  # noqa: E731
        if categories:
            rates = np.array(discrete_gamma_rates(ALPHA, categories))
            values = g(rates)
            return values.mean(), (rates * values).mean(), ((rates - 1.0) ** 2).mean()
        return (gamma_expectation(g, ALPHA, ALPHA), gamma_expectation(g, ALPHA + 1.0, ALPHA),
                1.0 / ALPHA)

    mean, mean_rate, rate_variance = expectations(1.0)
    h = 1e-4
    k = (expectations(1.0 + h)[0] - expectations(1.0 - h)[0]) / (2.0 * h)
    variance = mean * (1.0 - mean) - 2.0 * k * (mean_rate - mean) + k * k * rate_variance
    return mean, math.sqrt(max(variance, 0.0))


# ---- runs -----------------------------------------------------------------

def simulate(cli, work, tree, model, sites, replicates, seed):
    """The leaves of every replicate as rows of a uint8 array, one array per replicate."""
    tree_path = os.path.join(work, "tree.tre")
    with open(tree_path, "w") as out:
        out.write(tree + "\n")
    prefix = os.path.join(work, "sim")
    result = subprocess.run([cli, "simulate", tree_path, "-m", model, "-l", str(sites),
                             "-n", str(replicates), "-s", str(seed), "-f", "fasta",
                             "-o", prefix], capture_output=True, text=True)
    if result.returncode != 0:
        fail("vantor-cli simulate -m %s -l %d failed: %s%s"
             % (model, sites, result.stdout, result.stderr))
    alignments = []
    for rep in range(1, replicates + 1):
        rows, current = {}, None
        with open("%s_%d.fas" % (prefix, rep)) as text:
            for line in text:
                line = line.strip()
                if line.startswith(">"):
                    current = rows.setdefault(line[1:], [])
                elif line:
                    current.append(line)
        matrix = np.array([np.frombuffer("".join(rows[name]).encode(), dtype=np.uint8)
                           for name in sorted(rows)])
        if matrix.shape[1] != sites:
            fail("%s: %d columns where %d are due" % (model, matrix.shape[1], sites))
        alignments.append(matrix)
    return alignments


def main():
    cli = sys.argv[1]
    sanitized = len(sys.argv) > 3 and sys.argv[3] == "sanitized"
    failures = []

    def check(name, observed, expected, se):
        verdict = "ok" if abs(observed - expected) <= 4.0 * se else "FAIL"
        line = "%-40s observed %.6f expected %.6f se %.6f (%+.1f se) %s" % (
            name, observed, expected, se, (observed - expected) / se, verdict)
        print(line)
        if verdict != "ok":
            failures.append(line)

    with tempfile.TemporaryDirectory() as work:
        p = 0.75 * (1.0 - math.exp(-4.0 / 3.0))
        for sites in (1000000,) if sanitized else (1000000, 3000000, 8000000):
            (rows,) = simulate(cli, work, "(A:0.5,B:0.5);", "JC", sites, 1, 71)
            # No rate variation: independent columns, binomial.
            check("JC p-distance, %d sites" % sites, float(np.mean(rows[0] != rows[1])), p,
                  math.sqrt(p * (1.0 - p) / sites))

        replicates = 1 if sanitized else 8
        sites = 1000000
        for model, categories in (("K2P{2}+GC{0.5}", 0), ("K2P{2}+G4{0.5}", 4)):
            mean, site_sd = constant_moments(categories)
            constant = 0
            for seed in range(301, 301 + replicates):
                (rows,) = simulate(cli, work, FOUR_TREE, model, sites, 1, seed)
                constant += int(np.sum(np.all(rows == rows[0], axis=0)))
            columns = sites * replicates
            check("%s constant share, %dx%d" % (model, replicates, sites), constant / columns,
                  mean, site_sd / math.sqrt(columns))

    if failures:
        fail("\n".join(failures))


if __name__ == "__main__":
    main()
