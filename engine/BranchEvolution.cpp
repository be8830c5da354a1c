#include "engine/BranchEvolution.h"

#include "base/Alphabet.h"
#include "base/Errors.h"
#include "engine/PendingInsertions.h"
#include "engine/RandomDeviates.h"
#include "engine/SiteIndex.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <limits>
#include <optional>
#include <string>

namespace vantor {

namespace {

constexpr int32_t MaxInt32 = std::numeric_limits<int32_t>::max();

// Up to this many insertions on a branch are made in place even on the fast path.
constexpr int32_t DirectInsertions = 8;

// A scan of ChooseSite ends on a gap only by rare rounding when the weights are
// sound; this many redraws in a row means that no base can be chosen at all.
constexpr int64_t MaxSiteRedraws = 100000;

bool HasBase(std::string_view text) {
    return text.find_first_not_of(GapLetter) != std::string::npos;
}

int32_t Length(std::string_view text) { return static_cast<int32_t>(text.size()); }

// UngappedLength, many columns at a time: JC and K2P take their total weight
// from it on every branch. A byte counter over blocks of a fixed 240 columns
// lets the compiler compare a vector of bytes at once even at -O2, whose
// vectoriser takes only loops of a known trip count.
int32_t BaseCount(std::string_view text) {
    constexpr size_t Block = 240;
    size_t gaps = 0;
    const char* p = text.data();
    size_t rest = text.size();
    for (; rest >= Block; rest -= Block, p += Block) {
        uint8_t blockGaps = 0;
        for (size_t k = 0; k < Block; ++k)
            blockGaps += p[k] == GapLetter;
        gaps += blockGaps;
    }
    for (size_t k = 0; k < rest; ++k)
        gaps += p[k] == GapLetter;
    return static_cast<int32_t>(text.size() - gaps);
}

// A Poisson count that must be a finite whole number that fits 32 bits (with
// room for the one that lengths add).
int32_t DrawCount(TRandomStream& stream, double mean, const std::string& subject,
                  const std::string& advice) {
    if (!std::isfinite(mean))
        throw TArithmeticError("the mean " + subject + " is not a finite number; " + advice);
    const double count = PoissonDeviate(stream, mean);
    if (!(count < static_cast<double>(MaxInt32)))
        throw TArithmeticError("the " + subject + " drawn is too large; " + advice);
    return static_cast<int32_t>(count);
}

// Columns beyond the model's site rates (an override configured with fewer sites
// than the gene has columns) get fresh rates, the first column first.
void CoverTextWithSiteRates(TSubstitutionModel& model, TRandomStream& stream, size_t length) {
    while (model.SiteRates.size() < length)
        model.SiteRates.push_back(DrawSiteRate(model, stream));
}

// The column where a scan from column 1 stops for target: the first whose
// running sum of weights reaches it, or the last column.
int32_t ScanForTarget(const TSubstitutionModel& model, std::string_view text, double target) {
    const int32_t length = Length(text);
    double cum = 0.0;
    int32_t k = 1;
    for (;; ++k) {
        if (text[static_cast<size_t>(k) - 1] != GapLetter)
            cum = cum + SiteWeight(model, text, k);
        if (cum >= target || k == length)
            break;
    }
    return k;
}

// Draws targets until one lands on a base; `locate` finds the column of a target.
template <typename Locate>
int32_t ChooseSiteBy(TSubstitutionModel& model, TRandomStream& stream, std::string_view text,
                     Locate locate) {
    if (text.empty())
        return 0;
    // Invariable sites are bases of weight 0, which a target of 0 or a rounding
    // at the end would otherwise reach: they are passed over like gaps, and a
    // sequence whose every base is invariable takes no substitution.
    const bool invariable = model.PInv > 0.0;
    if (invariable && !(model.TotalWeight > 0.0))
        return 0;
    const int32_t columns = Length(text);
    for (int64_t redraws = 0;; ++redraws) {
        const double target = ChoiceUniform(stream, columns) * model.TotalWeight;
        const int32_t k = locate(target);
        if (text[static_cast<size_t>(k) - 1] != GapLetter &&
            !(invariable && SiteWeight(model, text, k) == 0.0))
            return k;
        // A scan stops on a gap only at column 1 (a target of 0 or less) or at the
        // last column (a target beyond the weights' sum). Some states make that
        // certain, and redrawing would never end.
        if (redraws == 0) {
            if (!HasBase(text))
                return 0;
            const double total = model.TotalWeight;
            if (!std::isfinite(total) || (!(total > 0.0) && text[0] == GapLetter))
                break;
        }
        if (redraws >= MaxSiteRedraws)
            break;
    }
    throw TArithmeticError("no base of the sequence can take a substitution (the substitution "
                           "weights of its sites are 0, negative or not numbers); check the "
                           "rates, the frequencies and the gamma shape.");
}

// Kept between branches: building it then reuses its memory.
TSiteWeightIndex& SharedIndex() {
    thread_local TSiteWeightIndex index;
    return index;
}

// Where the scan stops when every column holds a base of weight 1 (JC and K2P
// without gamma rates, no gap): the running sum after column k is exactly k, so
// the scan stops at the first whole number at or above the target.
int32_t LocateUnitWeight(double target, int32_t length) {
    if (!(target > 1.0))
        return 1;
    const double k = std::ceil(target);
    return k >= static_cast<double>(length) ? length : static_cast<int32_t>(k);
}

// indexBuilt: SharedIndex() already holds the weights of text.
void Substitute(TSubstitutionModel& model, TRandomStream& stream, std::string& text, int32_t nSubs,
                TSiteSearch search, bool indexBuilt) {
    // Substitutions do not change which columns are gaps: with no base, none can happen.
    if (nSubs <= 0 || !HasBase(text))
        return;
    const bool weightsChange =
        model.ModelKind == mkEqualInput || model.ModelKind == mkHKY || model.ModelKind == mkGTR;
    const bool unitWeights = search == TSiteSearch::Indexed && !model.GammaOn &&
                             (model.ModelKind == mkJC || model.ModelKind == mkK2P) &&
                             model.LeaveRate[1] == 1.0 && model.LeaveRate[2] == 1.0 &&
                             model.LeaveRate[3] == 1.0 && model.LeaveRate[4] == 1.0 &&
                             text.find(GapLetter) == std::string::npos;
    TSiteWeightIndex& index = SharedIndex();
    const bool indexed =
        !unitWeights && search == TSiteSearch::Indexed && (indexBuilt || index.Build(model, text));
    // The chosen column's base is read next, and its site rate by UpdateSiteWeight.
    if (indexed)
        index.SetCompanions(weightsChange && model.GammaOn ? model.SiteRates.data() : nullptr,
                            text.data());
    const int32_t length = Length(text);
    if (unitWeights) {
        // ChooseSiteBy's loop with nothing left to test: no gap and no weight of
        // 0 (no base is invariable without rates), and the total is the length.
        const double total = model.TotalWeight;
        char* columns = text.data();
        TUniformDraws draw(stream);
        TJumpCuts cuts;
        if (ChoiceDraws(stream, length) == 2) {
            // A long sequence: each site from two draws (ChoiceUniform's).
            for (int32_t s = 0; s < nSubs; ++s) {
                const double u = draw();
                const double target = (u + DrawOfEntry(draw())) * total;
                char& column = columns[LocateUnitWeight(target, length) - 1];
                column = model.NewBaseFor(column, draw());
            }
        } else if (model.JumpCuts(cuts)) {
            // The draws of a batch first, in their order, then its substitutions:
            // apart, each loop's steps overlap where together they would wait on
            // each other.
            constexpr int32_t Batch = 128;
            double draws[2 * Batch];
            for (int32_t done = 0; done < nSubs; done += Batch) {
                const int32_t n = std::min(Batch, nSubs - done);
                draw.Fill(draws, 2 * n);
                for (int32_t k = 0; k < n; ++k) {
                    char& column = columns[LocateUnitWeight(draws[2 * k] * total, length) - 1];
                    column = cuts.NewBase(column, draws[2 * k + 1]);
                }
            }
        } else {
            for (int32_t s = 0; s < nSubs; ++s) {
                char& column = columns[LocateUnitWeight(draw() * total, length) - 1];
                column = model.NewBaseFor(column, draw());
            }
        }
        return;
    }
    const int32_t siteDraws = ChoiceDraws(stream, length);
    for (int32_t s = 0; s < nSubs; ++s) {
        int32_t c = 0;
        if (indexed) {
            // About the next substitution's site target (this one's change of the
            // total aside, and a long sequence's second draw): its first draw
            // follows this one's site draws and base draw.
            const double next = index.FetchesAhead()
                                    ? PeekUniform(stream, siteDraws + 2) * model.TotalWeight
                                    : -1.0;
            c = ChooseSiteBy(model, stream, text,
                             [&](double target) { return index.Locate(target, next); });
        } else {
            c = ChooseSite(model, stream, text);
        }
        if (c == 0)
            return;
        const char oldBase = text[static_cast<size_t>(c) - 1];
        const char newBase = model.NewBase(oldBase, stream);
        text[static_cast<size_t>(c) - 1] = newBase;
        if (weightsChange) {
            UpdateSiteWeight(model, c, oldBase, newBase);
            if (indexed)
                index.Update(model, text, c);
        }
    }
}

// A general model's branch walked in time: waiting times drawn from the total
// weight of the sequence as it stands (one uniform draw each, then the site's
// draws and the new state's), until they pass the branch length t. Exact for
// the continuous-time process, whose rates change with every substitution.
int32_t SubstituteInTime(TSubstitutionModel& model, TRandomStream& stream, std::string& text,
                         double t, TSiteSearch search, bool indexBuilt) {
    if (!(t > 0.0) || !HasBase(text))
        return 0;
    if (!std::isfinite(t))
        throw TArithmeticError("the branch length is not a finite number; check the tree.");
    TSiteWeightIndex& index = SharedIndex();
    const bool indexed = search == TSiteSearch::Indexed && (indexBuilt || index.Build(model, text));
    if (indexed)
        index.SetCompanions(model.GammaOn ? model.SiteRates.data() : nullptr, text.data());
    double time = 0.0;
    int32_t count = 0;
    for (;;) {
        const double total = model.TotalWeight;
        if (!(total > 0.0))
            break;
        time += -std::log(1.0 - UniformDeviate(stream)) / total;
        if (!(time <= t))
            break;
        const int32_t c = indexed
                              ? ChooseSiteBy(model, stream, text,
                                             [&](double target) { return index.Locate(target); })
                              : ChooseSite(model, stream, text);
        if (c == 0)
            break;
        char& column = text[static_cast<size_t>(c) - 1];
        const char oldState = column;
        column = model.NewStateFor(oldState, UniformDeviate(stream),
                                   model.JumpBlock(model.ClassCount > 0
                                                       ? model.SiteRates[static_cast<size_t>(c) - 1]
                                                       : 0.0));
        UpdateSiteWeight(model, c, oldState, column);
        if (indexed)
            index.Update(model, text, c);
        if (++count == MaxInt32 - 1)
            throw TArithmeticError("the number of substitutions on a branch is too large; lower "
                                   "the rate, the branch lengths or the sequence length.");
    }
    return count;
}

// The column (from 1) of the k-th base (k from 1 to the number of bases).
int32_t ColumnOfBase(std::string_view text, int32_t k) {
    int32_t seen = 0;
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] != GapLetter && ++seen == k)
            return static_cast<int32_t>(i) + 1;
    return Length(text);
}

