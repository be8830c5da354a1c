// Codon models: the rate matrices of GY94 and MG94 against their definitions
// (written out here from the codons' letters and NCBI's tables, not from the
// engine's helpers), one scale for all omega classes, the beta discretisation
// against R, the site models' classes and refusals, codon model strings, and
// the walk along a branch against the share of nonsynonymous changes that the
// rate matrix predicts.

#include "engine/CodonModels.h"
#include "base/Errors.h"
#include "base/GeneticCodes.h"
#include "engine/BranchEvolution.h"
#include "engine/ModelString.h"
#include "engine/RandomDeviates.h"
#include "engine/SubstitutionModel.h"

#include <cmath>
#include <gtest/gtest.h>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

using namespace vantor;

namespace {

// Codon i of an alphabet as three letters.
std::string_view CodonText(const TAlphabet& codons, size_t i) {
    // Letters holds the codons back to back, three characters to a state, so state 2 starts at
    // offset 6. The index counts from 0, while the model's tables further down (LeaveRate,
    // SiteLeave) count states from 1.
    return codons.Letters.substr(i * 3, 3);
}

// The amino acid of a codon under NCBI's table (TCAG order at each position).
char Translate(int32_t code, std::string_view codon) {
    // The first letter weighs 16, the second 4 and the third 1. ATG has the places 2, 0 and 3, so
    // its amino acid is at 32 + 0 + 3 = 35, which is M in the standard table. The code must be one
    // that GeneticCodeOf knows, since the result is dereferenced at once.
    constexpr std::string_view tcag = "TCAG";
    return GeneticCodeOf(code)
        ->AminoAcids[16 * tcag.find(codon[0]) + 4 * tcag.find(codon[1]) + tcag.find(codon[2])];
}

// The nucleotide frequencies in these tests stand in the order A, C, G, T, so G is 2 here. This is
// not the TCAG order that Translate needs; mixing the two would pair frequencies with the wrong
// letters.
size_t BaseIndex(char base) { return std::string_view("ACGT").find(base); }

// True for A with G and for C with T, in either direction. Equal letters give false, which does
// not matter here because the rate check asks only about a position where the two codons differ.
bool Transition(char a, char b) {
    return (a == 'A' && b == 'G') || (a == 'G' && b == 'A') || (a == 'C' && b == 'T') ||
           (a == 'T' && b == 'C');
}

// The place of a codon (three letters) in the alphabet; the state count when
// it is a stop codon.
size_t StateOf(const TAlphabet& codons, std::string_view codon) {
    // Returning the state count for a codon that is not found gives an index one past the last
    // state. The tests use that: a result below the count means sense, a result equal to the count
    // means stop. It must not be used to index a table.
    for (size_t i = 0; i < static_cast<size_t>(codons.StateCount); ++i)
        if (CodonText(codons, i) == codon)
            return i;
    return static_cast<size_t>(codons.StateCount);
}

// Twelve nucleotide frequencies, positions 1, 2 and 3 (not normalised).
const std::vector<double> F3x4 = {0.2, 0.3, 0.3, 0.2, 0.25, 0.25, 0.25, 0.25, 0.1, 0.4, 0.4, 0.1};

// std::to_string writes six decimals, so {0.2, 0.3} becomes 0.200000,0.300000. A value with more
// decimals would be rounded in the model string and no longer equal the number that a test
// computes with.
std::string Join(const std::vector<double>& values, const char* separator = ",") {
    std::string text;
    for (size_t i = 0; i < values.size(); ++i)
        text += (i ? separator : "") + std::to_string(values[i]);
    return text;
}

// One frequency per sense codon: 1, 2, 3, ... in the alphabet's order.
std::vector<double> RisingFrequencies(int32_t n) {
    // The values sum to n(n + 1) / 2, so the first codon's normalised frequency is 1 / (61 * 31)
    // for 61 codons and 1 / (60 * 30.5) for 60. As no two values are equal, a shifted or swapped
    // codon shows up in the comparison.
    std::vector<double> values(static_cast<size_t>(n));
    std::iota(values.begin(), values.end(), 1.0);
    return values;
}

// Checks the alphabets in two ways: the counts and the codons that change their meaning are given
// by hand, and then each state is translated both by the engine and by Translate above, which
// reads the table on its own.
TEST(GeneticCodes, SenseCodonsAndTheirAminoAcids) {
    // Counts as Biopython's tables give them.
    const struct {
        int32_t Code;
        int32_t Sense;
        const char* SenseCodon; // a stop in the standard code, sense here
        const char* StopCodon;  // sense in the standard code, a stop here
    } cases[] = {
        {1, 61, "", ""},        {2, 60, "TGA", "AGA"}, {3, 62, "TGA", ""},
        {5, 62, "TGA", ""},     {6, 63, "TAA", ""},    {14, 63, "TAA", ""},
        {22, 61, "TAG", "TCA"}, {23, 60, "", "TTA"},   {33, 63, "TAA", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Code);
        const TAlphabet& codons = CodonAlphabet(c.Code);
        EXPECT_EQ(codons.StateCount, c.Sense);
        EXPECT_EQ(codons.Variant, c.Code);
        if (*c.SenseCodon) {
            // A place below the sense count shows that the codon is a state of this alphabet. The
            // stop codon check that follows expects the count itself, StateOf's answer for a codon
            // it cannot find.
            EXPECT_LT(StateOf(codons, c.SenseCodon), static_cast<size_t>(c.Sense));
        }
        if (*c.StopCodon) {
            EXPECT_EQ(StateOf(codons, c.StopCodon), static_cast<size_t>(c.Sense));
        }
        // The alphabet's order: AAA, AAC, ... TTT, stops left out; the stored
        // bytes spell the same codons and translate as the table does.
        for (size_t i = 0; i < static_cast<size_t>(codons.StateCount); ++i) {
            const std::string_view codon = CodonText(codons, i);
            // Stops have no state, so a star here would mean that the alphabet and the table
            // disagree about which codons are sense.
            ASSERT_NE(Translate(c.Code, codon), '*') << codon;
            if (i > 0) {
                // A strict increase proves both the order and that no codon occurs twice.
                // Comparing as text is enough, because A, C, G, T is also the order of their
                // character codes.
                EXPECT_LT(CodonText(codons, i - 1), codon);
            }
            // A sequence stores a codon as one byte. Spelling that byte must give back the three
            // letters at the same place, or alignments would be written with other codons than
            // those simulated.
            EXPECT_EQ(SpellCodons(std::string(1, codons.Stored[i])), codon);
            EXPECT_EQ(AminoAcidOf(*GeneticCodeOf(c.Code), codons.Stored[i]),
                      Translate(c.Code, codon));
        }
    }
    // A number without a known table gives null and no fallback to the standard code, so callers
    // have to check before they dereference.
    EXPECT_EQ(GeneticCodeOf(7), nullptr);
    EXPECT_EQ(GeneticCodeOf(27), nullptr); // reads its stops either way
}

// GY94 and MG94 written out: the rate from codon i to codon j (without omega)
// and the codon frequencies, from the nucleotide frequencies by position.
TEST(CodonRates, GivesTheRatesAndFrequenciesOfGY94AndMG94) {
    const struct {
        const char* Name;
        // Multiplies the rate of transitions. The GY0K and MG rows pass 1, which treats
        // transitions and transversions alike.
        double Kappa;
        TCodonFrequencies Frequencies;
        // The length follows from Frequencies: none for Equal, 4 for F1x4, 12 for F3x4 (position
        // by position, A, C, G, T within each) and one per sense codon for Each. The values need
        // not sum to 1, as {1, 2, 3, 4} shows.
        std::vector<double> Values;
        int32_t Code;
    } cases[] = {
        {"GY", 2.5, TCodonFrequencies::F3x4, F3x4, 1},
        {"GY", 4.0, TCodonFrequencies::Equal, {}, 1},
        {"GY0K", 1.0, TCodonFrequencies::F1x4, {1, 2, 3, 4}, 2},
        {"GY", 2.0, TCodonFrequencies::Each, RisingFrequencies(60), 2},
        {"GY", 3.0, TCodonFrequencies::Each, RisingFrequencies(61), 1},
        {"MG", 1.0, TCodonFrequencies::F3x4, F3x4, 1},
        {"MGK", 3.0, TCodonFrequencies::F1x4, {0.1, 0.2, 0.3, 0.4}, 2},
        {"MGK", 2.0, TCodonFrequencies::Equal, {}, 6},
        {"MGK", 0.5, TCodonFrequencies::F3x4, F3x4, 23},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Name) + " code " + std::to_string(c.Code) + " frequencies " +
                     std::to_string(static_cast<int>(c.Frequencies)));
        const TAlphabet& codons = CodonAlphabet(c.Code);
        const size_t n = static_cast<size_t>(codons.StateCount);
        const TCodonRates rates = CodonRates(codons, c.Name, c.Kappa, c.Frequencies, c.Values);
        ASSERT_EQ(rates.Freqs.size(), n);
        ASSERT_EQ(rates.Exchange.size(), n * n);
        ASSERT_EQ(rates.NonSynonymous.size(), n * n);
        // Nucleotide frequencies by position, each position's normalised.
        double position[3][4];
        for (size_t p = 0; p < 3; ++p) {
            double sum = 0;
            for (size_t b = 0; b < 4; ++b) {
                // F1x4 uses the same four values at the three positions; {1, 2, 3, 4} becomes 0.1,
                // 0.2, 0.3, 0.4 at each. Equal gets 1 for every letter, so 0.25 after the
                // division. Each gets the same filler, which is not used, since its codon
                // frequencies are given directly and its rows are GY models.
                position[p][b] = c.Frequencies == TCodonFrequencies::F1x4   ? c.Values[b]
                                 : c.Frequencies == TCodonFrequencies::F3x4 ? c.Values[p * 4 + b]
                                                                            : 1.0;
                sum += position[p][b];
            }
            for (double& f : position[p])
                f /= sum;
        }
        // Codon frequencies: the given ones, or the products over positions,
        // normalised over the sense codons.
        std::vector<double> pi(n);
        for (size_t i = 0; i < n; ++i) {
            const std::string_view codon = CodonText(codons, i);
            // With the F3x4 values above, AAA gets 0.2 * 0.25 * 0.1 = 0.005. The stops TAA, TAG
            // and TGA of the standard code would take 0.005 + 0.02 + 0.005 = 0.03, so the sense
            // codons sum to 0.97 and AAA ends at 0.005 / 0.97.
            pi[i] = c.Frequencies == TCodonFrequencies::Each
                        ? c.Values[i]
                        : position[0][BaseIndex(codon[0])] * position[1][BaseIndex(codon[1])] *
                              position[2][BaseIndex(codon[2])];
        }
        const double total = std::accumulate(pi.begin(), pi.end(), 0.0);
        for (size_t i = 0; i < n; ++i) {
            pi[i] /= total;
            EXPECT_NEAR(rates.Freqs[i], pi[i], 1e-15) << CodonText(codons, i);
        }
        const bool mg = std::string_view(c.Name).starts_with("MG");
        for (size_t i = 0; i < n; ++i)
            for (size_t j = 0; j < n; ++j) {
                const std::string_view a = CodonText(codons, i);
                const std::string_view b = CodonText(codons, j);
                int32_t differ = 0;
                // Holds the last position at which the codons differ. It is used only when exactly
                // one differs, and then it is that position.
                size_t at = 0;
                for (size_t p = 0; p < 3; ++p)
                    if (a[p] != b[p]) {
                        ++differ;
                        at = p;
                    }
                const double exchange = rates.Exchange[i * n + j];
                // Compared exactly, not within a tolerance: reversibility rests on the exchange
                // being the same number in both directions.
                EXPECT_EQ(exchange, rates.Exchange[j * n + i]);
                if (differ != 1) {
                    // Codons that differ at two or three positions cannot replace each other in
                    // one step. The diagonal ends up here as well, with no difference, so it must
                    // be 0; the leave rates below sum whole rows and rely on that.
                    ASSERT_EQ(exchange, 0.0) << a << " " << b;
                    continue;
                }
                // The instantaneous rate i -> j without omega: kappa for a
                // transition, times pi_j (GY94) or the new nucleotide's
                // frequency at its position (MG94).
                const double r = Transition(a[at], b[at]) ? c.Kappa : 1.0;
                // An MG94 exchange is the position's frequency divided by the codon's. For AAA and
                // AAG with kappa 2 and the F3x4 values it is 2 * 0.4 / (0.2 * 0.25 * 0.4 / 0.97) =
                // 38.8. The new letter's frequency cancels, which leaves the two shared positions
                // and makes the exchange symmetric.
                const double rate = r * (mg ? position[at][BaseIndex(b[at])] : pi[j]);
                ASSERT_NEAR(exchange * rates.Freqs[j], rate, 1e-12 * rate) << a << " " << b;
                // The mask is checked only for pairs one change apart. For the others the exchange
                // is 0, so whether omega applies to them has no effect on a rate.
                ASSERT_EQ(rates.NonSynonymous[i * n + j] != 0,
                          Translate(c.Code, a) != Translate(c.Code, b))
                    << a << " " << b;
            }
        // With omega the chain is reversible with these frequencies as its
        // stationary distribution: for MG94 that is the product of the
        // position frequencies over the sense codons, which the check of the
        // rates above ties to MG94's own definition.
        const double omega = 0.3;
        auto q = [&](size_t i, size_t j) {
            return rates.Exchange[i * n + j] * (rates.NonSynonymous[i * n + j] ? omega : 1.0) *
                   rates.Freqs[j];
        };
        // The flow from i to j must equal the flow back for each pair, which is detailed balance.
        // Summed over i it gives equal inflow and outflow, so the frequencies stay as they are
        // while the chain runs.
        for (size_t j = 0; j < n; ++j) {
            double inflow = 0, outflow = 0;
            for (size_t i = 0; i < n; ++i)
                if (i != j) {
                    inflow += rates.Freqs[i] * q(i, j);
                    outflow += rates.Freqs[j] * q(j, i);
                    ASSERT_NEAR(rates.Freqs[i] * q(i, j), rates.Freqs[j] * q(j, i), 1e-15);
                }
            EXPECT_NEAR(inflow, outflow, 1e-14);
        }
    }
}

