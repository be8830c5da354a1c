"""The two engines of `vantor-cli simulate` judged by site patterns.

DNA: on a rooted four-leaf tree whose branches run from 0.0005 to 1.2
substitutions per site (the engine's skipping and every-site modes, and on the
walk's side short and long branches), each engine's alignment of 200,000
columns is held to the exact probabilities of the 256 patterns, computed here
by Felsenstein's pruning from the model's rate matrix and each column's rate
as the run's rate table gives it (so +G4, +I, +R and continuous gamma are
judged site by site). A chi-square over the patterns (cells with fewer than 5
expected pooled) must not reject at p < 1e-4. As a check of the test's power,
the same counts must be rejected against the tree with every branch 10 %
longer.

Proteins and codons: the pair of leaves' joint states (20 x 20, 61 x 61) of
the matrix engine against the event walk's (which walks these alphabets in
continuous time, exact by construction), a two-sample chi-square at the same
bound: WAG+G4, LG+I+G8, GY+F3X4 and M8's site classes (with continuous gamma the walk is
cheaper for 20 and 61 states than a row per candidate site, and takes every
branch).

Usage: matrix_engine.py VANTOR_CLI SOURCE_DIR
About a minute on 2 cores.
"""

import json
import math
import os
import subprocess
import sys
import tempfile

import numpy as np

from check_support import failures, fail, incomplete_gamma_p, read_fasta, run

SITES = 200000
BOUND = 1e-4
DNA = "ACGT"
TREE4 = "((t1:0.1,t2:0.0005):0.3,(t3:1.2,t4:0.05):0.02);"
# (leaf, parent's branch) lengths by the tree's shape: a, b under e; c, d under f.
LENGTHS = {"a": 0.1, "b": 0.0005, "e": 0.3, "c": 1.2, "d": 0.05, "f": 0.02}


def chi_square(observed, expected):
    """(statistic, degrees of freedom, p) with cells of expected < 5 pooled."""
    big = expected >= 5
    obs = list(observed[big]) + [observed[~big].sum()]
    exp = list(expected[big]) + [expected[~big].sum()]
    if exp[-1] < 5:
        obs[-2] += obs.pop()
        exp[-2] += exp.pop()
    stat = sum((o - e) ** 2 / e for o, e in zip(obs, exp))
    df = len(obs) - 1
    return stat, df, 1.0 - incomplete_gamma_p(df / 2.0, stat / 2.0)


def two_sample(a, b):
    """Two-sample chi-square of count vectors (cells with a + b < 10 pooled)."""
    na, nb = a.sum(), b.sum()
    big = (a + b) >= 10
    aa = list(a[big]) + [a[~big].sum()]
    bb = list(b[big]) + [b[~big].sum()]
    if aa[-1] + bb[-1] == 0:
        aa.pop()
        bb.pop()
    ka, kb = math.sqrt(nb / na), math.sqrt(na / nb)
    stat = sum((ka * x - kb * y) ** 2 / (x + y) for x, y in zip(aa, bb) if x + y > 0)
    df = len(aa) - 1
    return stat, df, 1.0 - incomplete_gamma_p(df / 2.0, stat / 2.0)


def engine_branches(work, prefix):
    """(matrix, walked) branches of a run, from its record."""
    with open(os.path.join(work, prefix + ".run.json")) as handle:
        engine = json.load(handle)["engine"]
    return engine["matrix_branches"], engine["walked_branches"]


def site_rates(path):
    rates = []
    with open(path) as handle:
        next(handle)
        for line in handle:
            rates.append(float(line.split("\t")[2]))
    return np.array(rates)


def scaled_q(exchange, freqs):
    q = exchange * freqs[None, :]
    np.fill_diagonal(q, 0.0)
    np.fill_diagonal(q, -q.sum(axis=1))
    return q / -(freqs * np.diag(q)).sum()


def transition(q, freqs, times):
    """P(t) for every t of times: array (len(times), n, n)."""
    root = np.sqrt(freqs)
    s = root[:, None] * q / root[None, :]
    lam, v = np.linalg.eigh(0.5 * (s + s.T))
    e = np.exp(np.outer(times, lam))
    p = np.einsum("ik,tk,jk->tij", v, e, v) * (root[None, None, :] / root[None, :, None])
    return np.clip(p, 0.0, None)


def expected_patterns(q, freqs, rates, scale=1.0):
    """Expected counts of the 256 patterns (t1 t2 t3 t4, A=0..T=3) over the sites' rates."""
    total = np.zeros((4, 4, 4, 4))
    values, counts = np.unique(np.round(rates, 6), return_counts=True)
    for start in range(0, len(values), 4096):
        r = values[start:start + 4096]
        w = counts[start:start + 4096]
        p = {k: transition(q, freqs, r * t * scale) for k, t in LENGTHS.items()}
        left = np.einsum("sxy,syi,syj->sxij", p["e"], p["a"], p["b"])
        right = np.einsum("sxz,szk,szl->sxkl", p["f"], p["c"], p["d"])
        total += np.einsum("s,x,sxij,sxkl->ijkl", w, freqs, left, right)
    return total.reshape(-1)


def observed_patterns(rows):
    index = {c: i for i, c in enumerate(DNA)}
    codes = [np.array([index[c] for c in rows[name]]) for name in ("t1", "t2", "t3", "t4")]
    flat = ((codes[0] * 4 + codes[1]) * 4 + codes[2]) * 4 + codes[3]
    return np.bincount(flat, minlength=256).astype(float)


