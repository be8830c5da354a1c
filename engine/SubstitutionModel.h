#pragma once

// The substitution model of one gene: rates scaled to the gene's overall rate,
// equilibrium frequencies, optional gamma site rates and the insertion and
// deletion settings, with the model arithmetic that runs and branch evolution
// call. Every formula is evaluated in the order of its definition and every sum
// runs in the order written, so that a seed gives the same bits as any faithful
// implementation.

#include "base/Alphabet.h"
#include "engine/CodonModels.h"
#include "engine/GeneParameters.h"
#include "engine/IndelLengths.h"
#include "engine/RandomDeviates.h"
#include "engine/RateSchemes.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace vantor {

class TNode;

// Indexed by the alphabet's slots (TAlphabet: the state plus 1), slot 0, the
// gap's, unused: the arrays are sized for DNA's four states.
using TBaseVector = std::array<double, 5>;
using TBaseMatrix = std::array<TBaseVector, 5>;
static_assert(DnaAlphabet().StateCount + 1 == std::tuple_size_v<TBaseVector>);
// Indexed by slot for every alphabet (slot 0, the gap's, unused).
using TStateVector = std::array<double, TAlphabet::MaxSlots>;

// The running sums of JumpProb's rows that NewBase compares its draw with,
// taken out of the model for a loop of substitutions (see JumpCuts).
struct TJumpCuts {
    std::array<std::array<double, 3>, 5> Cuts{};
    const TAlphabet* Alphabet = &DnaAlphabet();

    // NewBaseFor's choice, given rows with no negative step.
    char NewBase(char base, double u) const {
        const TAlphabet& alphabet = *Alphabet;
        const auto& cut = Cuts[static_cast<size_t>(alphabet.Slot(base))];
        return alphabet.SlotByte(1 + static_cast<int32_t>(u > cut[0]) +
                                 static_cast<int32_t>(u > cut[1]) +
                                 static_cast<int32_t>(u > cut[2]));
    }
};

class TSubstitutionModel {
public:
    // The gene's alphabet, whose slots index the arrays below: set by
    // ConfigureModel from the model's row of the model table.
    const TAlphabet* Alphabet = &DnaAlphabet();
    double TotalWeight = 0.0; // substitution weight of the sequence being evolved
    bool GammaOn = false;
    double Alpha = 0.0;
    bool DoIns = false;
    double InsRate = 0.0; // substitutions per insertion event
    double InsSize = 0.0;
    bool DoDel = false;
    double DelRate = 0.0; // substitutions per deletion event
    double DelSize = 0.0;
    // Length distributions other than the Poisson lengths of InsSize and DelSize.
    std::optional<TLengthDistribution> InsLengths;
    std::optional<TLengthDistribution> DelLengths;
    double SubRate = 0.0;   // JC, Equal Input: rate toward each base; K2P, HKY: transitions
    double TvRate = 0.0;    // K2P, HKY: transversions
    TBaseMatrix RelRates{}; // GTR exchange rates, symmetric, zero diagonal
    TBaseMatrix JumpProb{}; // probability that a substitution at base i yields base j
    TStateVector LeaveRate{};
    TModelKind ModelKind = mkJC;
    TStateVector EqFreq{};
    // A model of another alphabet than DNA (protein, binary, morphological):
    // a reversible rate matrix of States states, Exchange[i * States + j]
    // (states from 0) its exchange rates scaled to the gene's rate and EqFreq
    // its frequencies. JumpCum[slot * States + j] is the running sum of the
    // probabilities that a substitution at the slot's state yields states 0 to
    // j. Its branches are walked in time (see EvolveBranch).
    bool General = false;
    int32_t States = 4;
    std::vector<double> Exchange;
    std::vector<double> JumpCum;
    // Classes of sites with exchange rates of their own (codon omega classes),
    // under the rate scheme SiteClasses: with ClassCount above 0 the site rates
    // hold each site's class, 1 to ClassCount (0 or -0 for none: gap columns),
    // a site's weight is ClassLeave[class * MaxSlots + slot] (no factor of its
    // own), class k's exchange rates are ClassExchange[(k - 1) * States^2 + ...]
    // and its running sums JumpCum's block k of (States + 1) * States.
    // Classes: their omegas and labels, for the truth files.
    int32_t ClassCount = 0;
    std::vector<double> ClassExchange;
    std::vector<double> ClassLeave;
    std::vector<TOmegaClass> Classes;
    // Each class's substitution rate at equilibrium relative to the whole
    // model's (whose mean over the classes is 1).
    std::vector<double> ClassRates;
    // The omegas on this model's branches: the foreground ones of a marked branch.
    bool Foreground = false;