// The bases of a text counted per block of columns, in a Fenwick tree over the
// blocks, so that the column of the k-th base is found in O(log L) and a
// deletion's base is taken off in O(log L).
class TBaseBlocks {
public:
    explicit TBaseBlocks(std::string_view text) {
        Counts.assign(text.size() / BlockSize + 2, 0);
        size_t b = 1;
        for (std::string_view rest = text; !rest.empty(); ++b) {
            const std::string_view block = rest.substr(0, BlockSize);
            const int32_t bases = BaseCount(block);
            Counts[b] = bases;
            Total += bases;
            rest.remove_prefix(block.size());
        }
        Blocks = b - 1;
        for (size_t i = 1; i <= Blocks; ++i) {
            const size_t parent = i + (i & (~i + 1));
            if (parent <= Blocks)
                Counts[parent] += Counts[i];
        }
        TopBit = 1;
        while (TopBit * 2 <= Blocks)
            TopBit *= 2;
    }

    int32_t Bases() const { return Total; }

    int32_t ColumnOf(std::string_view text, int32_t k) const {
        // The last block whose bases and those before it number fewer than k.
        size_t position = 0;
        for (size_t step = TopBit; step > 0; step /= 2) {
            const size_t next = position + step;
            if (next <= Blocks && Counts[next] < k) {
                position = next;
                k -= Counts[next];
            }
        }
        return static_cast<int32_t>(position * BlockSize) +
               ColumnOfBase(text.substr(position * BlockSize, BlockSize), k);
    }

