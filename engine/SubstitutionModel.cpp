/*
 * Turns a gene's settings into a substitution model and supplies the numbers a simulation draws
 * from. ConfigureModel is the entry: it copies frequencies, scales the exchange rates so that the
 * mean rate of leaving a state at equilibrium is the gene's rate, then sets up site rates and
 * indel lengths. BuildLeaveRates gives each state its rate of leaving, and BuildJumpProbs says
 * where a substitution goes from there; both read EqFreq and the scaled rates, so those must be
 * set first. States are numbered from 1 (A, C, G, T for DNA) while the exchange tables count from
 * 0. The order and number of draws from the stream are part of the result.
 */
#include "engine/SubstitutionModel.h"

#include "base/Errors.h"
#include "base/TextConvert.h"
#include "engine/ModelString.h"
#include "engine/ModelTable.h"
#include "engine/RandomDeviates.h"
#include "trees/TreeNodes.h"
#include "trees/TreeQueries.h"

#include <algorithm>
#include <string>

namespace vantor {

namespace {

// Slots 1 to 4 are A, C, G, T, so the transitions are the pairs 1-3 (A and G) and 2-4 (C and T).
// Equal arguments give false, so callers must leave out i == j themselves.
bool IsTransition(int32_t i, int32_t j) {
    return (i == 1 && j == 3) || (i == 3 && j == 1) || (i == 2 && j == 4) || (i == 4 && j == 2);
}

// Lets RaiseZeroRowTotal tell a gene without any rate from a single base that is cut off. GTR
// keeps its rates in RelRates, whose diagonal SetRelRates zeroes; the other kinds keep theirs in
// SubRate and TvRate.
bool AllRatesZero(const TSubstitutionModel& model) {
    if (model.ModelKind == mkGTR) {
        for (int32_t i = 1; i <= 4; ++i)
            for (int32_t j = 1; j <= 4; ++j)
                if (model.RelRates[i][j] != 0.0)
                    return false;
        return true;
    }
    return model.SubRate == 0.0 && model.TvRate == 0.0;
}

// Called when row i of the jump table sums to 0 and cannot be divided. With GTR where AC alone is
// above 0, row G sums to 0 although not all rates are 0, so the second message names G.
[[noreturn]] void RaiseZeroRowTotal(const TSubstitutionModel& model, int32_t i) {
    if (AllRatesZero(model))
        throw TArithmeticError("the substitution rate is 0, which only the Jukes-Cantor model "
                               "accepts; enter a rate greater than 0.");
    throw TArithmeticError(std::string("no substitution can leave base ") +
                           model.Alphabet->SlotByte(i) +
                           " (its rates toward the other bases, weighted by their equilibrium "
                           "frequencies, sum to 0); give the other bases frequencies and rates "
                           "above 0.");
}

// Prefixes an arithmetic error raised below with the place it belongs to.
[[noreturn]] void RethrowWithPlace(const TArithmeticError& error, const std::string& place) {
    throw TArithmeticError(place + ": " + error.what());
}

} // namespace

// Fills slots 1 to 4 and leaves the rest of EqFreq alone. The values are stored as given, with no
// check that they sum to 1.
void TSubstitutionModel::SetEqFreqs(double a, double c, double g, double t) {
    EqFreq[1] = a;
    EqFreq[2] = c;
    EqFreq[3] = g;
    EqFreq[4] = t;
}

// Each rate is stored on both sides of the diagonal, so that RelRates[i][j] can be read in either
// direction. The zero diagonal matters to AllRatesZero, which scans all 16 entries.
void TSubstitutionModel::SetRelRates(double ac, double ag, double at, double cg, double ct,
                                     double gt) {
    RelRates[1][2] = RelRates[2][1] = ac;
    RelRates[1][3] = RelRates[3][1] = ag;
    RelRates[1][4] = RelRates[4][1] = at;
    RelRates[2][3] = RelRates[3][2] = cg;
    RelRates[2][4] = RelRates[4][2] = ct;
    RelRates[3][4] = RelRates[4][3] = gt;
    for (int32_t i = 1; i <= 4; ++i)
        RelRates[i][i] = 0.0;
}

void TSubstitutionModel::SetInsertion(double rate, double size) {
    DoIns = true;
    InsRate = rate;
    InsSize = size;
}

void TSubstitutionModel::SetDeletion(double rate, double size) {
    DoDel = true;
    DelRate = rate;
    DelSize = size;
}

// DrawSiteRate reads Scheme, PInv, CatRates and Alpha, so the first three must be set before this
// call, and Alpha is stored before the loop. GammaOn is set for whatever scheme is in force, not
// for gamma alone. A negative n gives no sites.
void TSubstitutionModel::DrawSiteRates(int32_t n, TRandomStream& stream, double alpha) {
    GammaOn = true;
    Alpha = alpha;
    SiteRates.assign(static_cast<size_t>(std::max(n, 0)), 0.0);
    for (double& rate : SiteRates)
        rate = DrawSiteRate(*this, stream);
}

// Takes over the given rates without touching any random stream, and the number of sites becomes
// theirs. They must not lie in this model's own SiteRates, because assign may not read from the
// vector it overwrites.
void TSubstitutionModel::CopySiteRates(std::span<const double> rates, double alpha) {
    GammaOn = true;
    Alpha = alpha;
    SiteRates.assign(rates.begin(), rates.end());
}

// Draws n rates from the new scheme and hands them out in the order of the old ones: the site that
// was fastest before gets the highest of the new rates dealt to ranked sites. Given rates beyond n
// are dropped. The stream advances by n draws of DrawSiteRate however many old rates there are.
void TSubstitutionModel::RedrawSiteRatesByRank(int32_t n, TRandomStream& stream, double alpha,
                                               std::span<const double> rates) {
    GammaOn = true;
    Alpha = alpha;
    const size_t count = static_cast<size_t>(std::max(n, 0));
    // Copied first: the given rates may belong to this very model.
    const std::vector<double> old(rates.begin(), rates.begin() + std::min(count, rates.size()));
    std::vector<double> fresh(count);
    for (double& rate : fresh)
        rate = DrawSiteRate(*this, stream);
    // Only sites that held a given rate are ranked; with fewer given rates than
    // sites, the rest keep their fresh deviates in draw order.
    const size_t ranked = old.size();
    // The count of ranked sites is at most n, because old was cut to that length, so first() stays
    // within fresh.
    std::vector<double> matched =
        RankMatchedRates(std::span<const double>(fresh).first(ranked), old);
    std::copy(fresh.begin() + static_cast<std::ptrdiff_t>(ranked), fresh.end(),
              std::back_inserter(matched));
    SiteRates = std::move(matched);
}

// The rate of leaving state i is the sum over j of its exchange rate with j times j's frequency.
// The rates must already be scaled and EqFreq filled. The general branches add j == i too, so the
// diagonal of their exchange tables has to be 0 for the sum to be a rate of leaving.
void TSubstitutionModel::BuildLeaveRates() {
    if (General && ClassCount > 0) {
        const size_t n = static_cast<size_t>(States);
        // One row of MaxSlots per class, with classes counted from 1: class k and slot s sit at k
        // * MaxSlots + s. Row 0 and slot 0 of each row stay 0. ClassExchange has no such spare
        // block, hence the k - 1 below.
        ClassLeave.assign((static_cast<size_t>(ClassCount) + 1) * TAlphabet::MaxSlots, 0.0);
        for (size_t k = 1; k <= static_cast<size_t>(ClassCount); ++k) {
            const double* exchange = ClassExchange.data() + (k - 1) * n * n;
            for (size_t i = 0; i < n; ++i) {
                double sum = 0.0;
                for (size_t j = 0; j < n; ++j)
                    sum = sum + exchange[i * n + j] * EqFreq[j + 1];
                ClassLeave[k * TAlphabet::MaxSlots + i + 1] = sum;
            }
        }
        // LeaveRate holds the first class's rates, just as Exchange holds that class's exchange
        // rates. Slot 0 is copied as well, which resets it to 0.
        for (size_t i = 0; i <= n; ++i)
            LeaveRate[i] = ClassLeave[TAlphabet::MaxSlots + i];
        return;
    }
    if (General) {
        const size_t n = static_cast<size_t>(States);
        for (size_t i = 0; i < n; ++i) {
            double sum = 0.0;
            for (size_t j = 0; j < n; ++j)
                sum = sum + Exchange[i * n + j] * EqFreq[j + 1];
            LeaveRate[i + 1] = sum;
        }
        return;
    }
    switch (ModelKind) {
    // All four bases leave at the same rate under these two kinds, so 1 is enough to weigh sites
    // against each other. The true rate is not in these numbers; ExpectedSubstitutions takes it
    // from SubRate and TvRate.
    case mkJC:
    case mkK2P:
        for (int32_t i = 1; i <= 4; ++i)
            LeaveRate[i] = 1.0;
        break;
    // The frequencies of the three other bases are written as 1 minus the base's own, which holds
    // as long as the four sum to 1.
    case mkEqualInput:
        for (int32_t i = 1; i <= 4; ++i)
            LeaveRate[i] = (1.0 - EqFreq[i]) * SubRate;
        break;
    // SubRate is the transition rate here and TvRate the transversion rate. With all frequencies
    // 0.25, SubRate 2 and TvRate 1, A leaves at 0.5 * 1 + 2 * 0.25 = 1.
    case mkHKY:
        LeaveRate[1] = (EqFreq[2] + EqFreq[4]) * TvRate + SubRate * EqFreq[3];
        LeaveRate[2] = (EqFreq[1] + EqFreq[3]) * TvRate + SubRate * EqFreq[4];
        LeaveRate[3] = (EqFreq[2] + EqFreq[4]) * TvRate + SubRate * EqFreq[1];
        LeaveRate[4] = (EqFreq[1] + EqFreq[3]) * TvRate + SubRate * EqFreq[2];
        break;
    case mkGTR:
        for (int32_t i = 1; i <= 4; ++i) {
            double sum = 0.0;
            for (int32_t j = 1; j <= 4; ++j)
                if (j != i)
                    sum = sum + RelRates[i][j] * EqFreq[j];
            LeaveRate[i] = sum;
        }
        break;
    }
}

// Divides each state's rates toward the others by their sum. General models get cumulative rows in
// JumpCum, the four-base kinds plain probabilities in JumpProb.
void TSubstitutionModel::BuildJumpProbs() {
    if (General) {
        const size_t n = static_cast<size_t>(States);
        // With classes there is one block per class plus an unused block 0, so that a class number
        // indexes directly; without them block 0 is the only one. A block has n + 1 rows of n
        // entries, and row 0, which belongs to no state, stays 0.
        const size_t blocks = ClassCount > 0 ? static_cast<size_t>(ClassCount) + 1 : 1;
        JumpCum.assign(blocks * (n + 1) * n, 0.0);
        for (size_t k = ClassCount > 0 ? 1 : 0; k < blocks; ++k) {
            const double* exchange =
                ClassCount > 0 ? ClassExchange.data() + (k - 1) * n * n : Exchange.data();
            double* cums = JumpCum.data() + k * (n + 1) * n;
            for (size_t i = 0; i < n; ++i) {
                double total = 0.0;
                for (size_t j = 0; j < n; ++j)
                    total = total + exchange[i * n + j] * EqFreq[j + 1];
                // A codon whose every neighbour changes the amino acid cannot
                // leave under omega 0: its sites' weight is 0, so no row is read.
                if (total == 0.0 && Alphabet->Kind == TAlphabetKind::Codon)
                    continue;
                // Written as a negation so that NaN is refused along with zero and negative
                // totals. A codon total of exactly 0 has already been skipped, its row left at 0.
                if (!(total > 0.0))
                    throw TArithmeticError(std::string("no substitution can leave state ") +
                                           Alphabet->SlotByte(static_cast<int32_t>(i) + 1) +
                                           " (its rates toward the other states, weighted by "
                                           "their frequencies, sum to 0); give the other states "
                                           "frequencies and rates above 0.");
                double cum = 0.0;
                for (size_t j = 0; j < n; ++j) {
                    // Each share is divided before it is added, so the last entry of a row may
                    // differ from 1 by rounding.
                    cum = cum + exchange[i * n + j] * EqFreq[j + 1] / total;
                    cums[(i + 1) * n + j] = cum;
                }
            }
        }
        return;
    }
    for (int32_t i = 1; i <= 4; ++i) {
        // The rate of the substitution from i to j, unnormalised.
        auto pairRate = [&](int32_t j) -> double {
            switch (ModelKind) {
            case mkEqualInput:
                return SubRate * EqFreq[j];
            case mkHKY:
                return (IsTransition(i, j) ? SubRate : TvRate) * EqFreq[j];
            case mkGTR:
                return RelRates[i][j] * EqFreq[j];
            // Reached for K2P, where the target's frequency plays no part: a base has one
            // transition and two transversions. JC never calls pairRate, its three targets being
            // equally likely.
            default:
                return IsTransition(i, j) ? SubRate : TvRate;
            }
        };
        double total = 0.0;
        // One transition and two transversions make up each K2P row, so with SubRate 2 and TvRate
        // 1 the total is 4, the transition gets 0.5 and each transversion 0.25.
        if (ModelKind == mkK2P) {
            total = 2.0 * TvRate + SubRate;
        } else if (ModelKind != mkJC) {
            for (int32_t k = 1; k <= 4; ++k)
                if (k != i)
                    total = total + pairRate(k);
        }
        // JC is exempt because its 1/3 needs no division, so a gene with rate 0 is accepted there.
        // For the other kinds a total of 0 would put NaN into the row.
        if (ModelKind != mkJC && total == 0.0)
            RaiseZeroRowTotal(*this, i);
        JumpProb[i][i] = 0.0;
        for (int32_t j = 1; j <= 4; ++j) {
            if (j == i)
                continue;
            JumpProb[i][j] = ModelKind == mkJC ? 1.0 / 3.0 : pairRate(j) / total;
        }
    }
}

// Takes exactly one uniform deviate from the stream and leaves the choice of the new base to
// NewBaseFor.
char TSubstitutionModel::NewBase(char base, TRandomStream& stream) const {
    return NewBaseFor(base, UniformDeviate(stream));
}

// GeneIndex counts from 0 but is shown from 1, and a negative OverrideBranch means no branch is
// named. GeneIndex 2 with OverrideBranch 5 gives "Gene 3, branch 5".
std::string ModelPlace(const TSubstitutionModel& model) {
    std::string place = "Gene " + std::to_string(model.GeneIndex + 1);
    if (model.OverrideBranch >= 0)
        place += ", branch " + std::to_string(model.OverrideBranch);
    return place;
}

// The deviate is returned without dividing by its mean, the shape; RateUnit reports that shape so
// that readers can allow for it. The negated test also refuses a NaN shape.
double DrawGammaRate(TSubstitutionModel& model, TRandomStream& stream) {
    if (!(model.Alpha > 0.0))
        throw TArithmeticError("the gamma shape (alpha) is 0 or less; enter a shape greater than "
                               "0 or turn gamma rates off.");
    return GammaDeviate(stream, model.Alpha);
}

// Chooses how site rates are drawn, before any DrawSiteRate call. FreeRate categories exclude
// gamma; otherwise gamma with a nonzero category count is discrete, gamma without one is
// continuous, and no gamma leaves a single rate. The negated range test refuses NaN too.
void SetRateScheme(const TInitGene& gene, TSubstitutionModel& model) {
    if (!(gene.PInv >= 0.0 && gene.PInv < 1.0))
        throw TArithmeticError("the proportion of invariable sites is " +
                               FormatFixed(gene.PInv, 5) +
                               "; enter a proportion from 0 up to (not including) 1.");
    model.PInv = gene.PInv;
    model.Alpha = gene.Alpha;
    // The branches below append to these lists, so categories left from an earlier configuration
    // have to go first.
    model.CatRates.clear();
    model.CatCumWeights.clear();
    // Invariable sites have rate 0, so the others are sped up to keep the overall mean. With PInv
    // 0.2 the factor is 1.25, and 0.8 * 1.25 = 1.
    const double variable = 1.0 / (1.0 - gene.PInv);
    if (!gene.FreeRates.empty()) {
        if (gene.Gamma)
            throw TArithmeticError("both gamma rates and FreeRate categories are on; turn gamma "
                                   "rates off (GAMMAALPHA=0) or leave FreeRate out.");
        const TFreeRates free = ParseFreeRates(gene.FreeRates);
        model.Scheme = TRateScheme::FreeRate;
        double cum = 0.0;
        // The weights are stored as running sums for the search in DrawSiteRate: 0.3, 0.5 and 0.2
        // become 0.3, 0.8 and 1.
        for (size_t i = 0; i < free.Rates.size(); ++i) {
            model.CatRates.push_back(free.Rates[i] * variable);
            cum += free.Weights[i];
            model.CatCumWeights.push_back(cum);
        }
    } else if (gene.Gamma && gene.GammaCats != 0) {
        // The categories are equally likely, so CatCumWeights stays empty and DrawSiteRate picks
        // an index directly.
        model.Scheme = TRateScheme::DiscreteGamma;
        for (double rate : DiscreteGammaRates(gene.Alpha, gene.GammaCats))
            model.CatRates.push_back(rate * variable);
    } else if (gene.Gamma) {
        // No category is stored; DrawSiteRate divides by 1 - PInv itself when it draws.
        model.Scheme = TRateScheme::ContinuousGamma;
    } else {
        model.Scheme = TRateScheme::Invariable;
        model.CatRates.push_back(variable);
    }
}

// Decides whether a branch may keep its parent's site rates. Doubles are compared exactly, so the
// slightest change of a setting counts as another scheme. For SiteClasses the lists hold class
// numbers and weights but no omegas: a branch whose omegas alone differ still matches, and its
// sites keep their classes.
bool SameRateScheme(const TSubstitutionModel& a, const TSubstitutionModel& b) {
    if (a.Scheme != b.Scheme || a.PInv != b.PInv || a.CatRates != b.CatRates ||
        a.CatCumWeights != b.CatCumWeights)
        return false;
    // Only gamma schemes read the shape.
    return a.Scheme == TRateScheme::FreeRate || a.Scheme == TRateScheme::Invariable ||
           a.Scheme == TRateScheme::SiteClasses || a.Alpha == b.Alpha;
}

double DrawSiteRate(TSubstitutionModel& model, TRandomStream& stream) {
    if (model.Scheme == TRateScheme::ContinuousGamma && model.PInv == 0.0)
        return DrawGammaRate(model, stream);
    // The deviate is taken only when PInv is above 0. Drawing it regardless would shift the
    // stream, and with it all later draws, for models without invariable sites.
    if (model.PInv > 0.0 && UniformDeviate(stream) < model.PInv)
        return 0.0;
    switch (model.Scheme) {
    case TRateScheme::ContinuousGamma:
        return DrawGammaRate(model, stream) / (1.0 - model.PInv);
    case TRateScheme::DiscreteGamma: {
        const auto k = static_cast<int32_t>(model.CatRates.size());
        return model.CatRates[static_cast<size_t>(UniformInt(stream, 0, k - 1))];
    }
    case TRateScheme::FreeRate:
    case TRateScheme::SiteClasses: {
        // Finds the first category whose running sum exceeds u: with sums 0.3, 0.8 and 1, u = 0.29
        // gives the first and u = 0.3 the second. The search stops at the last category, so a
        // final sum rounded below 1 cannot lead past the end. Under SiteClasses the value returned
        // is the class number.
        const double u = UniformDeviate(stream);
        size_t c = 0;
        while (c + 1 < model.CatCumWeights.size() && u >= model.CatCumWeights[c])
            ++c;
        return model.CatRates[c];
    }
    case TRateScheme::Invariable:
        break;
    }
    // The Invariable scheme has one stored rate, 1 / (1 - PInv), which SetRateScheme must have put
    // there.
    return model.CatRates.front();
}

// The mean that continuous gamma rates are drawn with is Alpha, while the other schemes' rates are
// already relative to 1.
double RateUnit(const TSubstitutionModel& model) {
    return model.Scheme == TRateScheme::ContinuousGamma ? model.Alpha : 1.0;
}

// Maps a site's rate back to a category counted from 1, with 0 for a site that does not change.
// Comparing doubles with == works because DrawSiteRate hands out the stored CatRates themselves.
// If two categories share a rate the first one is reported, and continuous gamma rates all give 1.
int32_t RateCategory(const TSubstitutionModel& model, double rate) {
    if (rate == 0.0)
        return 0;
    if (model.Scheme == TRateScheme::SiteClasses)
        return static_cast<int32_t>(rate);
    if (model.Scheme == TRateScheme::DiscreteGamma || model.Scheme == TRateScheme::FreeRate)
        for (size_t c = 0; c < model.CatRates.size(); ++c)
            if (model.CatRates[c] == rate)
                return static_cast<int32_t>(c) + 1;
    return 1;
}

// Gives the i-th smallest fresh rate to the site holding the i-th smallest old one. Fresh 0.5, 2,
// 1 against old 3, 1, 2 gives 2, 0.5, 1. The fresh values are only rearranged, so their
// distribution is kept. The result has the length of the shorter input.
std::vector<double> RankMatchedRates(std::span<const double> fresh, std::span<const double> old) {
    const int32_t n = static_cast<int32_t>(std::min(fresh.size(), old.size()));
    // IndexSort works on 1-based arrays.
    std::vector<double> freshValues(static_cast<size_t>(n) + 1, 0.0);
    std::vector<double> oldValues(static_cast<size_t>(n) + 1, 0.0);
    for (int32_t i = 1; i <= n; ++i) {
        freshValues[i] = fresh[i - 1];
        oldValues[i] = old[i - 1];
    }
    std::vector<int32_t> freshIndex(static_cast<size_t>(n) + 1, 0);
    std::vector<int32_t> oldIndex(static_cast<size_t>(n) + 1, 0);
    IndexSort(n, freshValues, freshIndex);
    IndexSort(n, oldValues, oldIndex);
    std::vector<double> result(static_cast<size_t>(n), 0.0);
    // Both index arrays hold 1-based positions, hence the - 1 for the 0-based result.
    for (int32_t i = 1; i <= n; ++i)
        result[oldIndex[i] - 1] = freshValues[freshIndex[i]];
    return result;
}

// A base has three targets at this rate each, which together make up the gene's rate.
double ScaleJC(double rate) { return rate / 3.0; }

// Here k is half of kappa, the transition rate over the summed rate of the two transversions, so
// the k = -1 refused below is the kappa of -2 in the message. With rate 1 and k = 2, SubRate is
// 2/3 and TvRate 1/6: together 2/3 + 2 * 1/6 = 1, and their ratio is kappa, 4.
TTwoRates ScaleK2P(double rate, double k) {
    if (k + 1.0 == 0.0)
        throw TArithmeticError("kappa is -2, which makes the Kimura two-parameter rates divide by "
                               "zero; enter a kappa other than -2.");
    TTwoRates rates;
    rates.SubRate = rate * k / (k + 1.0);
    rates.TvRate = (rate - rates.SubRate) / 2.0;
    return rates;
}

// The divisor is the mean rate of leaving a base when SubRate is 1, with each pair counted in both
// directions. Four frequencies of 0.25 give 2 * 6 * 0.0625 = 0.75, so rate 1 becomes SubRate 4/3.
// It is 0 when one base has all the frequency.
double ScaleEqualInput(double rate, double pA, double pC, double pG, double pT) {
    const double divisor = 2.0 * (pA * pC + pA * pG + pA * pT + pC * pG + pC * pT + pG * pT);
    if (divisor == 0.0)
        throw TArithmeticError("the equilibrium frequencies make the Equal Input normalising sum "
                               "0; give at least two bases a frequency above 0.");
    return rate / divisor;
}

// As in ScaleK2P, k is half of kappa, so TvRate is SubRate / (2k). With frequencies of 0.25, k = 1
// and rate 1, sts is 0.125 and stv 0.25, the divisor is 0.5, SubRate 2 and TvRate 1.
TTwoRates ScaleHKY(double rate, double k, double pA, double pC, double pG, double pT) {
    if (2.0 * k == 0.0)
        throw TArithmeticError(
            "kappa is 0, which makes the HKY rates divide by zero; enter a kappa greater than 0.");
    const double sts = pA * pG + pC * pT;
    const double stv = pA * pT + pA * pC + pC * pG + pG * pT;
    const double divisor = 2.0 * (sts + stv / (2.0 * k));
    if (divisor == 0.0)
        throw TArithmeticError("the equilibrium frequencies and kappa make the HKY normalising "
                               "sum 0; give at least two bases a frequency above 0.");
    TTwoRates rates;
    rates.SubRate = rate / divisor;
    rates.TvRate = rates.SubRate / (2.0 * k);
    return rates;
}

// Rescales the six exchange rates in place, so only their ratios matter on entry.
// ConfigureModelUnplaced passes the gene's own fields, which therefore hold scaled rates
// afterwards.
void ScaleGTR(double rate, double pA, double pC, double pG, double pT, double& rAC, double& rAG,
              double& rAT, double& rCG, double& rCT, double& rGT) {
    const double divisor = 2.0 * (pA * pC * rAC + pA * pG * rAG + pA * pT * rAT + pC * pG * rCG +
                                  pC * pT * rCT + pG * pT * rGT);
    if (divisor == 0.0)
        throw TArithmeticError("the exchange rates and equilibrium frequencies make the General "
                               "Reversible normalising sum 0; give a pair of bases with "
                               "frequencies above 0 an exchange rate above 0.");
    // Once scaled, the rates give a divisor equal to rate up to rounding, so repeating the call
    // with a nonzero rate and the same frequencies leaves them practically as they are.
    const double f = rate / divisor;
    rAC = rAC * f;
    rAG = rAG * f;
    rAT = rAT * f;
    rCG = rCG * f;
    rCT = rCT * f;
    rGT = rGT * f;
}

// Fractions are taken over the four letters alone; gaps and other characters count neither above
// nor below the line. An empty text is an error, which names the gene unless geneIndex is
// negative.
TBaseComposition BaseComposition(std::string_view text, int32_t geneIndex,
                                 const TAlphabet& alphabet) {
    if (text.empty()) {
        std::string message = "the root sequence is empty; enter a sequence length of at least 1.";
        if (geneIndex >= 0)
            message = "Gene " + std::to_string(geneIndex + 1) + ": " + message;
        throw TArithmeticError(message);
    }
    // Whole-number counts convert to the same doubles that counting in doubles
    // gives. Byte counters over blocks of a fixed 240 columns (at most 255 fit)
    // let the compiler compare many bytes at once even at -O2, whose vectoriser
    // takes only loops of a known trip count; this pass runs once for every
    // parent sequence.
    constexpr size_t Block = 240;
    const char letterA = alphabet.SlotByte(1);
    const char letterC = alphabet.SlotByte(2);
    const char letterG = alphabet.SlotByte(3);
    const char letterT = alphabet.SlotByte(4);
    size_t a = 0;
    size_t c = 0;
    size_t g = 0;
    size_t t = 0;
    const char* p = text.data();
    size_t rest = text.size();
    for (; rest >= Block; rest -= Block, p += Block) {
        // The byte counters start afresh in every block; carried over to the next one they could
        // pass 255 and wrap.
        uint8_t blockA = 0;
        uint8_t blockC = 0;
        uint8_t blockG = 0;
        uint8_t blockT = 0;
        for (size_t k = 0; k < Block; ++k) {
            const char base = p[k];
            blockA += base == letterA;
            blockC += base == letterC;
            blockG += base == letterG;
            blockT += base == letterT;
        }
        a += blockA;
        c += blockC;
        g += blockG;
        t += blockT;
    }
    // Counts the tail of fewer than 240 columns: a text of 500 has two full blocks and 20 columns
    // left.
    for (size_t k = 0; k < rest; ++k) {
        const char base = p[k];
        a += base == letterA;
        c += base == letterC;
        g += base == letterG;
        t += base == letterT;
    }
    const size_t bases = a + c + g + t;
    // A text of nothing but gaps has no composition, and dividing by its count would give NaN, so
    // all fields come back as zero.
    if (bases == 0)
        return {};
    const double length = static_cast<double>(bases);
    return {static_cast<double>(a) / length, static_cast<double>(c) / length,
            static_cast<double>(g) / length, static_cast<double>(t) / length,
            static_cast<int32_t>(bases)};
}

// Takes one uniform deviate per site and compares it with running sums. With pA 0.1, pC 0.2 and pG
// 0.3, u = 0.25 gives C and u = 0.7 gives T. T gets whatever lies above the first three, rounding
// included, which is why pT is not read.
std::string RandomSequence(int32_t n, TRandomStream& stream, double pA, double pC, double pG,
                           double /*pT*/, const TAlphabet& alphabet) {
    std::string text;
    if (n <= 0)
        return text;
    text.resize(static_cast<size_t>(n));
    const double toC = pA + pC;
    const double toG = pA + pC + pG;
    const char letterA = alphabet.SlotByte(1);
    const char letterC = alphabet.SlotByte(2);
    const char letterG = alphabet.SlotByte(3);
    const char letterT = alphabet.SlotByte(4);
    for (char& c : text) {
        const double u = UniformDeviate(stream);
        if (u <= pA)
            c = letterA;
        else if (u <= toC)
            c = letterC;
        else if (u <= toG)
            c = letterG;
        else
            c = letterT;
    }
    return text;
}

std::string RandomStates(int32_t n, TRandomStream& stream, const TSubstitutionModel& model) {
    std::string text;
    if (n <= 0)
        return text;
    const int32_t states = model.States;
    std::vector<double> cum(static_cast<size_t>(states));
    double sum = 0.0;
    // Running sums in state order, with sum ending as the total of all frequencies.
    for (int32_t s = 0; s < states; ++s)
        cum[static_cast<size_t>(s)] = sum = sum + model.EqFreq[static_cast<size_t>(s) + 1];
    text.resize(static_cast<size_t>(n));
    for (char& c : text) {
        // Scaling by the total makes frequencies that do not sum to exactly 1 act as proportions.
        // The search below ends at the last state in any case, and state index s is slot s + 1.
        const double u = UniformDeviate(stream) * sum;
        int32_t s = 0;
        while (s + 1 < states && u > cum[static_cast<size_t>(s)])
            ++s;
        c = model.Alphabet->SlotByte(s + 1);
    }
    return text;
}

// A model with classes of sites: each site's weight on its own.
static double ClassExpectation(const TSubstitutionModel& model, std::string_view text, double t) {
    const TAlphabet& alphabet = *model.Alphabet;
    double total = 0.0;
    // Each site's SiteRates entry is its class number, so equal characters may weigh differently
    // and counts per character would not do. The loop ends with the shorter of the text and the
    // rates.
    for (size_t k = 0; k < text.size() && k < model.SiteRates.size(); ++k)
        total = total + model.SiteLeave(alphabet.Slot(text[k]), model.SiteRates[k]);
    return total * t;
}

// Expected substitutions over a time t: the summed leaving rates of the text's states, times t.
// LeaveRate must have been built by BuildLeaveRates.
double GeneralExpectation(const TSubstitutionModel& model, std::string_view text, double t) {
    if (model.ClassCount > 0)
        return ClassExpectation(model, text, t);
    const TAlphabet& alphabet = *model.Alphabet;
    // Whole counts by byte, in four tables taken in turn so that a run of one
    // character does not wait on its own increments; then by slot. Counts below
    // 2^53 give the same doubles as adding 1.0 for each character.
    std::array<std::array<int64_t, 256>, 4> byByte{};
    auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const size_t n = text.size();
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        ++byByte[0][byte(i)];
        ++byByte[1][byte(i + 1)];
        ++byByte[2][byte(i + 2)];
        ++byByte[3][byte(i + 3)];
    }
    for (; i < n; ++i)
        ++byByte[0][byte(i)];
    double counts[TAlphabet::MaxSlots] = {};
    // Several bytes may share a slot, hence the addition. Slots outside 1 to States, such as one
    // for gaps, are counted here but not read by the sum below.
    for (size_t b = 0; b < 256; ++b) {
        const int64_t count = byByte[0][b] + byByte[1][b] + byByte[2][b] + byByte[3][b];
        if (count != 0)
            counts[alphabet.Slot(static_cast<char>(b))] += static_cast<double>(count);
    }
    double total = 0.0;
    for (int32_t s = 1; s <= model.States; ++s)
        total = total + counts[s] * model.LeaveRate[static_cast<size_t>(s)];
    return total * t;
}