    // The substitution weight of a site in state slot with stored rate `rate`.
    double SiteLeave(int32_t slot, double rate) const {
        if (ClassCount > 0)
            return ClassLeave[static_cast<size_t>(rate) * TAlphabet::MaxSlots +
                              static_cast<size_t>(slot)];
        return LeaveRate[static_cast<size_t>(slot)] * rate;
    }
    // The block of JumpCum for a site with stored rate `rate`.
    size_t JumpBlock(double rate) const { return ClassCount > 0 ? static_cast<size_t>(rate) : 0; }
    // Rate of alignment column k at index k - 1. GammaOn means that the site rates
    // are on, whichever scheme draws them. Zero rates stand for invariable sites;
    // the zero rates of columns that other models' insertions opened (gaps in every
    // sequence of this model) are negative zeros, so that the two can be told
    // apart when the rates are written: the arithmetic treats them alike.
    std::vector<double> SiteRates;
    TRateScheme Scheme = TRateScheme::ContinuousGamma;
    double PInv = 0.0;                 // proportion of invariable sites
    std::vector<double> CatRates;      // category rates, already divided by 1 - PInv
    std::vector<double> CatCumWeights; // FreeRate: running sums of the weights

    // Where the model belongs, for error messages: set by ConfigureModel.
    int32_t GeneIndex = -1;      // from 0; -1 when unknown
    int32_t OverrideBranch = -1; // branch number of an override model; -1 for a gene's own

    void SetEqFreqs(double a, double c, double g, double t);
    void SetRelRates(double ac, double ag, double at, double cg, double ct, double gt);
    void SetInsertion(double rate, double size);
    void SetDeletion(double rate, double size);

    // n gamma deviates, entry 0 first.
    void DrawSiteRates(int32_t n, TRandomStream& stream, double alpha);
    void CopySiteRates(std::span<const double> rates, double alpha);
    // n fresh gamma deviates, assigned so that the i-th smallest goes to the site
    // that held the i-th smallest of the given rates. Sites beyond the given rates
    // keep their fresh deviates in the order drawn.
    void RedrawSiteRatesByRank(int32_t n, TRandomStream& stream, double alpha,
                               std::span<const double> rates);

    void BuildLeaveRates();
    // Throws TArithmeticError when a row total is 0 (a zero rate, say).
    void BuildJumpProbs();

    // A general model's leave rates and running sums depend only on its
    // exchange rates and frequencies, fixed once it is configured: they are
    // built for its first branch and kept while neither changes (a copy of the
    // model, whose vectors are its own, builds them again).
    bool GeneralTablesCurrent() const {
        return GeneralTablesBuilt && TablesExchange == Exchange.data() &&
               TablesClassExchange == ClassExchange.data() && TablesEqFreq == EqFreq;
    }
    void MarkGeneralTablesBuilt() {
        GeneralTablesBuilt = true;
        TablesExchange = Exchange.data();
        TablesClassExchange = ClassExchange.data();
        TablesEqFreq = EqFreq;
    }
    bool GeneralTablesBuilt = false;
    const double* TablesExchange = nullptr;
    const double* TablesClassExchange = nullptr;
    TStateVector TablesEqFreq{};