    void Deleted(int32_t column) {
        for (size_t i = (static_cast<size_t>(column) - 1) / BlockSize + 1; i <= Blocks;
             i += i & (~i + 1))
            --Counts[i];
        --Total;
    }

private:
    static constexpr size_t BlockSize = 1024;
    std::vector<int32_t> Counts; // 1-based Fenwick sums of bases per block
    size_t Blocks = 0;
    size_t TopBit = 1;
    int32_t Total = 0;
};

// Each deletion starts at a base drawn uniformly among the text's bases: gap
// columns are not sites, so a base after a long run of other lineages' gap
// columns is no likelier to go than any other.
void Delete(TSubstitutionModel& model, TRandomStream& stream, std::string& text, int32_t nSubs,
            TSiteSearch search) {
    if (model.DelRate == 0.0)
        throw TArithmeticError("the deletion rate is 0; enter a rate (substitutions per "
                               "deletion) greater than 0 or turn deletions off.");
    const int32_t count =
        DrawCount(stream, nSubs / model.DelRate, "number of deletions on a branch",
                  "raise the deletion rate (substitutions per deletion).");
    if (count == 0)
        return;
    std::optional<TBaseBlocks> blocks;
    if (search == TSiteSearch::Indexed)
        blocks.emplace(text);
    for (int32_t d = 0; d < count; ++d) {
        const int32_t bases = blocks ? blocks->Bases() : BaseCount(text);
        int32_t start = 0;
        if (bases > 0) {
            const int32_t k = UniformInt(stream, 1, bases);
            start = blocks ? blocks->ColumnOf(text, k) : ColumnOfBase(text, k);
        } else {
            start = UniformInt(stream, 1, Length(text));
        }
        const int32_t len = model.DelLengths
                                ? DrawLength(*model.DelLengths, stream)
                                : DrawCount(stream, model.DelSize - 1.0, "deletion length",
                                            "lower the mean deletion size.") +
                                      1;
        if (blocks)
            DeleteBases(text, start, len, [&](int32_t column) { blocks->Deleted(column); });
        else
            DeleteBases(text, start, len);
    }
}