// The mean number of substitutions on a branch of length t over L sites with composition fA to fT.
// The pair sums count each pair twice, once per direction. HKY with SubRate 2, TvRate 1,
// frequencies 0.25, L = 100 and t = 0.1 gives 2 * 10 * (2 * 0.125 + 0.25) = 10, which is L * t for
// a gene rate of 1.
double ExpectedSubstitutions(const TSubstitutionModel& model, int32_t L, double t, double fA,
                             double fC, double fG, double fT) {
    const double l = static_cast<double>(L);
    const TBaseMatrix& r = model.RelRates;
    switch (model.ModelKind) {
    case mkJC:
        return 3.0 * model.SubRate * t * l;
    case mkK2P:
        return (2.0 * model.TvRate + model.SubRate) * t * l;
    case mkEqualInput:
        return 2.0 * l * t * model.SubRate *
               (fA * fC + fA * fG + fA * fT + fC * fG + fC * fT + fG * fT);
    case mkHKY:
        return 2.0 * l * t *
               (model.SubRate * (fA * fG + fC * fT) +
                model.TvRate * (fA * fT + fA * fC + fC * fG + fG * fT));
    case mkGTR:
        return 2.0 * l * t *
               (fA * fC * r[1][2] + fA * fG * r[1][3] + fA * fT * r[1][4] + fC * fG * r[2][3] +
                fC * fT * r[2][4] + fG * fT * r[3][4]);
    }
    return 0.0;
}

