#include "engine/Simulation.h"

#include "base/Alphabet.h"
#include "base/Errors.h"
#include "base/GeneticCodes.h"
#include "base/TextConvert.h"
#include "engine/BranchEvolution.h"
#include "engine/GapColumns.h"
#include "engine/ModelTable.h"
#include "engine/ReplicateStreams.h"
#include "engine/RootSequence.h"
#include "engine/SubstitutionModel.h"
#include "trees/TreeQueries.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <stdexcept>
#include <unordered_map>

namespace vantor {

namespace {

// A node's codon genes spelled as nucleotides, three a codon.
void SpellNodeCodons(std::span<TGene> genes) {
    for (TGene& gene : genes)
        if (gene.Model && gene.Model->Alphabet->Kind == TAlphabetKind::Codon)
            gene.Seq = SpellCodons(gene.Seq);
}

// Expected substitutions on a branch from the parent's composition, its number
// of bases and the branch length. Gap columns are not sites: they stand for
// other lineages' insertions and this lineage's deletions.
double BranchExpectation(const std::string& parentSeq, const TGene& gene, double branchLength,
                         int32_t geneIndex) {
    if (gene.Model->General)
        return GeneralExpectation(*gene.Model, parentSeq, branchLength);
    const TBaseComposition f = BaseComposition(parentSeq, geneIndex, *gene.Model->Alphabet);
    return ExpectedSubstitutions(*gene.Model, f.Bases, branchLength, f.A, f.C, f.G, f.T);
}

// Evolves the branch above `child` for every gene, in gene order.
void EvolveBranchAbove(TReplicateGenes& genes, const TNode* root, const TNode* child,
                       TRandomStream& stream, std::vector<int32_t>& points,
                       std::vector<int32_t>& lengths) {
    const TNode* parent = child->Parent;
    for (size_t g = 0; g < genes.GeneCount(); ++g) {
        const int32_t geneIndex = static_cast<int32_t>(g);
        const std::string& parentSeq = genes.At(parent, g).Seq;
        TGene& gene = genes.At(child, g);
        gene.ExpSubs = BranchExpectation(parentSeq, gene, child->BranchLength, geneIndex);
        EvolveBranch(*gene.Model, gene.NSubs, stream, gene.ExpSubs, parentSeq, points, lengths,
                     gene.Seq, TSiteSearch::Scan, child->BranchLength);
        if (!points.empty()) {
            PropagateGaps(genes, root, child, geneIndex, points, lengths);
            ExtendSiteRates(genes, child, geneIndex, points, lengths);
        }
    }
}

} // namespace

// One replicate's walk with gap columns opened lazily: each gene's insertion
// events are recorded in order, and a sequence (or a gamma model's site rates)
// takes the events it missed in one merging pass when it is next read. The
// sequences and rates read are exactly those of the eager walk.
class TSimulation::TLazyWalk {
public:
    // keepInner: the writers read every node's sequences (the ancestral block);
    // otherwise an inner node's sequences go once its last child has read them.
    TLazyWalk(const std::vector<const TNode*>& nodes, TReplicateGenes& records, bool keepInner)
        : Nodes(nodes), Records(records), GeneCount(records.GeneCount()), KeepInner(keepInner),
          ParentPosition(nodes.size()) {
        // In preorder a node's parent is the node before it or one of that
        // node's ancestors: a stack of the current path finds it.
        std::vector<size_t> path;
        for (size_t i = 0; i < Nodes.size(); ++i) {
            while (!path.empty() && Nodes[path.back()] != Nodes[i]->Parent)
                path.pop_back();
            ParentPosition[i] = path.empty() ? 0 : path.back();
            path.push_back(i);
        }
    }