// The leave rate of codon i in an omega class, from ReadCharModel's rates.
double IndependentLeave(const TCharModel& chars, size_t i, double omega) {
    // Takes a state counted from 0 and sums its whole row; the diagonal adds nothing because its
    // exchange is 0. The result has no scale applied, so it can be compared with the engine's
    // leave rates only up to a common factor.
    const size_t n = chars.Freqs.size();
    double sum = 0;
    for (size_t j = 0; j < n; ++j)
        sum += chars.Exchange[i * n + j] * (chars.NonSynonymous[i * n + j] ? omega : 1.0) *
               chars.Freqs[j];
    return sum;
}

// The gene comes by value, so setting its site count leaves the caller's gene alone. The stream
// starts from a fixed seed, which makes a configured model the same on each run.
TSubstitutionModel ConfiguredCodonModel(TInitGene gene, int32_t sites, uint64_t seed = 1) {
    gene.NSites = sites;
    TSubstitutionModel model;
    TRandomStream stream = TRandomStream::Xoshiro(seed);
    ConfigureModel(gene, model, nullptr, 0, stream);
    return model;
}

// The classes must share one scale. If each class were brought to mean rate 1 by itself, a class
// with a high omega would evolve no faster than one with a low omega, and the differences between
// the site classes would be lost.
TEST(CodonClasses, OneScaleForAllClassesGivesOneSubstitutionPerCodonOnAverage) {
    const struct {
        const char* Model;
        bool Foreground;
        // The mean rate expected over classes and codons. Values other than 1 show that the gene's
        // rate multiplies the matrix, and that ClassRates stays relative to it.
        double Rate;
    } cases[] = {
        {"GY{0.3,2}+F3X4{0.2,0.3,0.3,0.2,0.25,0.25,0.25,0.25,0.1,0.4,0.4,0.1}", false, 1.0},
        {"MG{2}+F1X4{0.1,0.2,0.3,0.4}", false, 2.0},
        {"GY{1,2}+F3X4{0.2,0.3,0.3,0.2,0.25,0.25,0.25,0.25,0.1,0.4,0.4,0.1}+M8{0.9,0.5,1.5,3}",
         false, 1.0},
        {"MGK{1,3}+M3{0.5,0.3,0.2,0.05,1,4}", false, 0.5},
        {"GY0K{1}+M7{0.47426,1.70441,5}", false, 1.0},
        {"GY{1,2}+M1a{0.7,0.1}", false, 1.0},
        {"GY{1,2}+BSA{0.6,0.3,0.1,5}", false, 1.0},
        {"GY{1,2}+BSA{0.6,0.3,0.1,5}", true, 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Model) + (c.Foreground ? " foreground" : ""));
        TInitGene gene = ReadModelString(c.Model);
        gene.Rate = c.Rate;
        // The branch-site model appears twice with the same values. As a foreground gene it uses
        // the foreground omegas, and the mean must again be 1, so its scale has to come from those
        // omegas and not from the background's.
        gene.Foreground = c.Foreground;
        const TCharModel chars = GeneCharModel(gene);
        const TSubstitutionModel model = ConfiguredCodonModel(gene, 10);
        const size_t n = chars.Freqs.size();
        ASSERT_EQ(model.States, static_cast<int32_t>(n));
        const size_t k = chars.Classes.size();
        ASSERT_EQ(model.ClassRates.size(), k);
        // Per class: the leave rates times one factor for every class and
        // codon; the mean over classes (by weight) and codons (by frequency)
        // is the gene's rate.
        double mean = 0;
        // Set once, by the first codon that can leave, and kept across the classes. Resetting it
        // inside the loop would prove only that each class has a scale of its own.
        double factor = 0;
        double classMeanSum = 0;
        std::vector<double> classMeans;
        for (size_t cls = 0; cls < k; ++cls) {
            const TOmegaClass& each = chars.Classes[cls];
            const double omega = c.Foreground ? each.ForegroundOmega : each.Omega;
            double classMean = 0;
            for (size_t i = 0; i < n; ++i) {
                // With one class the leave rates stand in a plain table; with more, SiteLeave
                // works them out for a class. Both count from 1, and the class number is passed as
                // a double, so state 0 in class 0 is LeaveRate[1] or SiteLeave(1, 1.0).
                const double leave = k == 1 ? model.LeaveRate[i + 1]
                                            : model.SiteLeave(static_cast<int32_t>(i + 1),
                                                              static_cast<double>(cls + 1));
                const double own = IndependentLeave(chars, i, omega);
                // A codon that cannot leave in a class has no ratio to compare, as the division
                // would be by 0.
                if (own > 0) {
                    if (factor == 0)
                        factor = leave / own;
                    EXPECT_NEAR(leave / own, factor, 1e-12 * factor) << "class " << cls;
                }
                classMean += chars.Freqs[i] * leave;
            }
            mean += each.Weight * classMean;
            classMeans.push_back(classMean);
            // This sum collects the class weights, which must come to 1 for the weighted mean
            // above to be a mean.
            classMeanSum += each.Weight;
        }
        EXPECT_NEAR(classMeanSum, 1.0, 1e-12);
        EXPECT_NEAR(mean, c.Rate, 1e-12);
        for (size_t cls = 0; cls < k; ++cls)
            EXPECT_NEAR(model.ClassRates[cls], classMeans[cls] / c.Rate, 1e-12);
    }
}