def dna_cases():
    kinds = np.array([[0, 0, 1, 0], [0, 0, 0, 1], [1, 0, 0, 0], [0, 1, 0, 0]])  # transitions
    hky_f = np.array([0.1, 0.2, 0.3, 0.4])
    gtr = np.array([[0, 1.0, 2.0, 0.5], [1.0, 0, 1.5, 3.0], [2.0, 1.5, 0, 1.0], [0.5, 3.0, 1.0, 0]])
    gtr_f = np.array([0.35, 0.15, 0.2, 0.3])
    ones = np.ones((4, 4))
    return [
        ("JC", ones, np.full(4, 0.25)),
        ("HKY{4}+F{0.1,0.2,0.3,0.4}+G4{0.5}", np.where(kinds == 1, 4.0, 1.0), hky_f),
        ("GTR{1,2,0.5,1.5,3,1}+F{0.35,0.15,0.2,0.3}+I{0.3}+G4{1}", gtr, gtr_f),
        ("HKY{2}+F{0.1,0.2,0.3,0.4}+R3{0.5,0.2,0.3,1,0.2,3}", np.where(kinds == 1, 2.0, 1.0),
         hky_f),
        ("HKY{3}+F{0.1,0.2,0.3,0.4}+GC{0.7}", np.where(kinds == 1, 3.0, 1.0), hky_f),
    ]


def check_dna(cli, work):
    with open(os.path.join(work, "t4.tre"), "w") as handle:
        handle.write(TREE4 + "\n")
    for number, (model, exchange, freqs) in enumerate(dna_cases()):
        q = scaled_q(exchange, freqs)
        for engine in ("matrix", "walk"):
            prefix = "dna%d_%s" % (number, engine)
            run([cli, "simulate", "t4.tre", "-m", model, "-l", str(SITES), "-s", str(11 + number),
                 "--engine", engine, "--site-rates", "-o", prefix], work)
            if engine == "matrix" and engine_branches(work, prefix)[0] == 0:
                fail("%s: the matrix engine took no branch" % model)
            rows = read_fasta(os.path.join(work, prefix + "_1.fas"))
            rates = site_rates(os.path.join(work, prefix + "_1.rates.tsv"))
            observed = observed_patterns(rows)
            stat, df, p = chi_square(observed, expected_patterns(q, freqs, rates))
            print("%-55s %-6s chi2 %8.1f df %3d p %.3g" % (model, engine, stat, df, p))
            if p < BOUND:
                fail("%s, %s engine: the site patterns are not the model's (chi2 %.1f on %d "
                     "df, p %.3g)" % (model, engine, stat, df, p))
            stat, df, p = chi_square(observed, expected_patterns(q, freqs, rates, 1.1))
            if p >= BOUND:
                fail("%s, %s engine: the patterns do not tell the tree from one 10 %% longer "
                     "(p %.3g): the test has no power" % (model, engine, p))


def pair_counts(rows, first, second, letters, states):
    index = {s: i for i, s in enumerate(states)}
    a = [index[rows[first][k:k + letters]] for k in range(0, len(rows[first]), letters)]
    b = [index[rows[second][k:k + letters]] for k in range(0, len(rows[second]), letters)]
    n = len(states)
    return np.bincount(np.array(a) * n + np.array(b), minlength=n * n).astype(float)


def check_against_walk(cli, work):
    amino = "ARNDCQEGHILKMFPSTWYV"
    codons = [x + y + z for x in "TCAG" for y in "TCAG" for z in "TCAG"]
    codons = [c for c in codons if c not in ("TAA", "TAG", "TGA")]
    with open(os.path.join(work, "t3.tre"), "w") as handle:
        handle.write("((t1:0.2,t2:0.05):0.4,t3:0.9);\n")
    f3x4 = "+F3X4{0.2,0.3,0.3,0.2,0.25,0.25,0.25,0.25,0.3,0.2,0.2,0.3}"
    cases = [
        ("WAG+G4{0.5}", 100000, amino, 1),
        ("LG+I{0.2}+G8{0.8}", 100000, amino, 1),
        ("GY{0.5,2}" + f3x4, 40000, codons, 3),
        ("GY{1,2}" + f3x4 + "+M8{0.8,0.5,1.5,3}", 40000, codons, 3),
    ]
    for number, (model, sites, states, letters) in enumerate(cases):
        counts = {}
        for engine in ("matrix", "walk"):
            prefix = "pair%d_%s" % (number, engine)
            run([cli, "simulate", "t3.tre", "-m", model, "-l", str(sites), "-s",
                 str(31 + number), "--engine", engine, "-o", prefix], work)
            if engine == "matrix":
                matrix, walked = engine_branches(work, prefix)
                print("%-55s matrix engine: %d branches by matrices, %d walked"
                      % (model, matrix, walked))
                if matrix == 0:
                    fail("%s: the matrix engine took no branch" % model)
            rows = read_fasta(os.path.join(work, prefix + "_1.fas"))
            counts[engine] = (pair_counts(rows, "t1", "t3", letters, states),
                              pair_counts(rows, "t2", "t1", letters, states))
        for pair in range(2):
            stat, df, p = two_sample(counts["matrix"][pair], counts["walk"][pair])
            print("%-55s pair %d chi2 %8.1f df %4d p %.3g" % (model, pair, stat, df, p))
            if p < BOUND:
                fail("%s: the matrix engine's pairs of leaves differ from the walk's (chi2 "
                     "%.1f on %d df, p %.3g)" % (model, stat, df, p))


def main():
    cli = sys.argv[1]
    with tempfile.TemporaryDirectory() as work:
        check_dna(cli, work)
        check_against_walk(cli, work)
    if failures:
        print("%d failure(s)" % len(failures))
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