    // sink: hears every leaf once evolved; its sequences then go unless KeepInner.
    // matrix: the transition-probability engine, for the genes that matrixGenes
    // marks; null: every branch walked.
    void Evolve(TRandomStream& stream, TLeafSink* sink,
                const std::function<void(size_t, size_t)>& branchEvolved, TTransitionEngine* matrix,
                const std::vector<uint8_t>& matrixGenes) {
        if (matrix) {
            // Two draws make the key of every stream the engine seeds.
            const auto first = static_cast<uint64_t>(UniformDeviate(stream) * 0x1.0p53);
            const auto second = static_cast<uint64_t>(UniformDeviate(stream) * 0x1.0p53);
            matrix->BeginReplicate(SplitMix64(first ^ SplitMix64(second)));
        }
        Events.assign(GeneCount, {});
        Origins.resize(GeneCount);
        for (size_t g = 0; g < GeneCount; ++g)
            Origins[g].Reset(Records.At(size_t{0}, g).Seq.size());
        NodeApplied.assign(Nodes.size() * GeneCount, 0);
        ModelApplied.clear();
        PathNodes.assign(1, 0);
        PathCompositions.assign(GeneCount, std::nullopt);
        std::vector<int32_t> points;
        std::vector<int32_t> lengths;
        for (size_t i = 1; i < Nodes.size(); ++i) {
            const TNode* child = Nodes[i];
            const size_t parent = ParentPosition[i];
            EnterChildOf(parent);
            for (size_t g = 0; g < GeneCount; ++g) {
                BringUpToDate(parent, g);
                const std::string& parentSeq = Records.At(parent, g).Seq;
                TGene& gene = Records.At(i, g);
                if (gene.Model->General) {
                    gene.ExpSubs = GeneralExpectation(*gene.Model, parentSeq, child->BranchLength);
                } else {
                    const TBaseComposition& f =
                        ParentComposition(parentSeq, g, *gene.Model->Alphabet);
                    gene.ExpSubs = ExpectedSubstitutions(*gene.Model, f.Bases, child->BranchLength,
                                                         f.A, f.C, f.G, f.T);
                }
                if (gene.Model->GammaOn)
                    BringModelUpToDate(gene.Model, g);
                if (matrix && matrixGenes[g] &&
                    matrix->EvolveBranch(*gene.Model, i, g, parentSeq, gene.Seq,
                                         child->BranchLength, gene.ExpSubs, gene.NSubs)) {
                    points.clear();
                    lengths.clear();
                } else {
                    EvolveBranch(*gene.Model, gene.NSubs, stream, gene.ExpSubs, parentSeq, points,
                                 lengths, gene.Seq, TSiteSearch::Indexed, child->BranchLength);
                }
                std::vector<TInsertionEvent>& events = Events[g];
                for (size_t k = 0; k < points.size(); ++k) {
                    events.push_back({points[k], lengths[k]});
                    Origins[g].Insert(points[k], lengths[k], static_cast<int32_t>(events.size()));
                }
                NodeApplied[i * GeneCount + g] = events.size();
                if (gene.Model->GammaOn)
                    ModelApplied[gene.Model] = events.size();
            }
            // The root stays: its length is each gene's length in the files.
            const TNode* parentNode = Nodes[parent];
            if (!KeepInner && parent != 0 && parentNode->Children.back().get() == child)
                for (TGene& gene : Records.Of(parentNode))
                    std::string().swap(gene.Seq);
            if (sink && child->Children.empty()) {
                SpellNodeCodons(Records.Of(child));
                sink->Leaf(child);
                if (!KeepInner)
                    for (TGene& gene : Records.Of(child))
                        std::string().swap(gene.Seq);
            }
            LeaveChild(i);
            if (branchEvolved)
                branchEvolved(i, Nodes.size() - 1);
        }
    }

    // The model's site rates take the gap columns of the events they missed.
    void BringRatesUpToDate(TSubstitutionModel* model) {
        if (model->GammaOn && model->GeneIndex >= 0)
            BringModelUpToDate(model, static_cast<size_t>(model->GeneIndex));
    }

    // Every simulated sequence takes the events it has not seen yet.
    void Finish() {
        for (size_t i = 0; i < Nodes.size(); ++i)
            for (size_t g = 0; g < GeneCount; ++g)
                BringUpToDate(i, g);
    }

private:
    // PathNodes holds the walk's path from the root, each node with room for
    // its composition per gene; in preorder a child's parent is on the path
    // that led to the node before it.
    void EnterChildOf(size_t parent) {
        while (PathNodes.back() != parent)
            PathNodes.pop_back();
        PathCompositions.resize(PathNodes.size() * GeneCount);
    }