// Three kinds of rate part are each paired with a different site model. The refusal is a
// TArithmeticError, unlike the TFormatError that ReadCharModel gives for a faulty model string.
TEST(CodonClasses, SiteModelsRefuseRateParts) {
    for (const char* text :
         {"GY{1,2}+M8{0.9,0.5,1.5,3}+G4{0.5}", "GY{1,2}+M3{0.5,0.5,0.1,2}+I{0.2}",
          "GY{1,2}+BSA{0.6,0.3,0.1,5}+R2{0.5,0.5,0.5,1.5}"}) {
        SCOPED_TRACE(text);
        try {
            ConfiguredCodonModel(ReadModelString(text), 10);
            ADD_FAILURE() << "accepted";
        } catch (const TArithmeticError& error) {
            EXPECT_NE(std::string(error.what()).find("sets each site's class"), std::string::npos)
                << error.what();
        }
    }
    // With one omega they are the gene's rate scheme.
    EXPECT_NO_THROW(ConfiguredCodonModel(ReadModelString("GY{0.5,2}+G4{0.5}+I{0.1}"), 10));
}

TEST(IncompleteBeta, MatchesR) {
    const struct {
        // The shapes come first here, while R's pbeta takes x first. The second row can be checked
        // by hand: for shapes 2 and 3 the value is the chance of at least 2 successes in 4 tries
        // at 0.7, so 1 - 0.0081 - 0.0756 = 0.9163.
        double A, B, X, Expected; // pbeta(X, A, B) in R 4
    } cases[] = {
        {0.5, 2, 0.3, 0.73942545263197468},            // pbeta(0.3, 0.5, 2)
        {2, 3, 0.7, 0.9163},                           // pbeta(0.7, 2, 3)
        {0.005, 1.2, 0.001, 0.96743833452937555},      // pbeta(0.001, 0.005, 1.2)
        {0.005, 0.7, 1e-10, 0.8884041517978748},       // pbeta(1e-10, 0.005, 0.7)
        {3, 0.5, 0.999, 0.94074681048405373},          // pbeta(0.999, 3, 0.5)
        {50, 40, 0.5, 0.14454804034803015},            // pbeta(0.5, 50, 40)
        {0.2, 0.3, 0.02, 0.29578835688314448},         // pbeta(0.02, 0.2, 0.3)
        {0.5, 0.005, 0.9999999, 0.083763834214345689}, // pbeta(0.9999999, 0.5, 0.005)
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.A) + " " + std::to_string(c.B) + " " + std::to_string(c.X));
        EXPECT_NEAR(IncompleteBeta(c.A, c.B, c.X), c.Expected, 1e-12);
    }
    // The ends of the range must be exact, not merely close.
    EXPECT_EQ(IncompleteBeta(0.5, 2, 0.0), 0.0);
    EXPECT_EQ(IncompleteBeta(0.5, 2, 1.0), 1.0);
}

