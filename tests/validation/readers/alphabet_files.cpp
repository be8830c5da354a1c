// Writes the alignment files of protein, binary and morphological replicates
// built by hand, for alphabet_readers.py to hand to other programs' readers.
//
// Usage: vantor_alphabet_files DIR
//
// For each data set NAME (protein, binary, morph4, morph32) DIR gets NAME.nex
// (the batch files' NEXUS), NAME.labelled.nex, NAME.fas, NAME.phy (relaxed),
// NAME.meg where MEGA holds the data, NAME.anc.fas, NAME.tre (the tree in
// Newick) and NAME.rows: each leaf's name, a tab and its row, as the records
// hold them.

#include "../../TestSupport.h"

#include "base/Errors.h"
#include "base/TextFile.h"
#include "output/AlignmentFiles.h"
#include "output/AncestralFiles.h"
#include "output/OutputFormat.h"
#include "trees/TreeQueries.h"

#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

using namespace vantor;

namespace {

const char* const Newick = "(((Homo:0.08,Pan:0.1):0.12,(Mus:0.2,Rattus:0.15):0.1):0.05,"
                           "((Gallus:0.3,Anas:0.25):0.1,(Danio:0.4,Xenopus:0.35):0.15):0.05);";

// Sites of the first and second gene.
constexpr size_t GeneLengths[] = {150, 90};

// Every node's sequences, drawn down the tree: the root's uniformly, then at
// each site of each branch a fresh state with the probability of a change
// after that length of one substitution per site (Jukes-Cantor-like). The
// first gene has a column of gaps at every leaf but the first, and every state
// appears at the root.
testing::TTreeWithGenes DrawReplicate(const TAlphabet& alphabet, uint32_t seed) {
    testing::TTreeWithGenes tree{testing::ParseTree(Newick), {}};
    const size_t nodes = NumberNodes(tree.Tree.get());
    tree.Genes.Reset(nodes, std::size(GeneLengths));
    std::mt19937 random(seed);
    const auto states = static_cast<uint32_t>(alphabet.StateCount);
    const auto state = [&] { return alphabet.Stored[random() % states]; };
    std::vector<const TNode*> order;
    PreorderNodes(tree.Tree.get(), order);
    for (size_t g = 0; g < std::size(GeneLengths); ++g) {
        std::string root;
        for (size_t site = 0; site < GeneLengths[g]; ++site)
            root += site < states ? alphabet.Stored[site] : state();
        for (const TNode* node : order) {
            TGene& gene = tree.Genes.At(node, g);
            gene.Alphabet = alphabet.Kind;
            gene.AlphabetVariant = static_cast<uint8_t>(
                alphabet.Kind == TAlphabetKind::Morphological ? alphabet.StateCount : 0);
            if (node->Parent == nullptr) {
                gene.Seq = root;
                continue;
            }
            gene.Seq = tree.Genes.At(node->Parent, g).Seq;
            const double change = (1.0 - 1.0 / states) *
                                  (1.0 - std::exp(-node->BranchLength * states / (states - 1.0)));
            for (char& c : gene.Seq)
                if (std::uniform_real_distribution<double>(0, 1)(random) < change)
                    c = state();
        }
    }
    bool first = true;
    for (const TNode* node : order)
        if (node->Children.empty()) {
            if (!first)
                tree.Genes.At(node, 0).Seq[7] = GapLetter;
            first = false;
        }
    return tree;
}

void WriteDataSet(const std::filesystem::path& dir, const std::string& name,
                  const TAlphabet& alphabet, uint32_t seed) {
    const testing::TTreeWithGenes tree = DrawReplicate(alphabet, seed);
    const TAlignmentView view = tree.View();
    const auto file = [&](const std::string& extension) {
        return (dir / (name + extension)).string();
    };
    WriteAlignmentFile(fmtNexus, file(".nex"), name, view, true, TLineEnd::CrLf);
    WriteAlignmentFile(fmtNexusLabelled, file(".labelled.nex"), name, view, false, TLineEnd::Lf);
    WriteAlignmentFile(fmtFasta, file(".fas"), name, view, false, TLineEnd::Lf);
    WriteAlignmentFile(fmtRelaxedPhylip, file(".phy"), name, view, false, TLineEnd::Lf);
    if (FormatHolds(fmtMega, alphabet))
        WriteAlignmentFile(fmtMega, file(".meg"), name + ".meg", view, false, TLineEnd::CrLf);
    WriteAncestralFasta(file(".anc.fas"), view);
    testing::WriteFile(file(".tre"), std::string(Newick) + "\n");
    std::vector<std::string> names;
    LeafNames(view.Root, names, "");
    const std::vector<std::string> rows = LeafRows(view);
    std::string listing;
    for (size_t i = 0; i < rows.size(); ++i)
        listing += names[i] + "\t" + rows[i] + "\n";
    testing::WriteFile(file(".rows"), listing);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "Usage: vantor_alphabet_files DIR\n");
        return 2;
    }
    try {
        const std::filesystem::path dir = argv[1];
        WriteDataSet(dir, "protein", ProteinAlphabet(), 1);
        WriteDataSet(dir, "binary", MorphAlphabet(2), 2);
        WriteDataSet(dir, "morph4", MorphAlphabet(4), 3);
        WriteDataSet(dir, "morph32", MorphAlphabet(32), 4);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
