#include "engine/ModelString.h"
#include "base/Errors.h"

#include <gtest/gtest.h>

#include <string>

using namespace vantor;

namespace {

// The parameters a model string sets, as one line: model kind, kappa, GTR rates,
// frequencies, gamma (cats, alpha), +I and FreeRate.
std::string Describe(const TInitGene& g) {
    char text[512];
    std::snprintf(text, sizeof text,
                  "m%d k%g gtr%g,%g,%g,%g,%g,%g f%g,%g,%g,%g s%g,%g,%g,%g g%d/%d/%g i%g r%s",
                  static_cast<int>(g.ModelKind), 2 * g.HalfKappa, g.RateAC, g.RateAG, g.RateAT,
                  g.RateCG, g.RateCT, g.RateGT, g.EqA, g.EqC, g.EqG, g.EqT, g.StartA, g.StartC,
                  g.StartG, g.StartT, g.Gamma ? 1 : 0, g.GammaCats, g.Alpha, g.PInv,
                  g.FreeRates.c_str());
    return text;
}

struct TModelCase {
    const char* Text;
    const char* Expected;
};

TEST(ModelString, AcceptedStringsGiveTheirParameters) {
    const char* eq = "f0.25,0.25,0.25,0.25 s0.25,0.25,0.25,0.25";
    const TModelCase cases[] = {
        {"JC", "m0 k0 gtr0,0,0,0,0,0 EQ g0/0/0 i0 r"},
        {"jc69", "m0 k0 gtr0,0,0,0,0,0 EQ g0/0/0 i0 r"},
        {"K2P{2.5}", "m1 k2.5 gtr0,0,0,0,0,0 EQ g0/0/0 i0 r"},
        {"K80{4}", "m1 k4 gtr0,0,0,0,0,0 EQ g0/0/0 i0 r"},
        {"F81+F{0.1,0.2,0.3,0.4}",
         "m2 k0 gtr0,0,0,0,0,0 f0.1,0.2,0.3,0.4 s0.1,0.2,0.3,0.4 g0/0/0 i0 r"},
        // JC and K2P with frequencies are F81 and HKY, as in IQ-TREE.
        {"JC+F{0.1,0.2,0.3,0.4}",
         "m2 k0 gtr0,0,0,0,0,0 f0.1,0.2,0.3,0.4 s0.1,0.2,0.3,0.4 g0/0/0 i0 r"},
        {"K2P{3}+F{1,1,1,1}", "m3 k3 gtr0,0,0,0,0,0 EQ g0/0/0 i0 r"},
        // Frequencies are rescaled to sum 1.
        {"HKY{2}+F{2,2,3,3}", "m3 k2 gtr0,0,0,0,0,0 f0.2,0.2,0.3,0.3 s0.2,0.2,0.3,0.3 g0/0/0 i0 r"},
        {"HKY85{2}+FQ", "m3 k2 gtr0,0,0,0,0,0 EQ g0/0/0 i0 r"},
        {"GTR{1,2,3,4,5,6}", "m4 k0 gtr1,2,3,4,5,6 EQ g0/0/0 i0 r"},
        // Five rates: GT is 1, as IQ-TREE prints the model.
        {"GTR{1.5,4,0.5,0.8,3}+F{0.3,0.2,0.2,0.3}+I{0.1}+G4{0.7}",
         "m4 k0 gtr1.5,4,0.5,0.8,3,1 f0.3,0.2,0.2,0.3 s0.3,0.2,0.2,0.3 g1/4/0.7 i0.1 r"},
        {"HKY{2}+G{0.5}", "m3 k2 gtr0,0,0,0,0,0 EQ g1/4/0.5 i0 r"},
        {"HKY{2}+G8{0.5}", "m3 k2 gtr0,0,0,0,0,0 EQ g1/8/0.5 i0 r"},
        {"hky{2}+gc{0.5}", "m3 k2 gtr0,0,0,0,0,0 EQ g1/0/0.5 i0 r"},
        {"JC+I{0.25}", "m0 k0 gtr0,0,0,0,0,0 EQ g0/0/0 i0.25 r"},
        {"JC+R2{0.6,0.5,0.4,1.75}", "m0 k0 gtr0,0,0,0,0,0 EQ g0/0/0 i0 r(0.6,0.5,0.4,1.75)"},
        {"JC+R{0.5, 0.5, 0.5, 1.5}", "m0 k0 gtr0,0,0,0,0,0 EQ g0/0/0 i0 r(0.5,0.5,0.5,1.5)"},
        // With +I, IQ-TREE's weights are of all sites and sum to 1 - p.
        {"JC+I{0.2}+R2{0.4,0.5,0.4,1.5}", "m0 k0 gtr0,0,0,0,0,0 EQ g0/0/0 i0.2 r(0.5,0.5,0.5,1.5)"},
        {"JC+R2{0.5,0.5,0.5,1.5}+I{0.2}", "m0 k0 gtr0,0,0,0,0,0 EQ g0/0/0 i0.2 r(0.5,0.5,0.5,1.5)"},
        {" HKY { 2 } + F{0.25,0.25,0.25,0.25} ", "m3 k2 gtr0,0,0,0,0,0 EQ g0/0/0 i0 r"},
        // '/' separates values as ',' does.
        {"HKY{2.0}+F{0.2/0.3/0.1/0.4}",
         "m3 k2 gtr0,0,0,0,0,0 f0.2,0.3,0.1,0.4 s0.2,0.3,0.1,0.4 g0/0/0 i0 r"},
        {"JC+I{0.2}+R2{0.4/0.5/0.4/1.5}", "m0 k0 gtr0,0,0,0,0,0 EQ g0/0/0 i0.2 r(0.5,0.5,0.5,1.5)"},
    };
    for (const TModelCase& c : cases) {
        std::string expected = c.Expected;
        if (const size_t at = expected.find("EQ"); at != std::string::npos)
            expected.replace(at, 2, eq);
        const TInitGene gene = ReadModelString(c.Text);
        EXPECT_EQ(Describe(gene), expected) << "model: " << c.Text;
        EXPECT_EQ(gene.Rate, 1.0) << "model: " << c.Text;
    }
}

// IQ-TREE's named models as GTRs with tied rates. Each row's rates are those
// IQ-TREE 2.0.7 reported (its "Rate parameter R:" lines) for the same string
// with the values fixed in braces; the frequencies follow +F{...} except where
// IQ-TREE keeps them equal.
TEST(ModelString, NamedModelsAndRateCodesTieTheRatesAsIqTreeDoes) {
    const char* eq = "f0.25,0.25,0.25,0.25 s0.25,0.25,0.25,0.25";
    const char* given = "f0.1,0.2,0.3,0.4 s0.1,0.2,0.3,0.4";
    const TModelCase cases[] = {
        {"TN{2,3}", "gtr1,2,1,1,3,1 EQ"},
        {"TN93{2,3}+F{1,2,3,4}", "gtr1,2,1,1,3,1 GIVEN"},
        {"TNe{2,3}", "gtr1,2,1,1,3,1 EQ"},
        {"K3P{2,3}", "gtr1,2,3,3,2,1 EQ"},
        {"K81{2,3}", "gtr1,2,3,3,2,1 EQ"},
        {"K3Pu{2,3}+F{1,2,3,4}", "gtr1,2,3,3,2,1 GIVEN"},
        {"K81u{2,3}", "gtr1,2,3,3,2,1 EQ"},
        {"TPM2{2,3}", "gtr2,3,2,1,3,1 EQ"},
        // IQ-TREE takes +F{...} with TPM2 and TPM3.
        {"TPM2{2,3}+F{1,2,3,4}", "gtr2,3,2,1,3,1 GIVEN"},
        {"TPM2u{2,3}+F{1,2,3,4}", "gtr2,3,2,1,3,1 GIVEN"},
        {"TPM3{2,3}", "gtr2,3,1,2,3,1 EQ"},
        {"TPM3u{2,3}+F{1,2,3,4}", "gtr2,3,1,2,3,1 GIVEN"},
        {"TIM{2,3,4}+F{1,2,3,4}", "gtr1,2,3,3,4,1 GIVEN"},
        {"TIMe{2,3,4}", "gtr1,2,3,3,4,1 EQ"},
        {"TIM2{2,3,4}+F{1,2,3,4}", "gtr2,3,2,1,4,1 GIVEN"},
        {"TIM2e{2,3,4}", "gtr2,3,2,1,4,1 EQ"},
        {"TIM3{2,3,4}+F{1,2,3,4}", "gtr2,3,1,2,4,1 GIVEN"},
        {"TIM3e{2,3,4}", "gtr2,3,1,2,4,1 EQ"},
        {"TVM{2,3,4,5}+F{1,2,3,4}", "gtr2,3,4,5,3,1 GIVEN"},
        {"TVMe{2,3,4,5}", "gtr2,3,4,5,3,1 EQ"},
        {"SYM{2,3,4,5,6}", "gtr2,3,4,5,6,1 EQ"},
        {"SYM{2,3,4,5,6,7}", "gtr2,3,4,5,6,7 EQ"},
        // Equal frequencies given to a model that keeps them equal.
        {"TNe{2,3}+F{0.25/0.25/0.25/0.25}", "gtr1,2,1,1,3,1 EQ"},
        {"SYM{2,3,4,5,6}+FQ", "gtr2,3,4,5,6,1 EQ"},
        // Rate codes: G-T's class is 1, the values go to the other classes in
        // the order the code first names them, whatever their digits.
        {"010020{2,3}", "gtr1,2,1,1,3,1 EQ"},
        {"020010{2,3}", "gtr1,2,1,1,3,1 EQ"},
        {"412310{2,3,4,5}+F{1,2,3,4}", "gtr2,3,4,5,3,1 GIVEN"},
        {"012345{2,3,4,5,6}", "gtr2,3,4,5,6,1 EQ"},
        {"100000{2}", "gtr2,1,1,1,1,1 EQ"},
        {"000001{2}", "gtr2,2,2,2,2,1 EQ"},
        {"000000", "gtr1,1,1,1,1,1 EQ"},
        {"tim2{2/3/4}+g4{0.5}", "gtr2,3,2,1,4,1 EQ"},
    };
    for (const TModelCase& c : cases) {
        std::string expected = std::string("m4 k0 ") + c.Expected;
        if (const size_t at = expected.find("EQ"); at != std::string::npos)
            expected.replace(at, 2, eq);
        if (const size_t at = expected.find("GIVEN"); at != std::string::npos)
            expected.replace(at, 5, given);
        std::string line = Describe(ReadModelString(c.Text));
        line = line.substr(0, line.rfind(" g"));
        EXPECT_EQ(line, expected) << "model: " << c.Text;
    }

    // '/' and ',' give the same gene.
    const char* pairs[][2] = {
        {"TIM2{2,3,4}+F{1,2,3,4}+I{0.1}+G8{0.5}", "TIM2{2/3/4}+F{1/2/3/4}+I{0.1}+G8{0.5}"},
        {"GTR{1,2,3,4,5}+R2{0.6,0.5,0.4,1.75}", "GTR{1/2/3/4/5}+R2{0.6/0.5/0.4/1.75}"},
    };
    for (const auto& pair : pairs)
        EXPECT_EQ(Describe(ReadModelString(pair[0])), Describe(ReadModelString(pair[1])))
            << pair[1];
}

TEST(ModelString, WhatCannotBeHonouredIsAnErrorNamingThePart) {
    const TModelCase cases[] = {
        {"", "it is empty"},
        {"TN93{2,3,4}", "TN93 takes 2 rates (ag,ct) in its braces, not 3 values"},
        {"TIM2", "write TIM2{ac,ag,ct} in IQ-TREE's order (AT = AC, CG = GT = 1)"},
        {"010020{1,2,3}", "010020 takes 2 rates (ag,ct)"},
        {"000000{1}", "000000 has no parameters"},
        {"01002", "'01002' is not a model IQ-TREE names; the nucleotide models are JC, JC69"},
        {"TNe{2,3}+F{0.1,0.2,0.3,0.4}",
         "TNe has equal base frequencies (IQ-TREE keeps them equal whatever +F says); for these "
         "frequencies write TN{...}+F{...}"},
        {"SYM{1,2,3,4,5}+F{1,1,1,2}", "write GTR{...}+F{...}"},
        {"K81{1,2}+F{1,1,1,2}", "write K3Pu{...}+F{...}"},
        {"TVM{1,-2,3,4}", "the TVM rates must be 0 or more"},
        {"Q.nothing", "'Q.nothing' is IQ-TREE's amino-acid model Q.nothing, which Vantor does "
                      "not simulate"},
        {"LG4X", "'LG4X' is IQ-TREE's amino-acid model LG4X, which Vantor does not simulate"},
        {"GY+F3X4", "GY needs omega and kappa for a simulation"},
        {"KOSI07", "'KOSI07' is IQ-TREE's codon model KOSI07, which Vantor does not simulate"},
        {"UNREST", "'UNREST' is IQ-TREE's non-reversible nucleotide model"},
        {"RY3.3b", "'RY3.3b' is IQ-TREE's non-reversible nucleotide model"},
        {"12.12+FO", "'12.12' is IQ-TREE's non-reversible nucleotide model"},
        {"MIX{JC,HKY{2}}", "MIX{...} is an IQ-TREE mixture"},
        {"HKY{2}+FU", "+FU names frequencies without giving them"},
        {"HKY{2}+F1X4", "+F1X4 is IQ-TREE's codon frequency model"},
        {"HKY{2}+FRY", "+FRY is a frequency form Vantor does not have"},
        {"HKY{2}+H4", "+H4 is IQ-TREE's heterotachy (GHOST) model"},
        {"HKY{2}+P", "+P is IQ-TREE's polymorphism-aware model"},
        {"HKY", "HKY needs kappa"},
        {"K2P{2,3}", "K2P takes one value (kappa) in its braces, not 2 values"},
        {"HKY{0}", "kappa must be greater than 0"},
        {"HKY{two}", "'two' in 'HKY{two}' is not a number"},
        {"JC{1}", "JC has no parameters to give in braces"},
        {"GTR", "GTR needs its exchange rates"},
        {"GTR{1,2,3}", "GTR takes six rates"},
        {"GTR{1,2,-3,4,5,6}", "the GTR rates must be 0 or more"},
        {"HKY{2}+F", "+F alone takes the frequencies from data"},
        {"HKY{2}+FO", "+FO estimates the frequencies from data"},
        {"HKY{2}+F{1,2,3}", "F takes four frequencies"},
        {"HKY{2}+F{0,0,0,0}", "the frequencies sum to 0"},
        {"JC+G", "+G needs the gamma shape"},
        {"JC+G4", "+G4 needs the gamma shape"},
        {"JC+G{0}", "the gamma shape must be greater than 0"},
        {"JC+G1{0.5}", "the number of gamma categories must be from 2 to 32"},
        {"JC+G64{0.5}", "the number of gamma categories must be from 2 to 32"},
        {"JC+I", "+I needs the proportion of invariable sites"},
        {"JC+I{1}", "the proportion of invariable sites must be from 0 up to"},
        {"JC+R3{0.5,1,0.5,1}", "+R3 promises 3 categories but gives 2"},
        {"JC+R{0.5,1,0.5}", "3 values do not pair up"},
        {"JC+R{0.5,1,0.4,1}", "+R: "},
        {"JC+R", "+R needs its weights and rates"},
        {"JC+G{0.5}+R{0.5,0.5,0.5,1.5}", "+R and +G are two rate schemes"},
        {"JC+G{0.5}+GC{1}", "repeats +G"},
        {"JC+ASC{2}", "+ASC takes no values"},
        {"JC+ASC_LEWIS", "+ASC_LEWIS is one of IQ-TREE's other ascertainment corrections"},
        {"JC+E", "'+E' cannot be read"},
        {"JC+", "an empty part after the '+' at character 3"},
        {"+G{1}", "no model name before the first '+'"},
        {"HKY{2", "a '{' is not closed"},
        {"HKY{2}}", "a '}' with no '{' at character 7"},
        {"HKY{2}x", "'x' after the braces of 'HKY{2}x' cannot be read"},
        {"HKY {2} F", "'HKY {2} F'"},
        {"JC*H4", "'*H4' is IQ-TREE's heterotachy (GHOST) model"},
    };
    for (const TModelCase& c : cases) {
        try {
            ReadModelString(c.Text);
            ADD_FAILURE() << "accepted: " << c.Text;
        } catch (const TFormatError& error) {
            const std::string message = error.what();
            EXPECT_TRUE(message.starts_with(std::string("Model string '") + c.Text + "': "))
                << message;
            EXPECT_NE(message.find(c.Expected), std::string::npos)
                << "model: " << c.Text << "\nmessage: " << message;
        }
    }
}

} // namespace