    void LeaveChild(size_t child) {
        PathNodes.push_back(child);
        PathCompositions.resize(PathNodes.size() * GeneCount);
    }

    // The composition of the parent's sequence of gene g, counted once for all
    // its children: after its own branch a sequence changes only by the gap
    // columns of other lineages' insertions, which are not bases.
    const TBaseComposition& ParentComposition(const std::string& parentSeq, size_t g,
                                              const TAlphabet& alphabet) {
        std::optional<TBaseComposition>& f =
            PathCompositions[(PathNodes.size() - 1) * GeneCount + g];
        if (!f)
            f = BaseComposition(parentSeq, static_cast<int32_t>(g), alphabet);
        return *f;
    }

    void BringUpToDate(size_t node, size_t g) {
        size_t& applied = NodeApplied[node * GeneCount + g];
        const std::vector<TInsertionEvent>& events = Events[g];
        if (applied == events.size())
            return;
        // One pass over the columns, however many events the sequence missed:
        // it holds exactly the columns opened by the events it has seen.
        std::string& seq = Records.At(node, g).Seq;
        if (!seq.empty())
            seq = Origins[g].Spread(seq, applied);
        applied = events.size();
    }

    void BringModelUpToDate(TSubstitutionModel* model, size_t g) {
        size_t& applied = ModelApplied[model];
        const std::vector<TInsertionEvent>& events = Events[g];
        if (applied < events.size())
            ApplyZeroRateEvents(model->SiteRates, events, applied, events.size());
        applied = events.size();
    }