TEST(IncompleteBeta, TheInverseMatchesRsQuantiles) {
    const struct {
        // The row with shapes 0.005 and 1 has a closed form: the quantile is P to the power 1 / A,
        // so 0.95 to the power 200, about 3.505e-05.
        double A, B, P, Expected; // qbeta(P, A, B) in R 4
    } cases[] = {
        {0.5, 2, 0.05, 0.001111935224985637},      // qbeta(0.05, 0.5, 2)
        {0.005, 1, 0.95, 3.5052666248828611e-05},  // qbeta(0.95, 0.005, 1)
        {0.005, 1.2, 0.5, 4.6693451764819399e-61}, // qbeta(0.5, 0.005, 1.2)
        {3, 0.5, 0.999, 0.99999971555544764},      // qbeta(0.999, 3, 0.5)
        {2, 3, 0.001, 0.013022947370814275},       // qbeta(0.001, 2, 3)
        {100, 5, 0.3, 0.94387678694106958},        // qbeta(0.3, 100, 5)
        {0.005, 2, 0.1, 3.6879722851232193e-201},  // qbeta(0.1, 0.005, 2)
        {0.005, 2, 0.3, 9.7957702951521849e-106},  // qbeta(0.3, 0.005, 2)
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.A) + " " + std::to_string(c.B) + " " + std::to_string(c.P));
        // Relative precision, down to the smallest quantiles.
        EXPECT_NEAR(IncompleteBetaInverse(c.A, c.B, c.P), c.Expected, 1e-9 * c.Expected);
    }
}

TEST(IncompleteBeta, BetaCategoriesAreTheMediansCodemlTakes) {
    const struct {
        double P, Q;
        int32_t K;
        std::vector<double> Expected;
    } cases[] = {
        // codeml 4.9's M7 omegas for p = 0.47426, q = 1.70441 (0.00096 0.00974
        // 0.02886 0.05954 0.10336 0.16260 0.24089 0.34463 0.48738 0.71279);
        // to more digits qbeta((2 * (0:9) + 1) / 20, 0.47426, 1.70441).
        {0.47426,
         1.70441,
         10,
         {0.00095627955396268257, 0.00973742354608825647, 0.02885499525260103865,
          0.05954189986185251526, 0.10336248770168099398, 0.16259975507751445178,
          0.24088318579101308803, 0.34462381742793801731, 0.48737493541821974574,
          0.71278433909523841727}},
        // qbeta((2 * (0:9) + 1) / 20, 0.5, 1.5)
        {0.5,
         1.5,
         10,
         {0.0015429193026729436, 0.0139440035457553419, 0.0390631322189965435,
          0.0775811748933878109, 0.1306549705080735924, 0.2001452183077904179,
          0.2890935113121760880, 0.4028499216144836303, 0.5524396163789795366,
          0.7714801861936710914}},
        // qbeta((2 * (0:4) + 1) / 10, 0.005, 2): a shape near 0 puts most
        // slices at omegas far below any double's rounding of 1.
        {0.005,
         2,
         5,
         {3.6879722851232193e-201, 9.7957702951521849e-106, 2.2950307874650040e-61,
          3.8582969669806616e-32, 2.6018936228807546e-10}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.P) + " " + std::to_string(c.Q));
        // The beta distribution is cut into K slices of equal probability, and each gives the
        // quantile at its middle: 0.05, 0.15 and so on to 0.95 for K = 10. The medians are not
        // rescaled to the distribution's mean; for shapes 0.5 and 1.5 they average about 0.248,
        // while the mean is 0.25.
        const std::vector<double> medians = DiscreteBetaMedians(c.P, c.Q, c.K);
        ASSERT_EQ(medians.size(), c.Expected.size());
        for (size_t i = 0; i < medians.size(); ++i)
            EXPECT_NEAR(medians[i], c.Expected[i], 1e-9 * c.Expected[i]) << i;
    }
}

// What a class should hold. The two omegas are equal except in the branch-site model, where
// classes 2a and 2b take another value on the foreground. The label is text because of those two
// names.
struct TClassCase {
    double Weight, Omega, ForegroundOmega;
    const char* Label;
};

