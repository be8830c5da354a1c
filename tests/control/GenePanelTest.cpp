/*
 * Checks how text typed into the gene panel becomes gene values, how genes are shown again, and
 * how genes are selected, created and cleared. The panel holds the text of one gene at a time:
 * SelectGene reads it into the current gene before it shows another, so an edit reaches the list
 * only through such a step. The tests set boxes, call an action, then look at the gene list, the
 * panel, and the questions and errors that the fake dialogs recorded. A scripted answer is queued
 * only where a test wants a no.
 */
#include "../FakeDialogs.h"

#include "base/Errors.h"
#include "control/GenePanel.h"

#include <gtest/gtest.h>

using namespace vantor;
using namespace vantor::testing;

namespace {

TEST(GenePanelTest, StartUpGeneHoldsTheDefaults) {
    TGeneSet genes;
    ASSERT_EQ(genes.GeneList.size(), 1u);
    EXPECT_EQ(genes.CurrentGene, 0);
    const TInitGene& gene = genes.GeneList[0];
    EXPECT_EQ(gene.NSites, 1000);
    EXPECT_EQ(gene.StartA, 0.25);
    EXPECT_EQ(gene.StartT, 0.25);
    EXPECT_EQ(gene.HalfKappa, 1.0);
    EXPECT_EQ(gene.ModelKind, mkJC);
    EXPECT_EQ(gene.EqG, 0.25);
    EXPECT_EQ(gene.Rate, 0.001);
    EXPECT_FALSE(gene.Gamma);
    EXPECT_EQ(gene.Alpha, 0.5);
    EXPECT_EQ(gene.RateAC, 1.0);
    EXPECT_EQ(gene.RateGT, 1.0);
    EXPECT_FALSE(gene.DoIns);
    EXPECT_FALSE(gene.DoDel);
    EXPECT_EQ(gene.InsRate, 100.0);
    EXPECT_EQ(gene.InsSize, 4.0);
    EXPECT_EQ(gene.DelRate, 40.0);
    EXPECT_EQ(gene.DelSize, 4.0);

    // A plain TInitGene starts from zeros, unlike the gene that a new set holds. The conversion
    // test below relies on this when it expects an untouched InsRate of 0.0.
    TInitGene zero;
    EXPECT_EQ(zero.NSites, 0);
    EXPECT_EQ(zero.Rate, 0.0);
    EXPECT_EQ(zero.ModelKind, mkJC);
}

TEST(GenePanelTest, RoundTripThroughThePanel) {
    TGenePanel panel;
    // The box holds kappa but the gene stores half of it, so " 3 " is trimmed, read as 3 and kept
    // as 1.5; showing the gene doubles it back to 3.00000.
    panel.KappaBox = " 3 ";
    panel.ModelBox = mkHKY;
    panel.RateBox = "0.0000015";
    panel.GammaBox = true;
    TInitGene gene;
    ReadGenePanel(panel, gene);
    EXPECT_EQ(gene.HalfKappa, 1.5);
    EXPECT_EQ(gene.Rate, 0.0000015);
    EXPECT_EQ(gene.ModelKind, mkHKY);

    ShowGenePanel(gene, panel);
    EXPECT_EQ(panel.KappaBox, "3.00000");
    EXPECT_EQ(panel.RateBox, "0.00000");
    EXPECT_EQ(panel.FaBox, "0.25000");
    EXPECT_EQ(panel.SeqLengthBox, "1000");
    EXPECT_EQ(panel.InsertionRateBox, "100.00000");
    EXPECT_TRUE(panel.GammaBox);
    // Reading back what was shown is lossy: 0.0000015 was written with five decimals as 0.00000,
    // and that text now replaces the gene's rate with 0.
    ReadGenePanel(panel, gene);
    EXPECT_EQ(gene.Rate, 0.0) << "five decimals lose the small rate";

    // No model chosen: the kind stays as it was.
    panel.ModelBox = -1;
    gene.ModelKind = mkGTR;
    ReadGenePanel(panel, gene);
    EXPECT_EQ(gene.ModelKind, mkGTR);
}

TEST(GenePanelTest, ConversionFailuresStopAtTheirField) {
    // Field is a pointer to member, so one loop can spoil a different box each time while the
    // other boxes keep valid text.
    struct TCase {
        std::string TGenePanel::*Field;
        const char* Text;
        const char* Message;
    };
    // The message quotes the trimmed text, so " two " is reported as 'two'. A comma is no decimal
    // sign, a fraction is no integer, and an empty box is an error and does not count as zero.
    const TCase cases[] = {
        {&TGenePanel::SeqLengthBox, "1000.5", "'1000.5' is not a valid integer value"},
        {&TGenePanel::KappaBox, " two ", "'two' is not a valid floating point value"},
        {&TGenePanel::grgtbox, "1,5", "'1,5' is not a valid floating point value"},
        {&TGenePanel::DeletionSizeBox, "", "'' is not a valid floating point value"},
    };
    for (const auto& each : cases) {
        TGenePanel panel;
        panel.RateBox = "0.5";
        panel.*each.Field = each.Text;
        TInitGene gene;
        try {
            ReadGenePanel(panel, gene);
            FAIL() << each.Text;
        } catch (const TConversionError& error) {
            EXPECT_STREQ(error.what(), each.Message);
        }
    }

    // Fields before the failing one keep their new values, later ones stay.
    TGenePanel panel;
    panel.RateBox = "0.5";
    panel.AlphaBox = "bad";
    panel.InsertionRateBox = "7";
    // Rate is read before alpha and the insertion rate after it. The bad alpha therefore leaves
    // Rate at the new 0.5, while InsRate keeps the 0.0 of a fresh gene and does not become 7.
    TInitGene gene;
    EXPECT_THROW(ReadGenePanel(panel, gene), TConversionError);
    EXPECT_EQ(gene.Rate, 0.5);
    EXPECT_EQ(gene.InsRate, 0.0);
}

TEST(GenePanelTest, SelectingGenes) {
    TGeneSet genes;
    TFakeDialogs dialogs;
    genes.GenePanel.NGeneBox = "3";
    // No answer is queued, and the fake then agrees, so the three genes are made.
    CreateGenesAction(genes, dialogs);
    ASSERT_EQ(genes.GeneList.size(), 3u);
    EXPECT_EQ(genes.GenePanel.SpinnerMax, 3);
    EXPECT_EQ(dialogs.Questions,
              std::vector<std::string>{
                  "This will clear all of the genes currently in memory.  Continue?"});

    // Edit gene 2 and move on: genes 1 and 3 keep the panel's earlier values.
    genes.GenePanel.GeneNBox = "2";
    // The box counts genes from 1 and CurrentGene from 0, so "2" selects index 1.
    SelectGene(genes, dialogs);
    EXPECT_EQ(genes.CurrentGene, 1);
    genes.GenePanel.RateBox = "0.02";
    genes.GenePanel.GeneNBox = "3";
    // The rate of 0.02 is committed to index 1 before gene 3 is shown. The panel then holds gene
    // 3's own rate, written with five decimals as 0.00100.
    SelectGene(genes, dialogs);
    EXPECT_EQ(genes.GeneList[1].Rate, 0.02);
    EXPECT_EQ(genes.GeneList[0].Rate, 0.001);
    EXPECT_EQ(genes.GeneList[2].Rate, 0.001);
    EXPECT_EQ(genes.GenePanel.RateBox, "0.00100");
    EXPECT_TRUE(dialogs.Errors.empty());

    // A refused number leaves gene 3 current and puts its number back into the box, so box and
    // current gene keep agreeing.
    for (const char* bad : {"0", "", "4", "x", "-1"}) {
        genes.GenePanel.GeneNBox = bad;
        SelectGene(genes, dialogs);
        EXPECT_EQ(genes.CurrentGene, 2) << bad;
        EXPECT_EQ(genes.GenePanel.GeneNBox, "3") << bad;
        ASSERT_FALSE(dialogs.Errors.empty());
        EXPECT_EQ(dialogs.Errors.back(), "Please enter a valid gene number.");
    }
}

TEST(GenePanelTest, BadTextInADisabledBoxBlocksTheCommit) {
    TGeneSet genes;
    TFakeDialogs dialogs;
    genes.GenePanel.NGeneBox = "2";
    CreateGenesAction(genes, dialogs);
    genes.GenePanel.KappaBox = "abc"; // a JC gene still reads kappa
    genes.GenePanel.GeneNBox = "2";
    // The panel is read before the current gene changes. A box that cannot be converted thus stops
    // the switch, and neither the index nor the typed text is lost.
    EXPECT_THROW(SelectGene(genes, dialogs), TConversionError);
    EXPECT_EQ(genes.CurrentGene, 0);
    EXPECT_EQ(genes.GenePanel.KappaBox, "abc") << "the panel keeps the text to correct";
}

TEST(GenePanelTest, CreateAction) {
    TGeneSet genes;
    TFakeDialogs dialogs;
    // A count below one or one that is no number is refused before the question is asked, which is
    // why no question is recorded after the loop.
    for (const char* bad : {"0", "-2", "x", ""}) {
        genes.GenePanel.NGeneBox = bad;
        CreateGenesAction(genes, dialogs);
        EXPECT_EQ(dialogs.Errors.back(), "There must be at least one gene.");
    }
    EXPECT_TRUE(dialogs.Questions.empty());

    // No: the genes stay, the spinner already reaches 4, and stepping past the
    // gene count is refused.
    dialogs.Answers = {false};
    genes.GenePanel.NGeneBox = "4";
    CreateGenesAction(genes, dialogs);
    EXPECT_EQ(genes.GeneList.size(), 1u);
    EXPECT_EQ(genes.GenePanel.SpinnerMax, 4);
    // Gene 2 is within the spinner's 4 but beyond the single gene in the list; the list decides
    // what is valid.
    genes.GenePanel.GeneNBox = "2";
    SelectGene(genes, dialogs);
    EXPECT_EQ(dialogs.Errors.back(), "Please enter a valid gene number.");

    // A failing panel leaves the list whole.
    genes.GenePanel.NGeneBox = "2";
    // The one queued no has been used up, so this call goes ahead and makes two genes.
    CreateGenesAction(genes, dialogs);
    genes.GenePanel.RateBox = "oops";
    EXPECT_THROW(MakeGenes(genes, 5), TConversionError);
    EXPECT_EQ(genes.GeneList.size(), 2u);
}

TEST(GenePanelTest, FewerGenesMakeGeneOneCurrent) {
    TGeneSet genes;
    TFakeDialogs dialogs;
    MakeGenes(genes, 3);
    genes.GenePanel.GeneNBox = "3";
    SelectGene(genes, dialogs);
    genes.GenePanel.RateBox = "0.7";
    // Index 2 no longer exists in a list of two, so the first gene becomes current. The new genes
    // take the panel's uncommitted 0.7, and the box keeps its text as typed instead of being
    // rewritten as 0.70000.
    MakeGenes(genes, 2);
    EXPECT_EQ(genes.CurrentGene, 0);
    EXPECT_EQ(genes.GenePanel.GeneNBox, "1");
    EXPECT_EQ(genes.GenePanel.RateBox, "0.7");
    EXPECT_EQ(genes.GeneList[1].Rate, 0.7);
}

TEST(GenePanelTest, ClearResetsGenesAndOverrides) {
    TGeneSet genes;
    TBranchOverrides overrides;
    TFakeDialogs dialogs;
    MakeGenes(genes, 3);
    genes.GenePanel.GeneNBox = "2";
    SelectGene(genes, dialogs);
    genes.GenePanel.RateBox = "0.3";
    genes.GenePanel.GammaBox = true;
    genes.GenePanel.ModelBox = 4;
    genes.GenePanel.SpinnerMax = 3;
    overrides.Add({1, 2}, TInitGene{});

    dialogs.Answers = {false};
    ClearGenesAction(genes, overrides, dialogs);
    EXPECT_EQ(genes.GeneList.size(), 3u);
    EXPECT_EQ(overrides.Count(), 1u);

    // With the queued no used up, the same call now clears both the genes and the branch
    // overrides.
    ClearGenesAction(genes, overrides, dialogs);
    EXPECT_EQ(dialogs.Questions.back(), "Are you sure you want to clear all genes?");
    ASSERT_EQ(genes.GeneList.size(), 1u);
    EXPECT_EQ(genes.CurrentGene, 0);
    EXPECT_TRUE(overrides.Empty());
    // The box returns to its starting text 0.001, not to the 0.00100 that showing a gene would
    // write.
    EXPECT_EQ(genes.GenePanel.RateBox, "0.001");
    EXPECT_EQ(genes.GenePanel.GeneNBox, "1");
    EXPECT_EQ(genes.GenePanel.SpinnerMax, 1);
    EXPECT_EQ(genes.GenePanel.ModelBox, 0);
    EXPECT_FALSE(genes.GenePanel.GammaBox);
    EXPECT_EQ(genes.GeneList[0].Rate, 0.001);
}

} // namespace
