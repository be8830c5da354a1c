"""Runs of vantor-cli for the reader tests, and the reference read of a MEGA file.

The reference for every reader is the MEGA file of a run with the same batch
file and seed: the format changes nothing in the simulation, and the MEGA writer
lists every leaf by name, gene by gene, so it checks the other writers too.
"""

import os
import re
import subprocess
import sys


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def check(condition, message):
    if not condition:
        fail(message)


def run_batch(cli, work_dir, name, tree_text, body, seed):
    """Writes the tree and a batch file into work_dir and runs it there.

    body holds the commands between TREE and EXECUTE; returns the output folder.
    """
    tree_path = os.path.join(work_dir, name + ".tre")
    with open(tree_path, "w") as out:
        out.write(tree_text + "\n")
    out_dir = os.path.join(work_dir, name)
    batch_path = os.path.join(work_dir, name + ".batch")
    with open(batch_path, "w") as out:
        out.write("TREE %s;\n%s\nEXECUTE;\nQUIT;\n" % (tree_path, body.replace("@DIR@", out_dir)))
    result = subprocess.run([cli, "batch", batch_path, "--seed", str(seed)],
                            capture_output=True, text=True)
    check(result.returncode == 0,
          "vantor-cli failed on %s: %s%s" % (batch_path, result.stdout, result.stderr))
    return out_dir


def read_mega(path):
    """[(name, joined sequence)] in leaf order, and the length of each gene."""
    names = []
    rows = {}
    gene_lengths = []
    gene = 0
    with open(path) as text:
        for line in text:
            line = line.rstrip("\r\n")
            if line.startswith("!Gene="):
                gene += 1
                gene_lengths.append(None)
            elif gene and line.startswith("#"):
                name, seq = line[1:].rsplit(" ", 1)
                name = name.rstrip(" ")
                if gene == 1:
                    names.append(name)
                    rows[name] = ""
                rows[name] += seq
                check(gene_lengths[-1] in (None, len(seq)), "ragged gene %d in %s" % (gene, path))
                gene_lengths[-1] = len(seq)
    return [(name, rows[name]) for name in names], gene_lengths


def tree_length(tree_text):
    """The sum of the branch lengths of a Newick text."""
    return sum(float(x) for x in re.findall(r":\s*([-+0-9.eE]+)", tree_text))


def numeric(label):
    return re.fullmatch(r"[0-9]+", label) is not None
