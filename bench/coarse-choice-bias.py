#!/usr/bin/python3
"""The bias that one draw of the batch files' generator would leave in the
choice of a substitution's site, computed exactly for one draw of gamma rates.

A site target U x (sum of the weights), with U a multiple of 1/4,000,000,
gives column k the share (grid points in its stretch of the running sum) /
4,000,000 instead of its weight's share: its effective rate is that count
times the grid step. Under K2P every base leaves at one rate, so the weights
are the site rates and the effective rates stay fixed for the whole run: the
expected share of constant columns with them, against the share with the true
rates, is the bias, with no simulation noise. The tree, kappa 2 and gamma 0.5
are those of the validation tests (tests/validation/LongSequenceValidationTest).

Usage: coarse-choice-bias.py [SITES ...]   (default 10000 65536 262144 1000000)
"""
import sys

import numpy as np

KAPPA = 2.0
ALPHA = 0.5
STEPS = 4000000
# ((A:0.1,B:0.2):0.05,(C:0.15,D:0.25):0.05)
CHERRIES = ((0.05, 0.1, 0.2), (0.05, 0.15, 0.25))


def k2p(t):
    """K2P transition probabilities at t substitutions per site, as (same, transition, transversion)."""
    b = 1.0 / (KAPPA + 2.0)
    a = KAPPA * b
    e1 = np.exp(-4.0 * b * t)
    e2 = np.exp(-2.0 * (a + b) * t)
    return 0.25 + 0.25 * e1 + 0.5 * e2, 0.25 + 0.25 * e1 - 0.5 * e2, 0.25 - 0.25 * e1


def matrix(t):
    same, ts, tv = k2p(t)
    m = np.empty(np.shape(t) + (4, 4))
    for i in range(4):
        for j in range(4):
            m[..., i, j] = same if i == j else ts if (i + j) % 2 == 0 else tv
    return m


def constant_probability(rates):
    """Per site: the chance that all four leaves hold one base (root at equilibrium)."""
    total = np.zeros_like(rates)
    for x in range(4):
        sides = []
        for stem, left, right in CHERRIES:
            s, l, r = matrix(rates * stem), matrix(rates * left), matrix(rates * right)
            sides.append(np.stack([sum(s[..., y, z] * l[..., z, x] * r[..., z, x] for z in range(4))
                                   for y in range(4)], axis=-1))
        total += 0.25 * (sides[0] * sides[1]).sum(axis=-1)
    return total


def main():
    sizes = [int(a) for a in sys.argv[1:]] or [10000, 65536, 262144, 1000000]
    rng = np.random.default_rng(1)
    print("sites     true share  one-draw share  bias       SE of one alignment  bias / SE")
    for n in sizes:
        rates = rng.gamma(ALPHA, 1.0 / ALPHA, n)
        running = np.cumsum(rates)
        step = running[-1] / STEPS
        # The scan stops at the first column whose running sum reaches j x step.
        last = np.minimum(np.floor(running / step), STEPS - 1).astype(np.int64)
        counts = np.diff(np.concatenate([[-1], last]))
        true = constant_probability(rates).mean()
        coarse = constant_probability(counts * step).mean()
        se = np.sqrt(true * (1.0 - true) / n)
        print(f"{n:<9} {true:.6f}    {coarse:.6f}        {coarse - true:+.2e}  {se:.2e}             "
              f"{(coarse - true) / se:+.3f}")


if __name__ == "__main__":
    main()
