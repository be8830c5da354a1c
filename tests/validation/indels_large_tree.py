"""Insertions on a tree of 400 leaves: what a branch does must not depend on where
it comes in the depth-first walk.

Usage: indels_large_tree.py VANTOR_CLI SOURCE_DIR

Every insertion opens gap columns in all sequences of the gene, so a sequence
simulated late in the walk carries many gap columns for other lineages' bases.
Those columns are not sites: a branch's substitutions and insertions scale with
its parent's bases alone. JC, rate 1, 10,000 sites, insertions every 100
substitutions (mean length 4), no deletions; branch lengths 0.04 to 0.06.

Checked, each for the first and the last third of the walk (a run that counted
gap columns as sites gave sister distances of 0.45 to 0.75 late in the walk
where 0.1 is due, and many times the insertions):
- sister leaves' p-distance (over the columns where both hold a base) against
  JC's 3/4 (1 - exp(-4/3 d)), d the sum of their two branches;
- the columns inserted on each branch (the parent has a gap, the child a base),
  against bases(parent) * t / 100 * 4, from the ancestral block;
and that the alignment is exactly the root length plus the inserted columns.
Bounds are four standard deviations.
"""

import math
import os
import random
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "readers"))
from vantor_files import check, run_batch  # noqa: E402

LEAVES = 400
SITES = 10000
INS_RATE = 100.0
INS_SIZE = 4.0
SEED = 5


class Node:
    def __init__(self, name=None):
        self.name = name
        self.children = []
        self.length = 0.0


def random_tree(rng):
    """A random binary tree: pairs of lineages joined until one is left."""
    pool = [Node("L%d" % (k + 1)) for k in range(LEAVES)]
    while len(pool) > 1:
        a = pool.pop(rng.randrange(len(pool)))
        b = pool.pop(rng.randrange(len(pool)))
        parent = Node()
        parent.children = [a, b]
        pool.append(parent)
    root = pool[0]
    for node in preorder(root)[1:]:
        node.length = rng.uniform(0.04, 0.06)
    return root


def preorder(root):
    order, stack = [], [root]
    while stack:
        node = stack.pop()
        order.append(node)
        stack.extend(reversed(node.children))
    return order


def newick(node):
    if not node.children:
        text = node.name
    else:
        text = "(" + ",".join(newick(c) for c in node.children) + ")"
    return text if node.length == 0.0 else "%s:%.6f" % (text, node.length)


def node_block(path):
    """Sequences of the ancestral block in node order."""
    seqs, inside = [], False
    with open(path) as text:
        for line in text:
            line = line.rstrip("\r\n")
            if line.startswith("["):
                inside = True
            elif inside and line.startswith(">"):
                seqs.append("")
            elif inside and line and line != "]":
                seqs[-1] += line
    return seqs


def expect_within(label, observed, expected, variance):
    sd = math.sqrt(variance)
    print("%s: %.4f, expected %.4f (sd %.4f)" % (label, observed, expected, sd))
    check(abs(observed - expected) <= 4.0 * sd,
          "%s: %.4f is more than 4 sd (%.4f) from %.4f" % (label, observed, sd, expected))


def main():
    cli = sys.argv[1]
    root = random_tree(random.Random(7))
    nodes = preorder(root)
    body = ("OUTPUT NREPS=1 DIR=@DIR@ PREFIX=big FORMAT=FAS ANC=YES;\n"
            "GENE 1 NSITES=%d / 0: MODEL=JC RATE=1 DOINS=YES INSRATE=%g INSSIZE=%g;"
            % (SITES, INS_RATE, INS_SIZE))
    with tempfile.TemporaryDirectory(prefix="vantor-bigtree-") as work:
        out_dir = run_batch(cli, work, "big", newick(root) + ";", body, SEED)
        seqs = node_block(out_dir + "/big1.fas")
    check(len(seqs) == len(nodes), "%d node sequences for %d nodes" % (len(seqs), len(nodes)))
    seq_of = {id(node): seq for node, seq in zip(nodes, seqs)}
    width = len(seqs[0])

    # Inserted columns per branch, in walk order.
    branches = []  # (observed, expected, variance)
    for node in nodes:
        for child in node.children:
            parent_seq, child_seq = seq_of[id(node)], seq_of[id(child)]
            inserted = sum(1 for p, c in zip(parent_seq, child_seq) if p == "-" and c != "-")
            subs = (len(parent_seq) - parent_seq.count("-")) * child.length
            events = subs / INS_RATE
            # Events are Poisson given the realised substitutions, which are Poisson too;
            # lengths are 1 + Poisson(size - 1).
            event_var = events + subs / INS_RATE ** 2
            variance = events * (INS_SIZE - 1.0) + event_var * INS_SIZE ** 2
            branches.append((inserted, events * INS_SIZE, variance))
    total_inserted = sum(b[0] for b in branches)
    check(width == SITES + total_inserted,
          "the alignment has %d columns, not %d sites plus %d inserted"
          % (width, SITES, total_inserted))
    third = len(branches) // 3
    for label, part in (("early", branches[:third]), ("late", branches[-third:])):
        expect_within("inserted columns, %s third of the walk" % label, sum(b[0] for b in part),
                      sum(b[1] for b in part), sum(b[2] for b in part))

    # Sister leaves, in walk order.
    pairs = []  # (observed p, expected p, variance)
    for node in nodes:
        if len(node.children) == 2 and not any(c.children for c in node.children):
            a, b = (seq_of[id(c)] for c in node.children)
            both = [(x, y) for x, y in zip(a, b) if x != "-" and y != "-"]
            p = sum(1 for x, y in both if x != y) / len(both)
            d = node.children[0].length + node.children[1].length
            expected = 0.75 * (1.0 - math.exp(-4.0 / 3.0 * d))
            pairs.append((p, expected, expected * (1.0 - expected) / len(both)))
    check(len(pairs) >= 60, "only %d sister pairs of leaves" % len(pairs))
    third = len(pairs) // 3
    for label, part in (("early", pairs[:third]), ("late", pairs[-third:])):
        expect_within("mean sister p-distance, %s third of the walk (%d pairs)" % (label, len(part)),
                      sum(p[0] for p in part) / len(part), sum(p[1] for p in part) / len(part),
                      sum(p[2] for p in part) / len(part) ** 2)


if __name__ == "__main__":
    main()