// A column holding a base, drawn uniformly among the length columns until
// isGap says no.
template <typename IsGap>
int32_t ChooseInsertionPoint(TRandomStream& stream, int32_t length, IsGap isGap) {
    // Generous enough never to cut a search that can succeed: even with a single
    // base the chance of missing it this often is below 1e-27.
    const int64_t maxTries = 64 * static_cast<int64_t>(length) + 1000;
    for (int64_t tries = 0; tries < maxTries; ++tries) {
        const int32_t start = UniformInt(stream, 1, length);
        if (!isGap(start))
            return start;
    }
    throw TArithmeticError("no base of the sequence can be reached for an insertion; lower the "
                           "deletion rate or the sequence length.");
}

int32_t InsertionLength(const TSubstitutionModel& model, TRandomStream& stream) {
    return model.InsLengths ? DrawLength(*model.InsLengths, stream)
                            : DrawCount(stream, model.InsSize - 1.0, "insertion length",
                                        "lower the mean insertion size.") +
                                  1;
}

void CheckGrowth(int64_t length, int32_t len) {
    if (len > MaxInt32 - length)
        throw TArithmeticError("the sequence would grow beyond 2147483647 columns; lower the "
                               "insertion rate or size.");
}

// Kept between branches: its buffers are reused.
TPendingInsertions& SharedPending() {
    thread_local TPendingInsertions pending;
    return pending;
}

// The insertions of InsertBases, made with the same draws in the same order but
// kept aside and applied in one pass at the end.
void InsertDeferred(TSubstitutionModel& model, TRandomStream& stream, std::string& text,
                    int32_t count, std::vector<int32_t>& insertionPoints,
                    std::vector<int32_t>& insertionLengths) {
    TPendingInsertions& pending = SharedPending();
    pending.Reset(text);
    std::vector<double>& rates = model.SiteRates;
    std::vector<double> newRates;
    for (int32_t e = 0; e < count; ++e) {
        const int64_t length = pending.Length();
        const int32_t start = ChooseInsertionPoint(stream, static_cast<int32_t>(length),
                                                   [&](int32_t c) { return pending.IsGap(c); });
        const int32_t len = InsertionLength(model, stream);
        CheckGrowth(length, len);
        insertionPoints.push_back(start);
        insertionLengths.push_back(len);
        const std::string newText =
            model.General ? RandomStates(len, stream, model)
                          : RandomSequence(len, stream, model.EqFreq[1], model.EqFreq[2],
                                           model.EqFreq[3], model.EqFreq[4], *model.Alphabet);
        if (model.GammaOn) {
            newRates.resize(static_cast<size_t>(len));
            // Rates beyond the text (an override with more sites) outlive only an
            // append as the branch's first insertion: every insertion cuts the
            // rates to the text's new length.
            const bool keepBeyond = e == 0 && start == length;
            for (int64_t i = 0; i < len; ++i) {
                const size_t index = static_cast<size_t>(length + i);
                newRates[static_cast<size_t>(i)] =
                    keepBeyond && index < rates.size() ? rates[index] : DrawSiteRate(model, stream);
            }
        }
        pending.Add(start, newText, model.GammaOn ? newRates.data() : nullptr);
    }
    pending.Apply(text, model.GammaOn ? &rates : nullptr);
}

