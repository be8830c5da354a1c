"""Checks what examples/two-genes.batch promises, in the five NEXUS files it wrote
under out/two-genes/ (run from the directory the batch file ran in): gene 1 has
500 columns and no gaps, gene 2 has indel gaps, and the Old World monkeys'
subtree evolves gene 2 faster than the rest of the tree.

The speed is measured on the branches, from the ancestral sequences: the share
of sites (gaps left out) at which a node differs from its parent, pooled over
the branches of a subtree and the replicates. Gene 1 evolves at the same rate
everywhere, so its ratio of the monkeys' share to the apes' share says what the
branch lengths alone give (about 0.85). Gene 2's ratio, under its override of
three times the rate, comes out a little over twice gene 1's (2.1 to 2.4 over
30 seeds: gamma rates and repeated changes at a site hide part of the
difference); put on the wrong branch, the override leaves it near gene 1's."""

import re
import sys

OLD_WORLD_MONKEYS = {"Macaque", "Baboon", "Colobus", "Langur"}
APES = {"Human", "Chimpanzee", "Gorilla", "Orangutan", "Gibbon"}


def read_nexus(path):
    text = open(path).read()
    taxa = re.search(r"TaxLabels (.*?);", text).group(1).split()
    rows = re.search(r"Matrix\s*\n(.*?)\n;", text, re.S).group(1).split()
    genes = [(int(a) - 1, int(b)) for a, b in re.findall(r"charset Gene\d+=(\d+)-(\d+);", text)]
    # ">N: leaves below it" then the sequence, in preorder
    nodes = [(set(leaves.split()), seq)
             for leaves, seq in re.findall(r"^>\d+:([^\n]*)\n([ACGT-]+)$", text, re.M)]
    return taxa, rows, genes, nodes


def differences(a, b):
    pairs = [(x, y) for x, y in zip(a, b) if x != "-" and y != "-"]
    return sum(x != y for x, y in pairs), len(pairs)


def main():
    # [gene][subtree] = [differences, sites compared]
    counts = [{"monkeys": [0, 0], "apes": [0, 0]} for _ in range(2)]
    for replicate in range(1, 6):
        path = f"out/two-genes/Primates{replicate}.nex"
        taxa, rows, genes, nodes = read_nexus(path)
        assert len(rows) == len(taxa) == 10, path
        assert len(genes) == 2 and genes[0] == (0, 500), f"{path}: gene 1 is not 500 columns: {genes}"
        gene1 = [row[: genes[0][1]] for row in rows]
        gene2 = [row[genes[1][0]: genes[1][1]] for row in rows]
        assert not any("-" in s for s in gene1), f"{path}: gaps in gene 1"
        assert any("-" in s for s in gene2), f"{path}: no indel gaps in gene 2"
        assert len(nodes) == 18, f"{path}: {len(nodes)} ancestral sequences"
        for k, (leaves, seq) in enumerate(nodes[1:], start=1):
            parent = max(j for j in range(k) if leaves <= nodes[j][0])
            subtree = "monkeys" if leaves <= OLD_WORLD_MONKEYS else "apes" if leaves <= APES else None
            if subtree is None:
                continue
            for g, (start, end) in enumerate(genes):
                d, n = differences(seq[start:end], nodes[parent][1][start:end])
                counts[g][subtree][0] += d
                counts[g][subtree][1] += n

    def ratio(g):
        share = {name: d / n for name, (d, n) in counts[g].items()}
        return share["monkeys"] / share["apes"]

    gene1, gene2 = ratio(0), ratio(1)
    print(f"monkeys' share of changes per branch / apes': gene 1 {gene1:.2f}, gene 2 {gene2:.2f}")
    if gene2 < 1.5 * gene1:
        sys.exit("gene 2 does not evolve faster in the Old World monkeys")


main()