TEST(SiteModelClasses, WeightsAndOmegasOfEachModel) {
    const double rest = 1 - 0.6 - 0.3;
    // The expected omegas come from DiscreteBetaMedians, which the test above holds to R's values.
    // What is checked here is how the models turn medians into classes with weights and labels.
    const std::vector<double> m7 = DiscreteBetaMedians(0.47426, 1.70441, 10);
    const std::vector<double> m8 = DiscreteBetaMedians(0.5, 1.5, 10);
    const std::vector<double> m7k2 = DiscreteBetaMedians(0.5, 1.5, 2);
    std::vector<TClassCase> m7Classes, m8Classes;
    for (size_t i = 0; i < 10; ++i) {
        static const char* const labels[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
        m7Classes.push_back({0.1, m7[i], m7[i], labels[i]});
        // M8 spreads p0 over its beta classes, so 0.9 over ten gives 0.09 each. The remaining 0.1
        // goes to an eleventh class, which takes the extra omega of 3. M7 has no such class and
        // gives its ten classes 0.1 each.
        m8Classes.push_back({0.09, m8[i], m8[i], labels[i]});
    }
    m8Classes.push_back({0.1, 3, 3, "10"});
    const struct {
        const char* Name;
        std::vector<double> Values;
        std::vector<TClassCase> Expected;
    } cases[] = {
        {"M1A", {0.7, 0.1}, {{0.7, 0.1, 0.1, "0"}, {0.3, 1, 1, "1"}}},
        {"M2A", {0.6, 0.3, 0.1, 3}, {{0.6, 0.1, 0.1, "0"}, {0.3, 1, 1, "1"}, {0.1, 3, 3, "2"}}},
        {"M3",
         {0.2, 0.3, 0.5, 0.05, 0.5, 2},
         {{0.2, 0.05, 0.05, "0"}, {0.3, 0.5, 0.5, "1"}, {0.5, 2, 2, "2"}}},
        {"M3", {1, 0.4}, {{1, 0.4, 0.4, "0"}}},
        {"M7", {0.47426, 1.70441}, m7Classes},
        {"M7", {0.5, 1.5, 2}, {{0.5, m7k2[0], m7k2[0], "0"}, {0.5, m7k2[1], m7k2[1], "1"}}},
        {"M8", {0.9, 0.5, 1.5, 3}, m8Classes},
        // Branch-site model A: classes 2a and 2b share 1 - p0 - p1 in the
        // ratio p0 : p1 and take omega2 on the foreground.
        {"BSA",
         {0.6, 0.3, 0.1, 5},
         {{0.6, 0.1, 0.1, "0"},
          {0.3, 1, 1, "1"},
          {rest * 0.6 / 0.9, 0.1, 5, "2a"},
          {rest * 0.3 / 0.9, 1, 5, "2b"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Name) + "{" + Join(c.Values) + "}");
        // The name is passed in upper case, M1A for what a user sees as M1a. IsSiteModel refuses
        // lower case too, so callers have to convert the name first.
        const std::vector<TOmegaClass> classes = SiteModelClasses(c.Name, c.Values);
        ASSERT_EQ(classes.size(), c.Expected.size());
        double total = 0;
        for (size_t i = 0; i < classes.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_NEAR(classes[i].Weight, c.Expected[i].Weight, 1e-12);
            EXPECT_NEAR(classes[i].Omega, c.Expected[i].Omega, 1e-12);
            EXPECT_NEAR(classes[i].ForegroundOmega, c.Expected[i].ForegroundOmega, 1e-12);
            EXPECT_EQ(classes[i].Label, c.Expected[i].Label);
            total += classes[i].Weight;
        }
        EXPECT_NEAR(total, 1.0, 1e-12);
        EXPECT_TRUE(IsSiteModel(c.Name));
    }
    EXPECT_FALSE(IsSiteModel("M0"));
    EXPECT_FALSE(IsSiteModel("m8")); // names come upper case
}

TEST(SiteModelClasses, RefusalsSayWhatIsWrong) {
    const struct {
        const char* Name;
        // Most rows break one rule only, so that the intended check has to answer. The proportions
        // 1.5 and -0.5 sum to 1 and are caught by their range alone. For BSA, p0 = p1 = 0 would
        // leave no ratio in which to split classes 2a and 2b.
        std::vector<double> Values;
        const char* Says;
    } cases[] = {
        {"M1A", {0.7}, "+M1a takes p0 and omega0"},
        {"M1A", {1.2, 0.1}, "p0 is a proportion from 0 to 1, not 1.20000"},
        {"M1A", {0.7, 1}, "M1a's omega0 lies from 0 up to (not including) 1"},
        {"M2A", {0.6, 0.3, 0.1}, "+M2a takes p0, p1, omega0 and omega2"},
        {"M2A", {0.6, 0.5, 0.1, 3}, "p0 and p1 sum to more than 1"},
        {"M2A", {0.6, -0.1, 0.1, 3}, "p1 is a proportion from 0 to 1"},
        {"M2A", {0.6, 0.3, 0.1, 0.9}, "M2a's omega2 is 1 or more, not 0.90000"},
        {"M2A", {0.6, 0.3, 1.5, 3}, "M2a's omega0 lies from 0 up to"},
        {"M3", {0.5, 0.5, 0.1}, "+M3 takes k proportions and then k omegas"},
        {"M3", {0.5, 0.4, 0.1, 2}, "M3's proportions sum to 0.90000, not 1"},
        {"M3", {0.5, 0.5, -1, 2}, "omega must be 0 or more"},
        {"M3", {1.5, -0.5, 0.1, 2}, "a proportion is a proportion from 0 to 1"},
        {"M7", {0.5}, "+M7 takes the beta shapes p and q"},
        {"M7", {0, 1.5}, "the beta shapes p and q must be above 0"},
        {"M7", {0.5, 1.5, 1}, "the number of beta categories is a whole number from 2 to 60"},
        {"M7", {0.5, 1.5, 4.5}, "the number of beta categories"},
        {"M8", {0.9, 0.5, 1.5}, "+M8 takes p0, the beta shapes p and q, and omegas"},
        {"M8", {0.9, 0.5, 1.5, 0.5}, "M8's omegas is 1 or more, not 0.50000"},
        {"M8", {1.1, 0.5, 1.5, 3}, "p0 is a proportion from 0 to 1"},
        {"M8", {0.9, 0.5, -1, 3}, "the beta shapes p and q must be above 0"},
        {"BSA", {0.6, 0.3, 0.1}, "+BSA takes p0, p1, omega0 and omega2"},
        {"BSA", {0, 0, 0.1, 5}, "p0 and p1 must sum to more than 0 and at most 1"},
        {"BSA", {0.7, 0.4, 0.1, 5}, "p0 and p1 must sum to more than 0 and at most 1"},
        {"BSA", {0.6, 0.3, 1, 5}, "model A's omega0 lies from 0 up to (not including) 1"},
        {"BSA", {0.6, 0.3, 0.1, 0.5}, "model A's omega2 is 1 or more"},
        {"M9", {0.5}, "'M9' is not a site model"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Name) + "{" + Join(c.Values) + "}");
        try {
            SiteModelClasses(c.Name, c.Values);
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& error) {
            // Comparing a part of the message makes sure that the right check refused the values.
            // ReadCharModel must pass such a message on as a TFormatError, which the refusals of
            // model strings below test for M8's omegas.
            EXPECT_NE(std::string(error.what()).find(c.Says), std::string::npos) << error.what();
        }
    }
}

// The 61 (or 60) codon frequencies of +F as text.
std::string EachFrequencies(int32_t n, const char* separator = ",") {
    // Both the comma and the slash separate values in a model string, and the tests use both. The
    // number of values has to match the genetic code, 61 for the standard one.
    return "+F{" + Join(RisingFrequencies(n), separator) + "}";
}

TEST(CodonModelStrings, ReadOmegaFirstWithFrequenciesAndSiteModels) {
    const std::string f3x4 = "+F3X4{" + Join(F3x4) + "}";
    const struct {
        std::string Text;
        int32_t Code;
        const char* Name;
        // The spelling to show, M1a, even when the string has m1a. SiteModelClasses uses M1A for
        // the same model.
        const char* SiteModel;
        // A model with a single omega counts as one class. M8 has ten beta classes and one more,
        // so 11; M7 with a third value of 4 has four.
        size_t Classes;
        double Omega; // of the first class
        // For GY this is kappa itself. For MG it is divided by codon frequencies: with equal
        // nucleotides 0.25 / (1 / 61) = 61 / 4, even though MG has no kappa.
        double Kappa; // the exchange of a synonymous transition, AAA <-> AAG
        // The frequency of AAA, the first state. A 0 skips the check; the last row has the F3x4
        // values under code 2, where other stops are left out and the sum of 0.97 does not hold.
        double FirstFrequency;
    } cases[] = {
        {"GY{0.5,2}", 1, "GY", "", 1, 0.5, 2, 1.0 / 61},
        {"gy{0.5,2}+fq", 1, "GY", "", 1, 0.5, 2, 1.0 / 61},
        {"GY{3,1.5}" + f3x4, 1, "GY", "", 1, 3, 1.5, 0.2 * 0.25 * 0.1 / 0.97},
        {"GY0K{0.2}+F1X4{1,1,1,1}", 2, "GY0K", "", 1, 0.2, 1, 1.0 / 60},
        {"GY{0.7,4}" + EachFrequencies(61), 1, "GY", "", 1, 0.7, 4, 1.0 / (61 * 31)},
        {"GY{0.7,4}" + EachFrequencies(60, "/"), 2, "GY", "", 1, 0.7, 4, 1.0 / (60 * 30.5)},
        {"MG{0.3}+F1X4{0.25,0.25,0.25,0.25}", 1, "MG", "", 1, 0.3, 61.0 / 4, 1.0 / 61},
        {"MGK{1,2}" + f3x4 + "+M8{0.9,0.5,1.5,3}", 1, "MGK", "M8", 11,
         DiscreteBetaMedians(0.5, 1.5, 10)[0], 2 * 0.4 / (0.2 * 0.25 * 0.4 / 0.97),
         0.2 * 0.25 * 0.1 / 0.97},
        {"GY{1,2}+M7{0.5/1.5/4}", 1, "GY", "M7", 4, DiscreteBetaMedians(0.5, 1.5, 4)[0], 2,
         1.0 / 61},
        {"GY{1,2}+m1a{0.7,0.1}", 5, "GY", "M1a", 2, 0.1, 2, 1.0 / 62},
        {"GY{1,2}+BSA{0.6,0.3,0.1,5}" + f3x4, 2, "GY", "BSA", 4, 0.1, 2, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text + " code " + std::to_string(c.Code));
        const TCharModel model = ReadCharModel(c.Text, c.Code);
        EXPECT_EQ(model.Name, c.Name);
        EXPECT_EQ(model.SiteModel, c.SiteModel);
        EXPECT_EQ(model.DataType, CodonDataType(c.Code));
        // Compared by address: the model points to the one shared alphabet of its code and holds
        // no copy.
        EXPECT_EQ(model.Alphabet, &CodonAlphabet(c.Code));
        ASSERT_EQ(model.Classes.size(), c.Classes);
        EXPECT_NEAR(model.Classes[0].Omega, c.Omega, 1e-12);
        const size_t n = static_cast<size_t>(model.Alphabet->StateCount);
        const size_t aaa = StateOf(*model.Alphabet, "AAA");
        const size_t aag = StateOf(*model.Alphabet, "AAG");
        // AAA and AAG both code for lysine under the codes used here, so omega stays out of their
        // exchange and kappa can be read from it.
        EXPECT_FALSE(model.NonSynonymous[aaa * n + aag]);
        EXPECT_NEAR(model.Exchange[aaa * n + aag], c.Kappa, 1e-9 * c.Kappa);
        if (c.FirstFrequency > 0) {
            EXPECT_NEAR(model.Freqs[0], c.FirstFrequency, 1e-12);
        }
    }
    // The whole model string: the substitution part goes to the gene's
    // CharModel, the rate parts to its rate scheme.
    const TInitGene gene = ReadModelString("GY{0.5,2}" + f3x4 + "+G4{0.5}");
    // Code 1 has no number in its data type; code 2 is written CODON2.
    EXPECT_EQ(gene.DataType, "CODON");
    EXPECT_EQ(gene.CharModel, "GY{0.5,2}" + f3x4);
    EXPECT_TRUE(gene.Gamma);
    EXPECT_EQ(gene.GammaCats, 4);
    // A site model stays in the substitution part, since it sets the omegas. Only rate parts such
    // as +G4 are split off.
    EXPECT_EQ(ReadModelString("MG{1}+M3{0.5,0.5,0.1,2}").CharModel, "MG{1}+M3{0.5,0.5,0.1,2}");
}

TEST(CodonModelStrings, RefusalsSayWhatToWrite) {
    const struct {
        std::string Text;
        int32_t Code;
        const char* Says;
    } cases[] = {
        {"GY{0.5}", 1, "GY needs omega and kappa for a simulation, in IQ-TREE's order"},
        {"GY0K{0.5,2}", 1, "GY0K needs omega"},
        {"MG", 1, "write MG{omega}"},
        {"MGK{0.5}", 1, "MGK needs omega and kappa"},
        {"GY{-1,2}", 1, "omega must be 0 or more"},
        {"GY{1,0}", 1, "kappa must be greater than 0"},
        {"GY{2,2}+M8{0.9,0.5,1.5,3}", 1, "write the codon model's own omega as 1, GY{1,2}"},
        {"MG{0.5}+M1a{0.7,0.1}", 1, "own omega as 1, MG{1}"},
        {"GY{1,2}+M8", 1, "+M8 needs its parameters in braces"},
        {"GY{1,2}+M8{0.9,0.5,1.5,3}+M7{0.5,1.5}", 1, "is a second site model"},
        {"GY{1,2}+M8{0.9,0.5,1.5,0.5}", 1, "M8's omegas is 1 or more"},
        {"MG{1}" + EachFrequencies(61), 1, "MG takes its codon frequencies from nucleotide"},
        {"MGK{1,2}" + EachFrequencies(61), 1, "give +F1X4{...} or +F3X4{...}"},
        {"GY{1,2}" + EachFrequencies(60), 1, "one frequency per sense codon (61 under"},
        {"GY{1,2}" + EachFrequencies(61), 2, "one frequency per sense codon (60 under"},
        {"GY{1,2}+F1X4{1,2,3}", 1, "+F1X4 takes 4 nucleotide frequencies"},
        {"GY{1,2}+F3X4{0.25,0.25,0.25,0.25}", 1, "+F3X4 takes 12 nucleotide frequencies"},
        {"GY{1,2}+F1X4{0.5,-0.1,0.3,0.3}", 1, "the nucleotide frequencies must be 0 or more"},
        {"GY{1,2}+F1X4{0,0,0,0}", 1, "sum to 0"},
        // Position 1 T, 2 A, 3 A or G: TAA and TAG, both stops.
        {"GY{1,2}+F3X4{0,0,0,1,1,0,0,0,1,0,1,0}", 1, "every sense codon a frequency of 0"},
        {"GY{1,2}+F", 1, "+F alone takes the frequencies from data"},
        {"GY{1,2}+F3X4", 1, "give them in braces"},
        {"GY{1,2}+F1X4{1,1,1,1}+F3X4{" + Join(F3x4) + "}", 1, "repeats the codon frequencies"},
        {"GY{1,2}+FQ{1}", 1, "+FQ means equal frequencies and takes no values"},
        {"GY{1,2}+F2X4{1,1,1,1}", 1, "not a codon frequency part"},
        {"GY{1,2}+G4{0.5}", 1, "is not part of a codon model; rate parts go to the gene's"},
        {"GY{1,2}+ASC", 1, "give it as the gene's ASC=YES"},
        {"GY{1,2}", 7, "the genetic code 7 is not one Vantor knows"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text + " code " + std::to_string(c.Code));
        try {
            // ReadCharModel takes the substitution part alone. That is why +G4 and +ASC are
            // refused in this table, although a whole model string may carry a rate part.
            ReadCharModel(c.Text, c.Code);
            ADD_FAILURE() << "accepted";
        } catch (const TFormatError& error) {
            EXPECT_NE(std::string(error.what()).find(c.Says), std::string::npos) << error.what();
        }
    }
    // DATATYPE= must be the model's: a codon model is not PROTEIN data, and
    // CODONn takes the model under table n.
    // A whole model string is read under the run's code, and CHARMODEL= alone
    // under any (DATATYPE= gives the code).
    EXPECT_THROW(ReadModelString("GY{1,2}" + EachFrequencies(60)), TFormatError);
    TInitGene gene = ReadModelString("GY{1,2}" + EachFrequencies(60) + "+G4{0.5}", 2);
    // The data type carries the genetic code from here on. GeneCharModel has no code argument and
    // finds it there, which is how the 60 frequencies fit again below.
    EXPECT_EQ(gene.DataType, "CODON2");
    EXPECT_EQ(gene.CharModel, "GY{1,2}" + EachFrequencies(60));
    // No code is passed here, so the text is valid if some known code accepts it. 60 and 62
    // frequencies fit one, 59 fit none. GY{2} fails under any code because its kappa is missing.
    EXPECT_TRUE(ValidCharModel(gene.CharModel));
    EXPECT_TRUE(ValidCharModel("GY{1,2}" + EachFrequencies(62))); // yeast mitochondrial
    EXPECT_FALSE(ValidCharModel("GY{1,2}" + EachFrequencies(59)));
    EXPECT_FALSE(ValidCharModel("GY{2}"));
    gene.DataType = "PROTEIN";
    EXPECT_THROW(GeneCharModel(gene), TFormatError);
    gene.DataType = "CODON2";
    EXPECT_EQ(GeneCharModel(gene).Alphabet->StateCount, 60);
    // Letter case does not matter, and a missing number means the standard code. The answer is 0
    // both for an unknown number and for text that is no number, so 0 has to be checked before a
    // table is looked up.
    EXPECT_EQ(GeneticCodeOfDataType("codon"), 1);
    EXPECT_EQ(GeneticCodeOfDataType("CODON33"), 33);
    EXPECT_EQ(GeneticCodeOfDataType("CODON7"), 0);
    EXPECT_EQ(GeneticCodeOfDataType("CODONX"), 0);
    EXPECT_FALSE(ValidDataType("CODON27"));
}

// The walk along one branch of length t from a parent drawn from the codon
// frequencies: how many codons differ, and how many of those code for another
// amino acid.
struct TBranchCounts {
    int32_t Sites = 0;
    // Counts codons that differ at the end of the branch, not substitutions. Two changes at one
    // codon count once, or not at all if the second undoes the first.
    int32_t Differ = 0;
    int32_t NonSynonymous = 0;
    // The index is the class number less one. A model without site classes has a single entry that
    // covers all sites.
    std::vector<int32_t> ClassSites, ClassDiffer; // by site class
};

TBranchCounts WalkOneBranch(const std::string& text, int32_t code, bool foreground, double t,
                            int32_t sites, uint64_t seed) {
    TInitGene gene = ReadModelString(text);
    // The string is read under the standard code and then moved to the code asked for. That works
    // for frequencies given by nucleotide, but not for +F with one value per codon, whose number
    // depends on the code.
    gene.DataType = CodonDataType(code);
    gene.Foreground = foreground;
    gene.NSites = sites;
    TSubstitutionModel model;
    TRandomStream stream = TRandomStream::Xoshiro(seed);
    // The order matters: RandomStates needs the configured model, and both draw from the same
    // stream as the walk. Swapping or adding draws would change the result for a given seed.
    ConfigureModel(gene, model, nullptr, 0, stream);
    // A parent drawn from the model's own frequencies is at equilibrium from the start.
    // ExpectedRates weights codons by those frequencies, so a parent of one repeated codon would
    // not match it.
    const std::string parent = RandomStates(sites, stream, model);
    std::string child;
    std::vector<int32_t> points, lengths;
    int32_t subs = 0;
    EvolveBranch(model, subs, stream, 0.0, parent, points, lengths, child, TSiteSearch::Indexed, t);
    const TGeneticCode& table = *GeneticCodeOf(code);
    TBranchCounts counts;
    counts.Sites = sites;
    const size_t classes = std::max<size_t>(1, static_cast<size_t>(model.ClassCount));
    counts.ClassSites.assign(classes, 0);
    counts.ClassDiffer.assign(classes, 0);
    for (size_t k = 0; k < parent.size(); ++k) {
        // With site classes, SiteRates holds each site's class number, counted from 1 and stored
        // as a double, in place of a rate. Without them ClassCount is 0 and the sites go to entry
        // 0.
        const size_t cls = model.ClassCount > 0 ? static_cast<size_t>(model.SiteRates[k]) - 1 : 0;
        ++counts.ClassSites[cls];
        if (parent[k] == child[k])
            continue;
        ++counts.Differ;
        ++counts.ClassDiffer[cls];
        counts.NonSynonymous += AminoAcidOf(table, parent[k]) != AminoAcidOf(table, child[k]);
    }
    return counts;
}

// The model's rate of nonsynonymous substitutions and of all, per codon at
// equilibrium, from its rate matrix and classes (foreground omegas if asked).
std::pair<double, double> ExpectedRates(const std::string& text, int32_t code, bool foreground,
                                        size_t onlyClass = SIZE_MAX) {
    TInitGene gene = ReadModelString(text);
    gene.DataType = CodonDataType(code);
    // This holds the background and the foreground omega of each class, so the gene's Foreground
    // flag is not needed; the choice is made below.
    const TCharModel chars = GeneCharModel(gene);
    const size_t n = chars.Freqs.size();
    double nonSynonymous = 0, all = 0;
    for (size_t c = 0; c < chars.Classes.size(); ++c) {
        if (onlyClass != SIZE_MAX && c != onlyClass)
            continue;
        const TOmegaClass& each = chars.Classes[c];
        const double omega = foreground ? each.ForegroundOmega : each.Omega;
        // For a single class the weight is left out, which gives the rate at a site known to be in
        // that class. Over all classes the weights make it the rate at an average site.
        const double weight = onlyClass == SIZE_MAX ? each.Weight : 1.0;
        for (size_t i = 0; i < n; ++i)
            for (size_t j = 0; j < n; ++j) {
                const bool ns = chars.NonSynonymous[i * n + j] != 0;
                const double r = weight * chars.Freqs[i] * chars.Exchange[i * n + j] *
                                 (ns ? omega : 1.0) * chars.Freqs[j];
                all += r;
                nonSynonymous += ns ? r : 0.0;
            }
    }
    // Neither number has the engine's scale, so callers may use only ratios: nonsynonymous to all,
    // or one class to all classes.
    return {nonSynonymous, all};
}

TEST(CodonWalk, ShortBranchesChangeAminoAcidsAsTheRateMatrixSays) {
    const std::string f3x4 = "+F3X4{" + Join(F3x4) + "}";
    const struct {
        std::string Model;
        int32_t Code;
        bool Foreground;
    } cases[] = {
        {"GY{0.2,3}" + f3x4, 1, false},
        {"MG{2}+F1X4{0.1,0.2,0.3,0.4}", 1, false},
        {"MGK{0.5,2}" + f3x4, 2, false},
        {"GY{1,2}" + f3x4 + "+M8{0.8,0.5,1.5,4}", 1, false},
        {"GY{1,2}+BSA{0.5,0.3,0.05,8}", 2, false},
        {"GY{1,2}+BSA{0.5,0.3,0.05,8}", 2, true},
    };
    // About 3000 changed codons a case; two substitutions at one codon are
    // rare enough (t / 2 of the changes) to leave the shares as they are.
    const double t = 0.01;
    const int32_t sites = 300000;
    uint64_t seed = 40;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Model + (c.Foreground ? " foreground" : ""));
        const TBranchCounts counts = WalkOneBranch(c.Model, c.Code, c.Foreground, t, sites, ++seed);
        const auto [nonSynonymous, all] = ExpectedRates(c.Model, c.Code, c.Foreground);
        // One substitution per codon per unit of length, whatever the omegas.
        const double expectedDiffer = t * sites;
        // The count behaves about like a Poisson number, with variance equal to its mean. For 3000
        // expected changes the standard deviation is about 55, so four of them allow about 219
        // either way.
        EXPECT_NEAR(counts.Differ, expectedDiffer, 4 * std::sqrt(expectedDiffer));
        const double share = nonSynonymous / all;
        const double se = std::sqrt(share * (1 - share) / counts.Differ);
        EXPECT_NEAR(static_cast<double>(counts.NonSynonymous) / counts.Differ, share, 4 * se);
        // Each class's sites in its proportion, changing at its own rate.
        TInitGene gene = ReadModelString(c.Model);
        gene.DataType = CodonDataType(c.Code);
        const TCharModel chars = GeneCharModel(gene);
        ASSERT_EQ(counts.ClassSites.size(), chars.Classes.size());
        for (size_t k = 0; k < chars.Classes.size(); ++k) {
            SCOPED_TRACE("class " + chars.Classes[k].Label);
            const double w = chars.Classes[k].Weight;
            // Under M8 with p0 = 0.8 a beta class has weight 0.08, so 24000 sites with a standard
            // deviation of about 149. With a single class the weight is 1 and the spread is 0, and
            // the added 1 is then the whole tolerance.
            EXPECT_NEAR(counts.ClassSites[k], w * sites, 4 * std::sqrt(w * (1 - w) * sites) + 1);
            const double classRate = ExpectedRates(c.Model, c.Code, c.Foreground, k).second / all;
            // The expected changes use the sites that the class really got, so that chance in
            // drawing the classes is not counted again. The mean rate over classes is 1, which
            // makes this ratio the class's own rate.
            const double expected = t * classRate * counts.ClassSites[k];
            EXPECT_NEAR(counts.ClassDiffer[k], expected, 4 * std::sqrt(expected) + 1);
        }
    }
}

