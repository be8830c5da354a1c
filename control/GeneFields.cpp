#include "control/GeneFields.h"

#include "base/Errors.h"
#include "base/TextConvert.h"
#include "engine/IndelLengths.h"
#include "engine/ModelString.h"
#include "engine/ModelTable.h"
#include "engine/RateSchemes.h"

#include <cmath>
#include <map>
#include <string_view>

namespace vantor {

namespace {

using enum TKeyPlace;

// The panel member and the window control share the name.
#define VANTOR_BOX(name) &TGenePanel::name, #name

constexpr TGeneField Field(const char* key, TKeyPlace place, std::string TGenePanel::*text,
                           const char* control, int32_t TInitGene::*value) {
    return {.Kind = TFieldKind::Whole,
            .Key = key,
            .Place = place,
            .Control = control,
            .Text = text,
            .WholeValue = value};
}

constexpr TGeneField Field(const char* key, TKeyPlace place, std::string TGenePanel::*text,
                           const char* control, double TInitGene::*value) {
    return {.Kind = TFieldKind::Decimal,
            .Key = key,
            .Place = place,
            .Control = control,
            .Text = text,
            .Value = value};
}

constexpr TGeneField Field(const char* key, TKeyPlace place, bool TGenePanel::*checked,
                           const char* control, bool TInitGene::*on) {
    return {.Kind = TFieldKind::Switch,
            .Key = key,
            .Place = place,
            .Control = control,
            .Checked = checked,
            .On = on};
}

constexpr TGeneField Field(const char* key, TKeyPlace place, int TGenePanel::*chosen,
                           const char* control, TModelKind TInitGene::*model) {
    return {.Kind = TFieldKind::Choice,
            .Key = key,
            .Place = place,
            .Control = control,
            .Chosen = chosen,
            .Model = model};
}

// Set by batch files only: no window control shows it.
constexpr TGeneField BatchField(const char* key, std::string TGenePanel::*text,
                                int32_t TInitGene::*value) {
    return Field(key, Section, text, nullptr, value);
}

constexpr TGeneField BatchField(const char* key, std::string TGenePanel::*text,
                                double TInitGene::*value) {
    return Field(key, Section, text, nullptr, value);
}

constexpr TGeneField BatchField(const char* key, std::string TGenePanel::*text,
                                std::string TInitGene::*value, bool (*valid)(const std::string&),
                                TKeyPlace place = Section) {
    return {.Kind = TFieldKind::Text,
            .Key = key,
            .Place = place,
            .Control = nullptr,
            .Text = text,
            .TextValue = value,
            .Valid = valid};
}

// The user types the value; the gene keeps half of it.
constexpr TGeneField HalvedField(const char* key, TKeyPlace place, std::string TGenePanel::*text,
                                 const char* control, double TInitGene::*half) {
    TGeneField field = Field(key, place, text, control, half);
    field.Kind = TFieldKind::Halved;
    return field;
}

// clang-format off
constexpr TGeneField Fields[] = {
    Field("NSITES",          Head,     VANTOR_BOX(SeqLengthBox),     &TInitGene::NSites),
    Field("STARTA",          Head,     VANTOR_BOX(FaBox),            &TInitGene::StartA),
    Field("STARTC",          Head,     VANTOR_BOX(FcBox),            &TInitGene::StartC),
    Field("STARTG",          Head,     VANTOR_BOX(FgBox),            &TInitGene::StartG),
    Field("STARTT",          Head,     VANTOR_BOX(FtBox),            &TInitGene::StartT),
    HalvedField("KAPPA",     Section,  VANTOR_BOX(KappaBox),         &TInitGene::HalfKappa),
    Field("MODEL",           Section,  VANTOR_BOX(ModelBox),         &TInitGene::ModelKind),
    Field("EQA",             Section,  VANTOR_BOX(TargABox),         &TInitGene::EqA),
    Field("EQC",             Section,  VANTOR_BOX(TargCBox),         &TInitGene::EqC),
    Field("EQG",             Section,  VANTOR_BOX(TargGBox),         &TInitGene::EqG),
    Field("EQT",             Section,  VANTOR_BOX(TargTBox),         &TInitGene::EqT),
    Field("RATE",            Section,  VANTOR_BOX(RateBox),          &TInitGene::Rate),
    Field("GAMMAALPHA",      Combined, VANTOR_BOX(GammaBox),         &TInitGene::Gamma),
    Field("GAMMAALPHA",      Combined, VANTOR_BOX(AlphaBox),         &TInitGene::Alpha),
    Field("GENRESPAR",       Combined, VANTOR_BOX(gracbox),          &TInitGene::RateAC),
    Field("GENRESPAR",       Combined, VANTOR_BOX(gragbox),          &TInitGene::RateAG),
    Field("GENRESPAR",       Combined, VANTOR_BOX(gratbox),          &TInitGene::RateAT),
    Field("GENRESPAR",       Combined, VANTOR_BOX(grcgbox),          &TInitGene::RateCG),
    Field("GENRESPAR",       Combined, VANTOR_BOX(grctbox),          &TInitGene::RateCT),
    Field("GENRESPAR",       Combined, VANTOR_BOX(grgtbox),          &TInitGene::RateGT),
    Field("DOINS",           Section,  VANTOR_BOX(InsertionBox),     &TInitGene::DoIns),
    Field("INSRATE",         Section,  VANTOR_BOX(InsertionRateBox), &TInitGene::InsRate),
    Field("INSSIZE",         Section,  VANTOR_BOX(InsertionSizeBox), &TInitGene::InsSize),
    Field("DODEL",           Section,  VANTOR_BOX(DeletionBox),      &TInitGene::DoDel),
    Field("DELRATE",         Section,  VANTOR_BOX(DeletionRateBox),  &TInitGene::DelRate),
    Field("DELSIZE",         Section,  VANTOR_BOX(DeletionSizeBox),  &TInitGene::DelSize),
    BatchField("PINV",       &TGenePanel::PInvBox,       &TInitGene::PInv),
    BatchField("GAMMACATS",  &TGenePanel::GammaCatsBox,  &TInitGene::GammaCats),
    BatchField("FREERATE",   &TGenePanel::FreeRatesBox,  &TInitGene::FreeRates,  ValidFreeRates),
    BatchField("ROOTSEQ",    &TGenePanel::RootSeqFileBox, &TInitGene::RootSeqFile, nullptr, Head),
    BatchField("INSDIST",    &TGenePanel::InsLengthsBox, &TInitGene::InsLengths, ValidLengthDistribution),
    BatchField("DELDIST",    &TGenePanel::DelLengthsBox, &TInitGene::DelLengths, ValidLengthDistribution),
    BatchField("DATATYPE",   &TGenePanel::DataTypeBox,   &TInitGene::DataType,   ValidDataType),
    BatchField("CHARMODEL",  &TGenePanel::CharModelBox,  &TInitGene::CharModel,  ValidCharModel),
    Field("ASC",             Head,     &TGenePanel::AscBox, nullptr, &TInitGene::Asc),
    Field("FOREGROUND",      Section,  &TGenePanel::ForegroundBox, nullptr, &TInitGene::Foreground),
};
// clang-format on

#undef VANTOR_BOX

double Decimal(const std::string& text) { return StrToFloat(TrimText(text)); }

std::string Shown(double value) { return FormatFixed(value, 5); }

} // namespace

std::span<const TGeneField> GeneFields() { return Fields; }

const TGeneField* FindGeneField(const std::string& key, TKeyPlace place) {
    if (place == Combined)
        return nullptr;
    for (const TGeneField& field : Fields)
        if (field.Place == place && key == field.Key)
            return &field;
    return nullptr;
}

std::vector<const TGeneField*> CombinedGeneFields(const std::string& key) {
    std::vector<const TGeneField*> fields;
    for (const TGeneField& field : Fields)
        if (field.Place == Combined && key == field.Key)
            fields.push_back(&field);
    return fields;
}

void ReadGeneField(const TGeneField& field, const TGenePanel& panel, TInitGene& gene) {
    switch (field.Kind) {
    case TFieldKind::Whole:
        gene.*field.WholeValue = StrToInt(TrimText(panel.*field.Text));
        break;
    case TFieldKind::Decimal:
        gene.*field.Value = Decimal(panel.*field.Text);
        break;
    case TFieldKind::Halved:
        gene.*field.Value = Decimal(panel.*field.Text) / 2;
        break;
    case TFieldKind::Switch:
        gene.*field.On = panel.*field.Checked;
        break;
    case TFieldKind::Text:
        gene.*field.TextValue = TrimText(panel.*field.Text);
        break;
    case TFieldKind::Choice:
        // No choice made (-1): the gene keeps its model.
        if (panel.*field.Chosen >= 0 &&
            static_cast<size_t>(panel.*field.Chosen) < SubstitutionModels().size())
            gene.*field.Model = static_cast<TModelKind>(panel.*field.Chosen);
        break;
    }
}

namespace {

// What the user knows a field by, in the window.
const char* FieldCaption(const TGeneField& field) {
    static const std::map<std::string, const char*> captions = {
        {"FaBox", "start frequency of A"},
        {"FcBox", "start frequency of C"},
        {"FgBox", "start frequency of G"},
        {"FtBox", "start frequency of T"},
        {"KappaBox", "Kappa"},
        {"TargABox", "equilibrium frequency of A"},
        {"TargCBox", "equilibrium frequency of C"},
        {"TargGBox", "equilibrium frequency of G"},
        {"TargTBox", "equilibrium frequency of T"},
        {"RateBox", "Rate"},
        {"gracbox", "AC rate"},
        {"gragbox", "AG rate"},
        {"gratbox", "AT rate"},
        {"grcgbox", "CG rate"},
        {"grctbox", "CT rate"},
        {"grgtbox", "GT rate"},
        {"InsertionRateBox", "insertion rate"},
        {"InsertionSizeBox", "insertion mean size"},
        {"DeletionRateBox", "deletion rate"},
        {"DeletionSizeBox", "deletion mean size"},
    };
    const auto found = captions.find(field.Control);
    return found == captions.end() ? field.Control : found->second;
}

bool StartsWith(const char* text, const char* start) {
    return std::string_view(text).starts_with(start);
}

// Whether the gene's simulation reads the field's value.
bool UsedByGene(const TGeneField& field, const TInitGene& gene) {
    const char* key = field.Key;
    // Other characters than DNA: their model string holds their model.
    if (!gene.CharModel.empty() && (StartsWith(key, "KAPPA") || StartsWith(key, "EQ") ||
                                    StartsWith(key, "GENRESPAR") || StartsWith(key, "START")))
        return false;
    const TModelInfo& model = ModelInfo(gene.ModelKind);
    if (StartsWith(key, "KAPPA"))
        return model.UsesKappa;
    if (StartsWith(key, "EQ"))
        return model.UsesEquilibrium;
    if (StartsWith(key, "GENRESPAR"))
        return model.UsesExchangeRates;
    if (StartsWith(key, "INS"))
        return gene.DoIns;
    if (StartsWith(key, "DEL"))
        return gene.DoDel;
    // The gamma shape has a check of its own when the run draws the rates.
    return StartsWith(key, "RATE") || StartsWith(key, "START");
}

// "Gene 2" or "Gene 2, branch 10", as the engine names a model.
std::string GenePlace(int32_t geneNumber, int32_t branch) {
    std::string place = "Gene " + std::to_string(geneNumber);
    if (branch > 0)
        place += ", branch " + std::to_string(branch);
    return place;
}

void CheckFrequencySum(const TInitGene& gene, const std::string& place, const char* prefix,
                       const char* name) {
    double sum = 0;
    std::string keys;
    for (const TGeneField& field : Fields)
        if (StartsWith(field.Key, prefix)) {
            sum += gene.*field.Value;
            keys += keys.empty() ? std::string(field.Key) : std::string(", ") + field.Key;
        }
    // A sum of four decimals misses 1 by a hair more than its exact miss (0.12 +
    // 0.12 + 0.12 + 0.62 by 0.020000000000000018): the hair is no miss.
    if (!(std::fabs(sum - 1) <= FrequencySumTolerance + 1e-9))
        throw TFormatError(place + ": the " + name + " frequencies (" + keys + ") sum to " +
                           FormatFixed(sum, 5) + "; enter four frequencies that sum to 1.");
}

} // namespace

void CheckGeneValues(const TInitGene& gene, int32_t geneNumber, int32_t branch) {
    const std::string place = GenePlace(geneNumber, branch);
    const bool rootSequence = branch <= 0;
    for (const TGeneField& field : Fields) {
        if ((field.Kind != TFieldKind::Decimal && field.Kind != TFieldKind::Halved) ||
            !UsedByGene(field, gene) || (!rootSequence && field.Place == TKeyPlace::Head))
            continue;
        const double value =
            field.Kind == TFieldKind::Halved ? 2 * gene.*field.Value : gene.*field.Value;
        if (value < 0)
            throw TFormatError(place + ": the " + FieldCaption(field) + " (" + field.Key + ") is " +
                               FormatFixed(value, 5) + "; enter a value of 0 or more.");
    }
    if (!gene.CharModel.empty() || IsOtherDataType(gene.DataType)) {
        if (gene.CharModel.empty())
            throw TFormatError(place + ": DATATYPE=" + gene.DataType +
                               " needs the model of its data as CHARMODEL= (LG or WAG for "
                               "proteins, JC2 or GTR2 for binary characters, MK{k} for "
                               "morphological ones).");
        try {
            GeneCharModel(gene);
        } catch (TVantorError& error) {
            throw TFormatError(place + ": " + error.what());
        }
        return;
    }
    if (rootSequence)
        CheckFrequencySum(gene, place, "START", "start");
    if (ModelInfo(gene.ModelKind).UsesEquilibrium)
        CheckFrequencySum(gene, place, "EQ", "equilibrium");
}

void ShowGeneField(const TGeneField& field, const TInitGene& gene, TGenePanel& panel) {
    switch (field.Kind) {
    case TFieldKind::Whole:
        panel.*field.Text = std::to_string(gene.*field.WholeValue);
        break;
    case TFieldKind::Decimal:
        panel.*field.Text = Shown(gene.*field.Value);
        break;
    case TFieldKind::Halved:
        panel.*field.Text = Shown(2 * gene.*field.Value);
        break;
    case TFieldKind::Switch:
        panel.*field.Checked = gene.*field.On;
        break;
    case TFieldKind::Text:
        panel.*field.Text = gene.*field.TextValue;
        break;
    case TFieldKind::Choice:
        if (gene.*field.Model < SubstitutionModels().size())
            panel.*field.Chosen = gene.*field.Model;
        break;
    }
}

} // namespace vantor