    const std::vector<const TNode*>& Nodes; // preorder: position k is the node of index k
    TReplicateGenes& Records;
    size_t GeneCount;
    bool KeepInner;
    std::vector<size_t> ParentPosition; // [node]: its parent's position (0 for the root)
    std::vector<size_t> PathNodes;      // the walk's path, root first
    std::vector<std::optional<TBaseComposition>> PathCompositions; // [path * GeneCount + gene]
    std::vector<std::vector<TInsertionEvent>> Events; // per gene, in the order they happened
    std::vector<TColumnOriginList> Origins;           // per gene: the event behind each column
    std::vector<size_t> NodeApplied;                  // [node * GeneCount + gene]
    std::unordered_map<const TSubstitutionModel*, size_t> ModelApplied;
};

void AttachModel(TReplicateGenes& genes, const std::vector<const TNode*>& nodes, int32_t geneIndex,
                 TSubstitutionModel* model) {
    for (const TNode* each : nodes) {
        TGene& gene = genes.At(each, static_cast<size_t>(geneIndex));
        gene.Model = model;
        // Codon sequences reach the writers spelled as nucleotides (SpellCodons).
        const bool codons = model->Alphabet->Kind == TAlphabetKind::Codon;
        gene.Alphabet = codons ? TAlphabetKind::Dna : model->Alphabet->Kind;
        gene.AlphabetVariant = codons ? 0 : static_cast<uint8_t>(model->Alphabet->Variant);
    }
}

void AttachModel(TReplicateGenes& genes, const TNode* node, int32_t geneIndex,
                 TSubstitutionModel* model) {
    std::vector<const TNode*> nodes;
    PreorderNodes(node, nodes);
    AttachModel(genes, nodes, geneIndex, model);
}

void EvolveSubtree(TReplicateGenes& genes, const TNode* node, TRandomStream& stream) {
    // Preorder visits each branch exactly when the depth-first walk evolves it: a
    // child's whole subtree comes before the next child's branch.
    std::vector<const TNode*> nodes;
    PreorderNodes(node, nodes);
    const TNode* root = RootOf(node);
    std::vector<int32_t> points;
    std::vector<int32_t> lengths;
    for (size_t i = 1; i < nodes.size(); ++i)
        EvolveBranchAbove(genes, root, nodes[i], stream, points, lengths);
}

std::string InsertGapRuns(const std::string& sequence, const std::vector<int32_t>& points,
                          const std::vector<int32_t>& lengths) {
    std::string s = sequence;
    for (size_t k = 0; k < points.size(); ++k) {
        const int32_t n = lengths[k];
        if (n <= 0)
            continue;
        const size_t p = static_cast<size_t>(std::max(points[k], 0));
        if (p < s.size())
            s.insert(p, static_cast<size_t>(n), GapLetter);
        else
            s.append(static_cast<size_t>(n), GapLetter);
    }
    return s;
}

void PropagateGaps(TReplicateGenes& genes, const TNode* root, const TNode* simulated,
                   int32_t geneIndex, const std::vector<int32_t>& points,
                   const std::vector<int32_t>& lengths) {
    std::vector<const TNode*> nodes;
    PreorderNodes(root, nodes);
    for (const TNode* node : nodes) {
        if (node == simulated)
            continue;
        std::string& seq = genes.At(node, static_cast<size_t>(geneIndex)).Seq;
        if (!seq.empty())
            seq = InsertGapRuns(seq, points, lengths);
    }
}

std::vector<TSubstitutionModel*> CollectGeneModels(const TReplicateGenes& genes, const TNode* root,
                                                   int32_t geneIndex) {
    std::vector<const TNode*> nodes;
    PreorderNodes(root, nodes);
    std::vector<TSubstitutionModel*> models;
    for (const TNode* node : nodes) {
        TSubstitutionModel* model = genes.At(node, static_cast<size_t>(geneIndex)).Model;
        if (std::find(models.begin(), models.end(), model) == models.end())
            models.push_back(model);
    }
    return models;
}

void InsertZeroRates(TSubstitutionModel& model, const std::vector<int32_t>& points,
                     const std::vector<int32_t>& lengths) {
    std::vector<double>& rates = model.SiteRates;
    for (size_t k = 0; k < points.size(); ++k) {
        const int32_t n = lengths[k];
        if (n <= 0)
            continue;
        const size_t p = std::min(static_cast<size_t>(std::max(points[k], 0)), rates.size());
        // Negative zeros: columns this model holds no base in (see SiteRates).
        rates.insert(rates.begin() + static_cast<std::ptrdiff_t>(p), static_cast<size_t>(n), -0.0);
    }
}

void ExtendSiteRates(TReplicateGenes& genes, const TNode* simulated, int32_t geneIndex,
                     const std::vector<int32_t>& points, const std::vector<int32_t>& lengths) {
    TSubstitutionModel* own = genes.At(simulated, static_cast<size_t>(geneIndex)).Model;
    for (TSubstitutionModel* model : CollectGeneModels(genes, RootOf(simulated), geneIndex))
        if (model && model != own && model->GammaOn)
            InsertZeroRates(*model, points, lengths);
}

TSimulation::TSimulation(std::shared_ptr<const TNode> root, std::vector<TInitGene>& genes,
                         TBranchOverrides* overrides, TRandomStream& stream,
                         TRunAlgorithm algorithm, bool keepInner)
    : RootNode(std::move(root)), Algorithm(algorithm) {
    PreorderNodes(RootNode.get(), NodeIndex);
    for (size_t i = 0; i < NodeIndex.size(); ++i)
        if (NodeIndex[i]->Index != i)
            throw std::logic_error("A simulation needs its tree numbered (ShareTree).");
    const int32_t geneCount = static_cast<int32_t>(genes.size());
    Records.Reset(NodeIndex.size(), genes.size());

    for (int32_t g = 0; g < geneCount; ++g) {
        auto model = std::make_unique<TSubstitutionModel>();
        ConfigureModel(genes[static_cast<size_t>(g)], *model, nullptr, g, stream);
        const TInitGene& gene = genes[static_cast<size_t>(g)];
        RateDraws.push_back({model->GammaOn, nullptr, gene.NSites, gene.Alpha});
        AttachModel(Records, NodeIndex, g, model.get());
        Models.push_back(std::move(model));
    }

    for (size_t i = 0; overrides && i < overrides->Count(); ++i) {
        const TOverrideSite& site = overrides->OverrideSites[i];
        auto model = std::make_unique<TSubstitutionModel>();
        if (site.BranchNumber < 0 || static_cast<size_t>(site.BranchNumber) >= NodeIndex.size())
            throw TFormatError(
                FormatMessage("List index out of bounds (%s)", std::to_string(site.BranchNumber)));
        // Genes may have been rebuilt since the override was defined.
        if (site.GeneNumber < 1 || site.GeneNumber > geneCount)
            throw TFormatError("A branch override names gene " + std::to_string(site.GeneNumber) +
                               ", but there are only " + std::to_string(geneCount) + " genes.");
        const TNode* node = NodeIndex[static_cast<size_t>(site.BranchNumber)];
        if (site.OwnModel) {
            AttachModel(Records, node, site.GeneNumber - 1,
                        Models[static_cast<size_t>(site.GeneNumber) - 1].get());
            continue;
        }
        TInitGene& gene = overrides->OverrideGenes[i];
        const TSubstitutionModel* parent =
            node->Parent ? Records.At(node->Parent, static_cast<size_t>(site.GeneNumber) - 1).Model
                         : nullptr;
        ConfigureModel(gene, *model, node, site.GeneNumber - 1, stream, parent);
        const TAlphabet& own = *Models[static_cast<size_t>(site.GeneNumber) - 1]->Alphabet;
        if (model->Alphabet != &own)
            throw TFormatError(ModelPlace(*model) + ": the branch's model is for " +
                               std::string(model->Alphabet->Name) + " data, the gene's for " +
                               std::string(own.Name) + "; give the branch a model of the gene's " +
                               "data.");
        RateDraws.push_back({model->GammaOn, parent, gene.NSites, gene.Alpha});
        AttachModel(Records, node, site.GeneNumber - 1, model.get());
        Models.push_back(std::move(model));
    }
    for (const auto& model : Models)
        ConfiguredRates.push_back(model->SiteRates);
    InitGenes = genes;
    for (int32_t g = 0; g < geneCount; ++g) {
        const TInitGene& gene = genes[static_cast<size_t>(g)];
        if (!gene.Asc)
            continue;
        const std::string place = "Gene " + std::to_string(g + 1);
        if (gene.DoIns || gene.DoDel)
            throw TFormatError(place + ": ascertainment (only columns that vary) and insertions "
                                       "or deletions do not go together; turn one of them off.");
        if (!gene.RootSeq.empty())
            throw TFormatError(place + ": ascertainment draws more columns than the root "
                                       "sequence has; give no root sequence, or no ascertainment.");
        if (gene.NSites < 1)
            throw TFormatError(place + ": ascertainment needs at least one site.");
        AscertainedSites.push_back({g, gene.NSites});
    }
    for (const auto& model : Models)
        HasCodons = HasCodons || model->Alphabet->Kind == TAlphabetKind::Codon;
    Walk = std::make_unique<TLazyWalk>(NodeIndex, Records, keepInner);
    for (int32_t g = 0; g < geneCount; ++g) {
        bool indels = false;
        for (const TSubstitutionModel* model : CollectGeneModels(Records, RootNode.get(), g))
            indels = indels || model->DoIns || model->DoDel;
        MatrixGenes.push_back(indels ? 0 : 1);
    }
}

TSimulation::~TSimulation() = default;

std::vector<TSiteRate> TSimulation::SiteRateTable(int32_t geneIndex) {
    const TGene& root = Records.At(RootNode.get(), static_cast<size_t>(geneIndex));
    // Codon sequences are spelled out by now: a site is three letters.
    const size_t columns =
        root.Seq.size() / static_cast<size_t>(root.Model->Alphabet->LettersPerState);
    std::vector<TSiteRate> table(columns);
    const std::vector<TOmegaClass>& classes = root.Model->Classes;
    if (!classes.empty())
        for (TSiteRate& site : table)
            site = {1.0, 1, classes.front().Label, classes.front().Omega,
                    classes.front().ForegroundOmega};
    // The gene's own model (the root's) first, then the overrides in use, in preorder.
    const std::vector<TSubstitutionModel*> models =
        CollectGeneModels(Records, RootNode.get(), geneIndex);
    if (Algorithm == TRunAlgorithm::Fast)
        for (TSubstitutionModel* model : models)
            Walk->BringRatesUpToDate(model);
    for (size_t k = 0; k < columns; ++k)
        for (const TSubstitutionModel* model : models) {
            if (!model->GammaOn) {
                // No rates: every column is its own (rate 1) unless the gene's
                // model lacks it, as negative zeros say for rated models only.
                if (model == models.front())
                    break;
                continue;
            }
            const double rate = k < model->SiteRates.size() ? model->SiteRates[k] : -0.0;
            if (rate == 0.0 && std::signbit(rate))
                continue;
            if (model->ClassCount > 0) {
                const TOmegaClass& each = model->Classes[static_cast<size_t>(rate) - 1];
                table[k] = {model->ClassRates[static_cast<size_t>(rate) - 1],
                            RateCategory(*model, rate), each.Label, each.Omega,
                            each.ForegroundOmega};
            } else {
                table[k].Rate = rate / RateUnit(*model);
                table[k].Category = RateCategory(*model, rate);
            }
            break;
        }
    return table;
}

bool TSimulation::CanStreamLeaves() const {
    if (Algorithm != TRunAlgorithm::Fast || RootNode->Children.empty() || !AscertainedSites.empty())
        return false;
    return std::none_of(Models.begin(), Models.end(),
                        [](const auto& model) { return model->DoIns; });
}

namespace {

// The columns (from 0) of a gene's alignment in which the leaves hold two
// different states or more; gaps do not count.
std::vector<size_t> VariableColumns(const TReplicateGenes& genes,
                                    const std::vector<const TNode*>& nodes, size_t g,
                                    size_t columns) {
    std::vector<char> first(columns, GapLetter);
    std::vector<bool> varies(columns, false);
    for (const TNode* node : nodes) {
        if (!node->Children.empty())
            continue;
        const std::string& seq = genes.At(node, g).Seq;
        for (size_t k = 0; k < columns && k < seq.size(); ++k) {
            const char c = seq[k];
            if (c == GapLetter)
                continue;
            if (first[k] == GapLetter)
                first[k] = c;
            else if (c != first[k])
                varies[k] = true;
        }
    }
    std::vector<size_t> kept;
    for (size_t k = 0; k < columns; ++k)
        if (varies[k])
            kept.push_back(k);
    return kept;
}

template <typename T>
void KeepColumns(T& values, const std::vector<size_t>& kept, size_t columns) {
    if (values.size() < columns)
        return;
    T filtered;
    filtered.reserve(kept.size());
    for (size_t k : kept)
        filtered.push_back(values[k]);
    values = std::move(filtered);
}

} // namespace

void TSimulation::EvolveReplicate(TRandomStream& stream, TLeafSink* sink) {
    if (sink && !CanStreamLeaves())
        throw std::logic_error("The leaves of this simulation cannot be streamed.");
    if (AscertainedSites.empty()) {
        EvolveOnce(stream, sink);
        SpellCodons(sink != nullptr);
        return;
    }
    // An ascertained gene is simulated with twice its sites; a replicate in
    // which fewer than its sites vary is drawn again with more (at least twice
    // as many, enough for the share that varied), and the first that vary are
    // kept in order.
    for (const TAscertained& each : AscertainedSites)
        InitGenes[static_cast<size_t>(each.Gene)].NSites =
            static_cast<int32_t>(std::min<int64_t>(2 * int64_t{each.Sites}, MaxAscertainedColumns));
    for (;;) {
        EvolveOnce(stream, nullptr);
        bool enough = true;
        std::vector<std::vector<size_t>> kept;
        for (const TAscertained& each : AscertainedSites) {
            const size_t g = static_cast<size_t>(each.Gene);
            const int32_t columns = InitGenes[g].NSites;
            kept.push_back(VariableColumns(Records, NodeIndex, g, static_cast<size_t>(columns)));
            const int64_t varied = static_cast<int64_t>(kept.back().size());
            if (varied >= each.Sites)
                continue;
            enough = false;
            const int64_t wanted = std::max<int64_t>(
                2 * int64_t{columns},
                static_cast<int64_t>(1.25 * each.Sites * columns / std::max<int64_t>(varied, 1)));
            if (columns >= MaxAscertainedColumns || wanted > 1000 * int64_t{each.Sites})
                throw TArithmeticError(
                    "Gene " + std::to_string(each.Gene + 1) + ": only " + std::to_string(varied) +
                    " of " + std::to_string(columns) + " simulated columns vary, too few to keep " +
                    std::to_string(each.Sites) +
                    " variable ones; lengthen the branches or raise the rate, or turn "
                    "ascertainment off.");
            InitGenes[g].NSites =
                static_cast<int32_t>(std::min<int64_t>(wanted, MaxAscertainedColumns));
        }
        if (!enough)
            continue;
        for (size_t a = 0; a < AscertainedSites.size(); ++a) {
            const size_t g = static_cast<size_t>(AscertainedSites[a].Gene);
            const size_t columns = static_cast<size_t>(InitGenes[g].NSites);
            std::vector<size_t>& columnsKept = kept[a];
            columnsKept.resize(static_cast<size_t>(AscertainedSites[a].Sites));
            for (const TNode* node : NodeIndex) {
                std::string& seq = Records.At(node, g).Seq;
                if (seq.size() == columns)
                    KeepColumns(seq, columnsKept, columns);
            }
            for (TSubstitutionModel* model :
                 CollectGeneModels(Records, RootNode.get(), static_cast<int32_t>(g)))
                if (model->GammaOn)
                    KeepColumns(model->SiteRates, columnsKept, columns);
        }
        SpellCodons(false);
        return;
    }
}

void TSimulation::SpellCodons(bool leavesSpelled) {
    if (!HasCodons)
        return;
    for (const TNode* node : NodeIndex)
        if (!(leavesSpelled && node->Children.empty()))
            SpellNodeCodons(Records.Of(node));
}

void TSimulation::EvolveOnce(TRandomStream& stream, TLeafSink* sink) {
    const TNode* top = RootNode.get();
    Records.ClearSequences();
    for (size_t m = 0; m < Models.size(); ++m) {
        const TRateDraw& draw = RateDraws[m];
        // Configuring drew with the same parameters: drawing again cannot fail.
        if (RatesPerReplicate && draw.Drawn) {
            DrawModelSiteRates(*Models[m], draw.Parent, draw.Sites, draw.Alpha, stream);
        } else {
            Models[m]->SiteRates = ConfiguredRates[m];
        }
    }
    for (size_t g = 0; g < InitGenes.size(); ++g) {
        const TInitGene& gene = InitGenes[g];
        const TSubstitutionModel& model = *Records.At(top, g).Model;
        const TAlphabet& alphabet = *model.Alphabet;
        // A root sequence from data resolves its ambiguity codes afresh each replicate.
        if (!gene.RootSeq.empty())
            Records.At(top, g).Seq = ResolveAmbiguityCodes(gene.RootSeq, stream, alphabet);
        else if (model.General)
            Records.At(top, g).Seq = RandomStates(gene.NSites, stream, model);
        else
            Records.At(top, g).Seq = RandomSequence(gene.NSites, stream, gene.StartA, gene.StartC,
                                                    gene.StartG, gene.StartT, alphabet);
    }
    if (Algorithm == TRunAlgorithm::Reference) {
        EvolveSubtree(Records, top, stream);
    } else {
        if (Engine == TEngineKind::Matrix && !Matrix)
            Matrix = std::make_unique<TTransitionEngine>();
        if (Matrix)
            Matrix->Threads = std::max(BranchThreads, 1);
        Walk->Evolve(stream, sink, BranchEvolved,
                     Engine == TEngineKind::Matrix ? Matrix.get() : nullptr, MatrixGenes);
        Walk->Finish();
    }
}

} // namespace vantor