// An omega of 0 shuts off the nonsynonymous changes, so even a long branch has to stay within the
// codons of one amino acid. Two genetic codes are used because they differ in which changes are
// synonymous and which codons are stops.
TEST(CodonWalk, OmegaZeroKeepsEveryAminoAcidAndNeverMakesAStop) {
    // Long branches: synonymous changes pile up, the protein never changes.
    for (const int32_t code : {1, 2}) {
        SCOPED_TRACE(code);
        TInitGene gene = ReadModelString("GY{0,2}+F1X4{0.1,0.2,0.3,0.4}");
        gene.DataType = CodonDataType(code);
        gene.NSites = 5000;
        TSubstitutionModel model;
        TRandomStream stream = TRandomStream::Xoshiro(9);
        ConfigureModel(gene, model, nullptr, 0, stream);
        const std::string parent = RandomStates(gene.NSites, stream, model);
        std::string child;
        std::vector<int32_t> points, lengths;
        int32_t subs = 0;
        EvolveBranch(model, subs, stream, 0.0, parent, points, lengths, child, TSiteSearch::Indexed,
                     3.0);
        const TGeneticCode& table = *GeneticCodeOf(code);
        int32_t differ = 0;
        for (size_t k = 0; k < parent.size(); ++k) {
            // Slots count from 1 and 0 stands for a byte that is no state. Stops are not in the
            // alphabet, so a child codon with slot 0 would be one the model cannot hold.
            ASSERT_NE(model.Alphabet->Slot(child[k]), 0);
            ASSERT_EQ(AminoAcidOf(table, parent[k]), AminoAcidOf(table, child[k])) << k;
            differ += parent[k] != child[k];
        }
        // Without this the test would also pass if nothing changed at all. More than 1250 of the
        // 5000 codons must differ; the bound is low because a codon such as ATG in the standard
        // code has no synonymous neighbour and stays as it is.
        EXPECT_GT(differ, gene.NSites / 4);
    }
}

} // namespace