namespace {

// A branch's number is the position of its node in the preorder list of the whole tree, counted
// from 0. Adding or moving nodes can therefore change it.
int32_t BranchNumberOf(const TNode* node) {
    std::vector<const TNode*> nodes;
    PreorderNodes(RootOf(node), nodes);
    const auto found = std::find(nodes.begin(), nodes.end(), node);
    return static_cast<int32_t>(found - nodes.begin());
}

// A codon model's classes of sites: each class's exchange rates are the
// model's with its nonsynonymous ones times the class's omega (the foreground
// omega on a marked branch), all scaled by one factor so that the mean rate of
// leaving a codon at equilibrium, over the classes in their proportions, is
// the gene's rate (branch lengths are substitutions per codon, as codeml's).
// One class is an ordinary general model; several are the rate scheme
// SiteClasses.
void ConfigureCodonClasses(const TInitGene& gene, const TCharModel& chars,
                           TSubstitutionModel& model) {
    const size_t n = static_cast<size_t>(chars.Alphabet->StateCount);
    const size_t k = chars.Classes.size();
    model.Foreground = gene.Foreground;
    model.Classes = chars.Classes;
    // Block c, from 0, starts at c * n * n, the layout BuildLeaveRates and BuildJumpProbs expect
    // of ClassExchange.
    std::vector<double> exchange(k * n * n, 0.0);
    double mean = 0.0;
    model.ClassRates.clear();
    for (size_t c = 0; c < k; ++c) {
        const TOmegaClass& each = chars.Classes[c];
        const double omega = gene.Foreground ? each.ForegroundOmega : each.Omega;
        double classMean = 0.0;
        for (size_t i = 0; i < n; ++i)
            for (size_t j = 0; j < n; ++j) {
                const double r =
                    chars.Exchange[i * n + j] * (chars.NonSynonymous[i * n + j] != 0 ? omega : 1.0);
                exchange[c * n * n + i * n + j] = r;
                classMean += chars.Freqs[i] * r * chars.Freqs[j];
            }
        // Classes count in proportion to their weights. Weights 0.6 and 0.4 with class means 0.5
        // and 1.5 give 0.9, and at rate 1 the scaled classes leave at 0.556 and 1.667, whose
        // weighted mean is 1.
        mean += each.Weight * classMean;
        model.ClassRates.push_back(classMean);
    }
    if (!(mean > 0.0))
        throw TArithmeticError("the substitution rates of " + chars.Name +
                               " weighted by the frequencies sum to 0; give frequencies and "
                               "rates above 0.");
    // One factor for all classes keeps their speeds relative to each other; scaling each class by
    // its own mean would make all of them equally fast.
    for (double& r : exchange)
        r = r * (gene.Rate / mean);
    for (double& rate : model.ClassRates)
        rate = rate / mean;
    // ClassCount is still 0 here, so BuildLeaveRates takes the ordinary general path, and gamma,
    // invariable sites and FreeRate remain available.
    if (k == 1) {
        model.Exchange = std::move(exchange);
        model.BuildLeaveRates();
        return;
    }
    // SiteRates has one number per site, and with several classes that number is the class,
    // leaving no room for a rate as well.
    if (gene.Gamma || gene.PInv != 0.0 || !gene.FreeRates.empty())
        throw TArithmeticError("the site model " + chars.SiteModel +
                               " sets each site's class; give it without gamma rates, "
                               "invariable sites or FreeRate categories.");
    // The first class's block is copied out before the whole table is moved away on the next line;
    // the other way round there would be nothing left to copy.
    model.Exchange.assign(exchange.begin(), exchange.begin() + static_cast<std::ptrdiff_t>(n * n));
    model.ClassExchange = std::move(exchange);
    model.ClassCount = static_cast<int32_t>(k);
    model.Scheme = TRateScheme::SiteClasses;
    model.PInv = 0.0;
    model.CatRates.clear();
    model.CatCumWeights.clear();
    double cum = 0.0;
    for (size_t c = 0; c < k; ++c) {
        // The stored "rate" is the class number from 1. It must not be 0, which RateCategory reads
        // as a site that does not change.
        model.CatRates.push_back(static_cast<double>(c + 1));
        cum += chars.Classes[c].Weight;
        model.CatCumWeights.push_back(cum);
    }
    // Comes after ClassCount and ClassExchange are set, since it chooses its branch and table by
    // them.
    model.BuildLeaveRates();
}

// A model of other characters than DNA: its exchange rates scaled so that the
// mean rate of leaving a state at equilibrium is the gene's rate.
void ConfigureGeneralModel(const TInitGene& gene, TSubstitutionModel& model) {
    const TCharModel chars = GeneCharModel(gene);
    const size_t n = static_cast<size_t>(chars.Alphabet->StateCount);
    model.ModelKind = mkGTR;
    model.General = true;
    model.GeneralTablesBuilt = false;
    model.Alphabet = chars.Alphabet;
    model.States = static_cast<int32_t>(n);
    // Clears the four DNA frequencies that ConfigureModelUnplaced has just stored, along with any
    // slot beyond this alphabet's states.
    model.EqFreq.fill(0.0);
    for (size_t i = 0; i < n; ++i)
        model.EqFreq[i + 1] = chars.Freqs[i];
    // Class data from an earlier use of the model would send BuildLeaveRates and BuildJumpProbs
    // down the wrong branch.
    model.ClassCount = 0;
    model.ClassExchange.clear();
    model.Classes.clear();
    if (!chars.Classes.empty()) {
        ConfigureCodonClasses(gene, chars, model);
        return;
    }
    // The mean rate of leaving a state at equilibrium before scaling; dividing by it and
    // multiplying by the gene's rate makes that mean the gene's rate.
    double mean = 0.0;
    for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j < n; ++j)
            mean += chars.Freqs[i] * chars.Exchange[i * n + j] * chars.Freqs[j];
    if (!(mean > 0.0))
        throw TArithmeticError("the substitution rates of " + chars.Name +
                               " weighted by the frequencies sum to 0; give frequencies and "
                               "rates above 0.");
    model.Exchange = chars.Exchange;
    for (double& r : model.Exchange)
        r = r * (gene.Rate / mean);
    model.BuildLeaveRates();
}