    // The replacement base of one substitution at `base`; one uniform draw.
    char NewBase(char base, TRandomStream& stream) const;
    // As NewBase, with the uniform draw u already made. Inline: a loop of
    // substitutions then keeps its generator and rows in registers.
    char NewBaseFor(char base, double u) const;
    // A general model's replacement for one substitution at state byte `base`,
    // the uniform draw u made: the first state whose running sum reaches u, in
    // JumpCum's block `block` (JumpBlock).
    char NewStateFor(char base, double u, size_t block = 0) const;
    // Fills cuts for TJumpCuts::NewBase, which then chooses as NewBaseFor does;
    // false (cuts unusable) when a row has a negative or NaN step.
    bool JumpCuts(TJumpCuts& cuts) const;
};

inline bool TSubstitutionModel::JumpCuts(TJumpCuts& cuts) const {
    cuts.Alphabet = Alphabet;
    for (size_t i = 0; i <= 4; ++i) {
        const auto& p = JumpProb[i];
        if (!(p[1] >= 0.0 && p[2] >= 0.0 && p[3] >= 0.0 && p[4] >= 0.0))
            return false;
        cuts.Cuts[i][0] = 0.0 + p[1];
        cuts.Cuts[i][1] = cuts.Cuts[i][0] + p[2];
        cuts.Cuts[i][2] = cuts.Cuts[i][1] + p[3];
    }
    return true;
}

inline char TSubstitutionModel::NewBaseFor(char base, double u) const {
    const TAlphabet& alphabet = *Alphabet;
    const int32_t i = alphabet.Slot(base);
    const auto& p = JumpProb[i];
    if (p[1] >= 0.0 && p[2] >= 0.0 && p[3] >= 0.0 && p[4] >= 0.0) [[likely]] {
        // With no negative (or NaN) step the running sums never fall, so the
        // first one that reaches u follows every one that does not: counting
        // those picks the same base without a branch the draw decides.
        const double c1 = 0.0 + p[1];
        const double c2 = c1 + p[2];
        const double c3 = c2 + p[3];
        return alphabet.SlotByte(1 + static_cast<int32_t>(u > c1) + static_cast<int32_t>(u > c2) +
                                 static_cast<int32_t>(u > c3));
    }
    double cum = 0.0;
    for (int32_t j = 1; j <= 4; ++j) {
        cum = cum + JumpProb[i][j];
        if (u <= cum)
            return alphabet.SlotByte(j);
    }
    return alphabet.SlotByte(4);
}

inline char TSubstitutionModel::NewStateFor(char base, double u, size_t block) const {
    const TAlphabet& alphabet = *Alphabet;
    const size_t n = static_cast<size_t>(States);
    const double* row =
        JumpCum.data() + (block * (n + 1) + static_cast<size_t>(alphabet.Slot(base))) * n;
    size_t j = 0;
    while (j + 1 < n && u > row[j])
        ++j;
    // Past the last state with a share (rounding), or on the state itself:
    // the last state that is not the base.
    if (alphabet.SlotByte(static_cast<int32_t>(j) + 1) == base)
        j = j + 1 < n ? j + 1 : j - 1;
    return alphabet.SlotByte(static_cast<int32_t>(j) + 1);
}

// "Gene 2" or "Gene 2, branch 5": the place a model's error messages name.
std::string ModelPlace(const TSubstitutionModel& model);

// The model's rate scheme from the gene (invariable sites, discrete gamma,
// FreeRate, continuous gamma), without drawing. Throws TArithmeticError for a
// proportion outside [0, 1), a category count outside 2 to 32, a FreeRate list
// that ParseFreeRates refuses, or FreeRate and gamma together.
void SetRateScheme(const TInitGene& gene, TSubstitutionModel& model);

// True when two models draw site rates from the same scheme and parameters.
bool SameRateScheme(const TSubstitutionModel& a, const TSubstitutionModel& b);

// One site rate from the model's scheme. Continuous gamma without invariable
// sites is exactly DrawGammaRate (one gamma deviate); with invariable sites one
// uniform draw decides invariability first, and discrete categories take one more
// uniform draw.
double DrawSiteRate(TSubstitutionModel& model, TRandomStream& stream);

// The mean of the model's stored rates: Alpha for continuous gamma (the deviates
// have scale 1), 1 for the other schemes. Dividing by it gives rates of mean 1.
double RateUnit(const TSubstitutionModel& model);

