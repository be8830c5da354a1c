"""Tree files as inference programs and R write them, simulated along by
vantor-cli simulate and checked with the programs themselves:

- ape's write.nexus (with its translate table) and DendroPy's NEXUS of one
  random tree: the leaves of the simulated alignment are the tree's tips, and
  the ancestral tree that vantor-cli writes is the same tree (DendroPy: no
  Robinson-Foulds distance, the same branch lengths);
- IQ-TREE's ultrafast bootstrap tree (supports that repeat as inner labels):
  --ancestral works, the ancestral tree keeps every support, and IQ-TREE reads
  the simulated alignment;
- PAML's own tree files (Debian's paml package), topologies only: read with
  --default-length.

Usage: tree_files.py VANTOR_CLI SOURCE_DIR
"""

import os
import shutil
import subprocess
import sys
import tempfile

from vantor_files import check, fail

R_SCRIPT = """
library(ape)
set.seed(4)
t <- rtree(12, rooted = TRUE)
t$tip.label <- paste0("taxon_", seq_len(12))
write.nexus(t, file = "ape.nex")
write.tree(t, file = "ape.tre")
"""


def run(arguments, cwd):
    result = subprocess.run(arguments, cwd=cwd, capture_output=True, text=True)
    check(result.returncode == 0, "%s failed: %s%s" % (" ".join(arguments), result.stdout, result.stderr))
    return result.stdout


def fasta_names(path):
    with open(path) as text:
        return [line[1:].strip() for line in text if line.startswith(">")]


def same_tree(dendropy, first, second, schema):
    taxa = dendropy.TaxonNamespace()
    a = dendropy.Tree.get(path=first, schema=schema, taxon_namespace=taxa, rooting="force-rooted",
                          preserve_underscores=True)
    b = dendropy.Tree.get(path=second, schema="newick", taxon_namespace=taxa, rooting="force-rooted",
                          preserve_underscores=True)
    from dendropy.calculate import treecompare
    check(treecompare.symmetric_difference(a, b) == 0, "%s and %s differ in shape" % (first, second))
    lengths = lambda tree: sorted(round(e.length or 0.0, 9) for e in tree.postorder_edge_iter() if e.tail_node)
    check(lengths(a) == lengths(b), "%s and %s differ in branch lengths" % (first, second))


def main():
    cli = os.path.abspath(sys.argv[1])
    for program in ("Rscript", "iqtree2"):
        if shutil.which(program) is None:
            fail("%s is not on PATH (scripts/install-deps.sh installs it)" % program)
    import dendropy

    with tempfile.TemporaryDirectory(prefix="vantor-trees-") as work:
        run(["Rscript", "-e", R_SCRIPT], work)
        tree = dendropy.Tree.get(path=os.path.join(work, "ape.tre"), schema="newick",
                                 preserve_underscores=True)
        with open(os.path.join(work, "dendropy.nex"), "w") as out:
            out.write(tree.as_string(schema="nexus", translate_tree_taxa=True,
                                     preserve_spaces=True, suppress_rooting=False))
        tips = sorted(taxon.label for taxon in tree.taxon_namespace)
        for name in ("ape.nex", "dendropy.nex"):
            prefix = name.split(".")[0]
            run([cli, "simulate", name, "-m", "HKY{2}", "-l", "200", "--seed", "3", "--ancestral",
                 "-o", prefix], work)
            check(sorted(fasta_names(os.path.join(work, prefix + "_1.fas"))) == tips,
                  "%s: the alignment's rows are not the tree's tips" % name)
            same_tree(dendropy, os.path.join(work, name), os.path.join(work, prefix + "_1.anc.tre"), "nexus")

        # IQ-TREE's bootstrap tree: supports as inner labels, many of them 100.
        example = "/usr/share/doc/iqtree/examples/example.phy"
        check(os.path.exists(example), example + " is missing (the iqtree package ships it)")
        shutil.copy(example, work)
        run(["iqtree2", "-s", "example.phy", "-m", "HKY", "-B", "1000", "-seed", "1", "-quiet",
             "-redo", "-nt", "1"], work)
        run([cli, "simulate", "example.phy.contree", "-m", "HKY{2}", "-l", "300", "--seed", "3",
             "--ancestral", "-o", "boot"], work)
        with open(os.path.join(work, "boot_1.anc.tre")) as text:
            ancestral = text.read()
        with open(os.path.join(work, "example.phy.contree")) as text:
            contree = text.read()
        supports = sorted(n.label for n in dendropy.Tree.get(data=contree, schema="newick", preserve_underscores=True).internal_nodes()
                          if n.label)
        check(len(supports) != len(set(supports)), "the bootstrap tree has no repeated support")
        kept = sorted(n.label.split("_", 1)[1] if n.label.startswith("Node") and "_" in n.label else n.label
                      for n in dendropy.Tree.get(data=ancestral, schema="newick", preserve_underscores=True).internal_nodes()
                      if n.label and not n.label == "Node0")
        check(kept == supports, "the ancestral tree lost supports: %s against %s" % (kept, supports))
        run(["iqtree2", "-s", "boot_1.fas", "-te", "example.phy.contree", "-m", "HKY", "-quiet",
             "-redo", "-nt", "1", "-pre", "refit"], work)

        # PAML's tree files: topologies, and trees with lengths.
        paml = "/usr/lib/paml/data"
        if os.path.isdir(paml):
            for name, default in (("5s.trees", ["--default-length", "0.1"]), ("brown.trees", []),
                                  ("stewart.trees", ["--default-length", "0.1"])):
                run([cli, "simulate", os.path.join(paml, name), "-l", "50", "--seed", "1",
                     "-o", name.split(".")[0]] + default, work)
        else:
            print("PAML's data files are not installed (paml): its tree files are not read here")
    print("tree files: ape, DendroPy, IQ-TREE bootstrap and PAML trees read")


if __name__ == "__main__":
    main()