// Does the work of ConfigureModel, with errors that do not yet say which gene they concern. Rates
// come first, then the scheme and the draws of site rates, then indels. The gene is not const
// because the GTR case writes its scaled rates back.
void ConfigureModelUnplaced(TInitGene& gene, TSubstitutionModel& model,
                            const TSubstitutionModel* parent, TRandomStream& stream) {
    model.ModelKind = gene.ModelKind;
    model.Alphabet = &GeneAlphabet(gene);
    model.SetEqFreqs(gene.EqA, gene.EqC, gene.EqG, gene.EqT);
    if (!gene.CharModel.empty())
        ConfigureGeneralModel(gene, model);
    else
        switch (gene.ModelKind) {
        case mkJC:
            model.SubRate = ScaleJC(gene.Rate);
            break;
        case mkK2P: {
            const TTwoRates rates = ScaleK2P(gene.Rate, gene.HalfKappa);
            model.SubRate = rates.SubRate;
            model.TvRate = rates.TvRate;
            break;
        }
        case mkEqualInput:
            model.SubRate = ScaleEqualInput(gene.Rate, gene.EqA, gene.EqC, gene.EqG, gene.EqT);
            break;
        case mkHKY: {
            const TTwoRates rates =
                ScaleHKY(gene.Rate, gene.HalfKappa, gene.EqA, gene.EqC, gene.EqG, gene.EqT);
            model.SubRate = rates.SubRate;
            model.TvRate = rates.TvRate;
            break;
        }
        case mkGTR:
            ScaleGTR(gene.Rate, gene.EqA, gene.EqC, gene.EqG, gene.EqT, gene.RateAC, gene.RateAG,
                     gene.RateAT, gene.RateCG, gene.RateCT, gene.RateGT);
            model.SetRelRates(gene.RateAC, gene.RateAG, gene.RateAT, gene.RateCG, gene.RateCT,
                              gene.RateGT);
            break;
        }
    // The classes have already set the scheme and its categories, and SetRateScheme would clear
    // them, so it is not called. The 1.0 stands in for a shape that SiteClasses does not read.
    if (model.ClassCount > 0)
        DrawModelSiteRates(model, parent, gene.NSites, 1.0, stream);
    else if (gene.Gamma || gene.PInv != 0.0 || !gene.FreeRates.empty()) {
        // Has to come before the draw, which reads the scheme and compares it with the parent's.
        SetRateScheme(gene, model);
        DrawModelSiteRates(model, parent, gene.NSites, gene.Alpha, stream);
    }
    if (gene.DoIns)
        model.SetInsertion(gene.InsRate, gene.InsSize);
    if (gene.DoDel)
        model.SetDeletion(gene.DelRate, gene.DelSize);
    // A plain number is a Poisson mean, drawn exactly as the size keys draw.
    if (gene.DoIns && !gene.InsLengths.empty()) {
        // The text is read only when insertions are on. A Poisson mean replaces the size set
        // above, and any other kind is kept as a distribution in InsLengths; deletions below
        // follow the same pattern.
        const TLengthDistribution lengths = ParseLengthDistribution(gene.InsLengths);
        if (lengths.Kind == TLengthDistribution::TKind::Poisson)
            model.InsSize = lengths.Mean;
        else
            model.InsLengths = lengths;
    }
    if (gene.DoDel && !gene.DelLengths.empty()) {
        const TLengthDistribution lengths = ParseLengthDistribution(gene.DelLengths);
        if (lengths.Kind == TLengthDistribution::TKind::Poisson)
            model.DelSize = lengths.Mean;
        else
            model.DelLengths = lengths;
    }
}

} // namespace