// The category of a stored rate: 0 for an invariable site (rate 0), 1 to k for
// discrete gamma and FreeRate, 1 for continuous gamma.
int32_t RateCategory(const TSubstitutionModel& model, double rate);

// One gamma site rate with the model's Alpha. Throws TArithmeticError when Alpha
// is 0 or less (without drawing).
double DrawGammaRate(TSubstitutionModel& model, TRandomStream& stream);

// The i-th smallest of fresh goes to the position that holds the i-th smallest of
// old (both 0-based, equally long); ties keep the order of the index sort.
std::vector<double> RankMatchedRates(std::span<const double> fresh, std::span<const double> old);

struct TTwoRates {
    double SubRate = 0.0;
    double TvRate = 0.0;
};

struct TBaseComposition {
    double A = 0.0;
    double C = 0.0;
    double G = 0.0;
    double T = 0.0;
    int32_t Bases = 0; // columns holding A, C, G or T
};

// Rate scaling: the mean rate of leaving a base at equilibrium equals `rate`.
// k is half of kappa. Each throws TArithmeticError for a divisor of 0.
double ScaleJC(double rate);
TTwoRates ScaleK2P(double rate, double k);
double ScaleEqualInput(double rate, double pA, double pC, double pG, double pT);
TTwoRates ScaleHKY(double rate, double k, double pA, double pC, double pG, double pT);
void ScaleGTR(double rate, double pA, double pC, double pG, double pT, double& rAC, double& rAG,
              double& rAT, double& rCG, double& rCT, double& rGT);

// Fractions of the alphabet's four states (A, C, G and T) among the text's
// bases, so that they sum to 1 (four zeros when every column is a gap): gap
// columns opened for other lineages' insertions are not sites. Throws
// TArithmeticError for an empty text, naming gene geneIndex (from 0) if given.
TBaseComposition BaseComposition(std::string_view text, int32_t geneIndex = -1,
                                 const TAlphabet& alphabet = DnaAlphabet());

// n bases drawn with one uniform draw each (none for n <= 0), the alphabet's
// states 0 to 3 (A, C, G, T) with probabilities pA to pT; pT is not read.
std::string RandomSequence(int32_t n, TRandomStream& stream, double pA, double pC, double pG,
                           double pT, const TAlphabet& alphabet = DnaAlphabet());

// n states drawn with one uniform draw each from the general model's
// frequencies (its EqFreq, by slot).
std::string RandomStates(int32_t n, TRandomStream& stream, const TSubstitutionModel& model);

// A general model's expected substitutions on a branch of length t over the
// parent's text: the sum of its states' leave rates times t (site rates have
// mean 1 and are left out).
double GeneralExpectation(const TSubstitutionModel& model, std::string_view text, double t);

// Expected substitutions on a branch of length t over a parent of L bases (its
// ungapped length) whose composition is fA..fT.
double ExpectedSubstitutions(const TSubstitutionModel& model, int32_t L, double t, double fA,
                             double fC, double fG, double fT);

// Draws the site rates of a model whose rate scheme is set, as configuring it
// does: fresh for nSites sites, or, under a parent model (an override's
// parent's) with rates, copied from the parent's under the same scheme and
// otherwise drawn afresh and matched to the parent's by rank.
void DrawModelSiteRates(TSubstitutionModel& model, const TSubstitutionModel* parent, int32_t nSites,
                        double alpha, TRandomStream& stream);

// Sets up a fresh model from gene number geneIndex + 1. An override names its
// node (for messages) and parent, the model of that gene at the node's parent:
// the gamma site rates are taken from, or ranked after, the parent's. A GTR
// gene's six rates are rescaled in place. Throws TArithmeticError naming the
// gene when the parameters divide by zero or the gamma shape is 0 or less.
void ConfigureModel(TInitGene& gene, TSubstitutionModel& model, const TNode* node,
                    int32_t geneIndex, TRandomStream& stream,
                    const TSubstitutionModel* parent = nullptr);

} // namespace vantor
