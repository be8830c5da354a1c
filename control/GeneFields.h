#pragma once

// The gene parameters as one table: for each, the gene panel's text or state,
// the gene's value, how one becomes the other, the window control that shows it
// and the batch key that sets it. The panel's reading and showing, the window's
// binding and the batch interpreter's keys all loop over this table; a new gene
// parameter is one row here, plus the members it names and its own behaviour.

#include "control/GenePanel.h"
#include "engine/GeneParameters.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vantor {

// How the panel's side of a field becomes the gene's value and back.
enum class TFieldKind : uint8_t {
    Whole,   // text <-> int32_t; shown as the plain number
    Decimal, // text <-> double; shown with five decimals ("%1.5f")
    Halved,  // text <-> double kept at half the typed value (kappa)
    Switch,  // check box <-> bool; a batch value of YES turns it on
    Choice,  // model choice index <-> TModelKind; a batch value is a model name
    Text,    // text <-> std::string, kept as typed (trimmed); checked by Valid if given
};

// Where a GENE command takes a field's key.
enum class TKeyPlace : uint8_t {
    Head,     // before the first "/": the root sequence (NSITES=, STARTA=, ...)
    Section,  // in a "b:" section, for the gene itself or a branch (RATE=, MODEL=, ...)
    Combined, // only through a key that sets several fields (GAMMAALPHA=, GENRESPAR=)
};

struct TGeneField {
    TFieldKind Kind;
    const char* Key; // upper case; shared by the fields of one combined key
    TKeyPlace Place;
    // The object name of the window control (the panel member's name); nullptr
    // for a field that batch files set and the window leaves alone.
    const char* Control;

    // The panel's side: Text for Whole, Decimal and Halved; Checked; Chosen.
    std::string TGenePanel::*Text = nullptr;
    bool TGenePanel::*Checked = nullptr;
    int TGenePanel::*Chosen = nullptr;

    // The gene's side: WholeValue; Value for Decimal and Halved; On; Model.
    int32_t TInitGene::*WholeValue = nullptr;
    double TInitGene::*Value = nullptr;
    bool TInitGene::*On = nullptr;
    TModelKind TInitGene::*Model = nullptr;
    std::string TInitGene::*TextValue = nullptr;
    // Text: whether a batch value is acceptable (nullptr: any).
    bool (*Valid)(const std::string&) = nullptr;
};

// Every gene field, in the order ReadGenePanel converts them: the first text
// that fails to convert is the one reported.
std::span<const TGeneField> GeneFields();

// The field whose own key (head or section) is `key`, or nullptr.
const TGeneField* FindGeneField(const std::string& key, TKeyPlace place);

// The fields of a combined key, in table order.
std::vector<const TGeneField*> CombinedGeneFields(const std::string& key);

// Panel to gene for one field: texts trimmed and converted (TConversionError
// when they do not convert), kappa halved, a choice out of range ignored.
void ReadGeneField(const TGeneField& field, const TGenePanel& panel, TInitGene& gene);

// Gene to panel for one field: decimals with five places, kappa doubled, a
// model kind out of range ignored.
void ShowGeneField(const TGeneField& field, const TInitGene& gene, TGenePanel& panel);

// Four frequencies may miss a sum of 1 by this much: four values rounded to two
// decimals each, as batch files have been written, stay accepted.
inline constexpr double FrequencySumTolerance = 0.02;

// Refuses the values that can only give nonsense, where the gene uses them:
// a negative rate, kappa, GTR rate, indel rate or mean size, and start or
// equilibrium frequencies that are negative or do not sum to 1. The
// TFormatError names the gene, the field (the window's caption and the batch
// key) and the value. With a branch (1 or more), gene is that branch's override,
// which draws no root sequence: its start frequencies are not checked.
void CheckGeneValues(const TInitGene& gene, int32_t geneNumber, int32_t branch = 0);

} // namespace vantor