// Keeps a site's speed related along the tree. Without a parent that has site rates they are drawn
// afresh; under the same scheme they are copied and the stream is not touched; under another
// scheme new rates are drawn and dealt out by the rank of the parent's.
void DrawModelSiteRates(TSubstitutionModel& model, const TSubstitutionModel* parent, int32_t nSites,
                        double alpha, TRandomStream& stream) {
    if (parent == nullptr || !parent->GammaOn)
        model.DrawSiteRates(nSites, stream, alpha);
    else if (SameRateScheme(*parent, model))
        model.CopySiteRates(parent->SiteRates, alpha);
    else
        model.RedrawSiteRatesByRank(nSites, stream, alpha, parent->SiteRates);
}

void ConfigureModel(TInitGene& gene, TSubstitutionModel& model, const TNode* node,
                    int32_t geneIndex, TRandomStream& stream, const TSubstitutionModel* parent) {
    // The place is stored before anything can fail, because ModelPlace reads it when an error is
    // caught. A null node stands for the gene as a whole and gives -1.
    model.GeneIndex = geneIndex;
    model.OverrideBranch = node != nullptr ? BranchNumberOf(node) : -1;
    try {
        ConfigureModelUnplaced(gene, model, parent, stream);
    } catch (const TArithmeticError& error) {
        // Raises the error again with its place in front, as in "Gene 1, branch 4: kappa is 0,
        // ...". Errors of other types pass through unchanged.
        RethrowWithPlace(error, ModelPlace(model));
    }
}

} // namespace vantor