void Insert(TSubstitutionModel& model, TRandomStream& stream, std::string& text, int32_t nSubs,
            std::vector<int32_t>& insertionPoints, std::vector<int32_t>& insertionLengths,
            TSiteSearch search) {
    if (model.InsRate == 0.0)
        throw TArithmeticError("the insertion rate is 0; enter a rate (substitutions per "
                               "insertion) greater than 0 or turn insertions off.");
    const int32_t count =
        DrawCount(stream, nSubs / model.InsRate, "number of insertions on a branch",
                  "raise the insertion rate (substitutions per insertion).");
    // Every insertion adds a base, so only the first can find none.
    if (count == 0 || !HasBase(text))
        return;
    // Kept aside they cost a few passes over the text in all; made one by one,
    // a pass each: a handful are cheaper made at once.
    if (search == TSiteSearch::Indexed && count > DirectInsertions) {
        InsertDeferred(model, stream, text, count, insertionPoints, insertionLengths);
        return;
    }
    for (int32_t e = 0; e < count; ++e) {
        const int32_t start = ChooseInsertionPoint(stream, Length(text), [&](int32_t c) {
            return text[static_cast<size_t>(c) - 1] == GapLetter;
        });
        const int32_t len = InsertionLength(model, stream);
        CheckGrowth(Length(text), len);
        insertionPoints.push_back(start);
        insertionLengths.push_back(len);
        const std::string newText =
            model.General ? RandomStates(len, stream, model)
                          : RandomSequence(len, stream, model.EqFreq[1], model.EqFreq[2],
                                           model.EqFreq[3], model.EqFreq[4], *model.Alphabet);
        InsertBases(model, stream, text, start, newText);
    }
}

} // namespace

void PrepareBranchTables(TSubstitutionModel& model) {
    if (model.General && model.GeneralTablesCurrent())
        return;
    model.BuildLeaveRates();
    if (model.ModelKind == mkJC || model.ModelKind == mkK2P)
        for (int32_t i = 1; i <= 4; ++i)
            model.EqFreq[i] = 0.25;
    model.BuildJumpProbs();
    if (model.General)
        model.MarkGeneralTablesBuilt();
}

void EvolveBranch(TSubstitutionModel& model, int32_t& nSubs, TRandomStream& stream, double expected,
                  const std::string& parentText, std::vector<int32_t>& insertionPoints,
                  std::vector<int32_t>& insertionLengths, std::string& childText,
                  TSiteSearch search, double branchLength) {
    insertionPoints.clear();
    insertionLengths.clear();
    std::string text = parentText;
    try {
        PrepareBranchTables(model);
        if (model.GammaOn)
            CoverTextWithSiteRates(model, stream, text.size());
        // With gamma rates the index and TotalWeight take the same pass over the
        // columns; the index is rebuilt by Substitute only when this one fails.
        bool indexBuilt = false;
        if (search == TSiteSearch::Indexed && model.GammaOn) {
            double total = 0.0;
            indexBuilt = SharedIndex().Build(model, text, total);
            if (indexBuilt)
                model.TotalWeight = total;
        }
        if (!indexBuilt)
            SumSiteWeights(model, text);
        if (model.General) {
            // Walked in time, the rates' scale is the clock's: continuous gamma
            // deviates (mean alpha) run the branch for t / alpha.
            const double t = model.GammaOn ? branchLength / RateUnit(model) : branchLength;
            nSubs = SubstituteInTime(model, stream, text, t, search, indexBuilt);
        } else {
            nSubs = DrawCount(stream, expected, "number of substitutions on a branch",
                              "lower the rate, the branch lengths or the sequence length.");
            Substitute(model, stream, text, nSubs, search, indexBuilt);
        }
        if (model.DoDel)
            Delete(model, stream, text, nSubs, search);
        if (model.DoIns)
            Insert(model, stream, text, nSubs, insertionPoints, insertionLengths, search);
    } catch (const TArithmeticError& error) {
        if (model.GeneIndex < 0)
            throw;
        throw TArithmeticError(ModelPlace(model) + ": " + error.what());
    }
    childText = std::move(text);
}

double SiteWeight(const TSubstitutionModel& model, std::string_view text, int32_t k) {
    const double rate = model.GammaOn ? model.SiteRates[static_cast<size_t>(k) - 1] : 1.0;
    if (model.ClassCount > 0)
        return model.SiteLeave(model.Alphabet->Slot(text[static_cast<size_t>(k) - 1]), rate);
    return model.LeaveRate[model.Alphabet->Slot(text[static_cast<size_t>(k) - 1])] * rate;
}

void SumSiteWeights(TSubstitutionModel& model, std::string_view text) {
    if (model.GammaOn) {
        double total = 0.0;
        for (int32_t k = 1; k <= Length(text); ++k)
            if (text[static_cast<size_t>(k) - 1] != GapLetter)
                total = total + SiteWeight(model, text, k);
        model.TotalWeight = total;
    } else if (model.ModelKind == mkJC || model.ModelKind == mkK2P) {
        model.TotalWeight = BaseCount(text);
    } else {
        // Per slot: the gaps' count goes to slot 0, which no rate reads.
        const TAlphabet& alphabet = *model.Alphabet;
        double counts[TAlphabet::MaxSlots] = {};
        for (char c : text)
            counts[alphabet.Slot(c)] += 1.0;
        double total = 0.0;
        for (int32_t b = 1; b <= alphabet.StateCount; ++b)
            total = total + counts[b] * model.LeaveRate[b];
        model.TotalWeight = total;
    }
}

int32_t ChooseSite(TSubstitutionModel& model, TRandomStream& stream, std::string_view text) {
    return ChooseSiteBy(model, stream, text,
                        [&](double target) { return ScanForTarget(model, text, target); });
}

void UpdateSiteWeight(TSubstitutionModel& model, int32_t c, char oldBase, char newBase) {
    const double r = model.GammaOn ? model.SiteRates[static_cast<size_t>(c) - 1] : 1.0;
    const TAlphabet& alphabet = *model.Alphabet;
    if (model.ClassCount > 0) {
        model.TotalWeight = model.TotalWeight - (model.SiteLeave(alphabet.Slot(oldBase), r) -
                                                 model.SiteLeave(alphabet.Slot(newBase), r));
        return;
    }
    model.TotalWeight =
        model.TotalWeight -
        (model.LeaveRate[alphabet.Slot(oldBase)] - model.LeaveRate[alphabet.Slot(newBase)]) * r;
}

void DeleteBases(std::string& text, int32_t start, int32_t len,
                 const std::function<void(int32_t)>& onDeleted) {
    const int32_t length = Length(text);
    if (length == 0)
        return;
    start = std::clamp(start, 1, length);
    for (int32_t d = 0; d < len; ++d) {
        while (text[static_cast<size_t>(start) - 1] == GapLetter && start < length)
            start = start + 1;
        char& column = text[static_cast<size_t>(start) - 1];
        if (column != GapLetter && onDeleted)
            onDeleted(start);
        column = GapLetter;
        // At the last column every further step repeats this one.
        if (start == length)
            break;
    }
}

void InsertBases(TSubstitutionModel& model, TRandomStream& stream, std::string& text, int32_t start,
                 std::string_view newText) {
    const int64_t length = Length(text);
    const int64_t len = static_cast<int64_t>(newText.size());
    std::vector<double>& rates = model.SiteRates;
    if (start < length) {
        text.insert(static_cast<size_t>(start), newText);
        if (model.GammaOn) {
            const int64_t newLength = length + len;
            rates.resize(static_cast<size_t>(newLength));
            const int64_t lowest = std::max<int64_t>(start + len - 1, len);
            for (int64_t index = newLength - 1; index >= lowest; --index)
                rates[static_cast<size_t>(index)] = rates[static_cast<size_t>(index - len)];
            for (int64_t index = start; index <= start + len - 1; ++index)
                rates[static_cast<size_t>(index)] = DrawSiteRate(model, stream);
        }
    } else {
        text.append(newText);
        if (model.GammaOn) {
            const size_t oldSize = rates.size();
            const size_t newLength = text.size();
            rates.resize(newLength);
            for (size_t index = oldSize; index < newLength; ++index)
                rates[index] = DrawSiteRate(model, stream);
        }
    }
}

} // namespace vantor
