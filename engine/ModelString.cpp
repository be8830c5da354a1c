/*
 * Turns a model string such as HKY{2}+F{0.3,0.2,0.2,0.3}+G4{0.5} into the fields of a gene, or
 * into a TCharModel for amino acids, binary, morphological and codon characters. TModelReader cuts
 * the text at each '+' outside braces into TPart records; the first names the model and decides
 * the path, the rest are additions checked against it. The steps share state through the reader's
 * members, so the model has to be read before its additions, and the free rates are settled after
 * both. Problems are reported by throwing from Fail, which quotes the whole string. The functions
 * at the end wrap the reader and translate between data type names and genetic code numbers.
 */
#include "engine/ModelString.h"

#include "engine/AminoAcidModels.h"

#include "base/Errors.h"
#include "base/TextConvert.h"
#include "engine/ModelTable.h"
#include "engine/RateSchemes.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace vantor {

namespace {

// The shortest text that reads back as the same double, whatever the locale.
std::string FormatNumber(double value) {
    // The shortest form of a double needs at most 24 characters, so the conversion cannot run out
    // of room and result.ec is not examined.
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value);
    // to_chars writes no terminating zero; the end of the text is known only from result.ptr.
    return std::string(text, result.ptr);
}

std::string Upper(std::string_view text) {
    std::string upper(text);
    // toupper is undefined for negative arguments other than EOF, and a plain char may be
    // negative, hence the step through unsigned char.
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

// A part of the string: its name ("HKY", "G4") and, when it has braces, their
// values.
struct TPart {
    std::string Text;    // as written, for messages
    std::string Name;    // upper case, without the braces
    std::string Written; // the name as written
    // Unset means no braces were written. When set it holds at least one number, because Part
    // either stores a value or fails, so users may call front() once they know it is set.
    std::optional<std::vector<double>> Values;
};

// Reads one string once. Named, FrequenciesGiven and FreeRatePart are filled along the way and are
// not reset, so each string needs a reader of its own.
class TModelReader {
public:
    // The text is kept by reference, so the string must outlive the reader. The callers here use a
    // temporary reader within a single expression, which satisfies that.
    explicit TModelReader(const std::string& text, int32_t geneticCode = StandardCode)
        : Text(text), GeneticCode(geneticCode) {}

    // Reads the complete string: model first, then additions, then the checks that need both.
    // Strings for characters other than DNA branch off to ReadWithCharacters before the DNA steps.
    TInitGene Read() {
        // Tested before Split because a mixture may nest braces, as in MIX{JC,HKY{2}}, and Split
        // would then complain about the inner brace instead of explaining the mixture.
        if (Upper(TrimText(Text)).starts_with("MIX"))
            if (const std::string rest = TrimText(TrimText(Text).substr(3)); rest.starts_with("{"))
                Fail("MIX{...} is an IQ-TREE mixture of models within one alignment, which "
                     "Vantor does not simulate; give one model, or give each model a gene of "
                     "its own in a batch file.");
        const std::vector<TPart> parts = Split();
        TInitGene gene;
        gene.Rate = 1.0;
        // The branch must come before ReadModel, which refuses every family except nucleotide
        // models.
        if (IsCharacterModel(parts.front()))
            return ReadWithCharacters(parts, gene);
        // This sets Named and gene.ModelKind, or throws; the frequency checks below dereference
        // Named on the strength of that.
        ReadModel(parts.front(), gene);
        // These equal frequencies stay in force when the string has no +F part.
        std::vector<double> frequencies(4, 0.25);
        ReadAdditions(std::span<const TPart>(parts).subspan(1), gene, frequencies);
        // FrequenciesGiven is set by +F{...} but not by +FQ, so +FQ passes with an equal-frequency
        // model. So does +F{1,1,1,1}, which has been scaled to 0.25 each by now.
        if (FrequenciesGiven && Named->EqualFrequencies) {
            for (double f : frequencies)
                if (std::fabs(f - 0.25) > 1e-4)
                    Fail(std::string(Named->Name) +
                         " has equal base frequencies (IQ-TREE keeps them equal whatever +F "
                         "says); for these frequencies write " +
                         std::string(UnequalForm(*Named)) + "{...}+F{...}, or leave +F out.");
            // Values within the tolerance, such as 0.25005, are replaced by exactly 0.25, so that
            // the model is left with truly equal frequencies.
            frequencies.assign(4, 0.25);
        }
        // JC and K2P have no frequencies of their own, so a given +F moves the gene to the kind
        // with the same rates and free frequencies. HalfKappa, already set for K2P, means the same
        // for HKY and needs no change.
        if (FrequenciesGiven) {
            if (gene.ModelKind == mkJC)
                gene.ModelKind = mkEqualInput;
            else if (gene.ModelKind == mkK2P)
                gene.ModelKind = mkHKY;
        }
        gene.EqA = gene.StartA = frequencies[0];
        gene.EqC = gene.StartC = frequencies[1];
        gene.EqG = gene.StartG = frequencies[2];
        gene.EqT = gene.StartT = frequencies[3];
        return gene;
    }

    // Reads the substitution part alone. Codon models go to Codons, which has its own additions;
    // the other models accept a single +F, and rate parts are turned away because they belong to
    // the gene's keys.
    TCharModel ReadCharacters() {
        const std::vector<TPart> parts = Split();
        if (!IsCharacterModel(parts.front())) {
            Named = NamedModelOf(parts.front().Written);
            Fail("'" + parts.front().Text +
                 "' is not a model of amino acids, binary or morphological characters; these "
                 "are " +
                 CharacterNames() + ".");
        }
        Named = NamedModelOf(parts.front().Written);
        if (Named && Named->Family == mfCodon)
            return Codons(parts);
        TCharModel model = CharacterModel(parts.front());
        bool frequencies = false;
        for (size_t i = 1; i < parts.size(); ++i) {
            const TPart& part = parts[i];
            // ASC has to be caught before Kind is called: Kind does not know it as an addition and
            // would fail with a message about other ascertainment corrections.
            if (part.Name == "ASC")
                Fail("+ASC keeps only the columns that vary: give it as the gene's ASC=YES.");
            const std::string kind = Kind(part);
            if (kind != "F")
                Fail("+" + part.Text +
                     " is a rate part: give it with the gene's rate keys (GAMMAALPHA, "
                     "GAMMACATS, PINV, FREERATE), not in the substitution model.");
            if (frequencies)
                Fail("+" + part.Text + " repeats +F; give it once.");
            frequencies = true;
            // Replaces the default frequencies that CharacterModel put in, such as an amino-acid
            // table's own. The alphabet it chose fixes how many values are expected.
            model.Freqs = StateFrequencies(part, *model.Alphabet);
        }
        return model;
    }

private:
    // A model of characters other than DNA: binary, morphological or amino acids.
    static bool IsCharacterModel(const TPart& part) {
        // A name that is not found counts as no character model, so in Read it goes on to
        // ReadModel, which reports it as unknown.
        const std::optional<TNamedModel> named = NamedModelOf(part.Written);
        return named && (named->Family == mfAminoAcid || named->Family == mfBinary ||
                         named->Family == mfMorphological || named->Family == mfCodon);
    }

    static std::string CharacterNames() {
        std::string names;
        for (const TAminoAcidModel& model : AminoAcidModels())
            names += std::string(model.Name) + ", ";
        return names + "GTR20{...}, JC2, GTR2, MK{k} and the codon models GY, GY0K, MG and MGK";
    }

    // The model string of other characters: the substitution part (the model,
    // +F, +ASC) goes to the gene's CharModel as written, the rate parts are read
    // as for DNA.
    TInitGene ReadWithCharacters(const std::vector<TPart>& parts, TInitGene& gene) {
        // Splits the work in two: LG+F{...}+G4{0.5} gives the substitution text LG+F{...} and the
        // addition G4{0.5}. The gene then keeps the substitution as text, and the additions set
        // its rate fields.
        std::string substitution = parts.front().Text;
        std::vector<TPart> additions;
        for (size_t i = 1; i < parts.size(); ++i) {
            const TPart& part = parts[i];
            // Frequency parts and omega site models belong to the substitution; +ASC and the rate
            // parts go to ReadAdditions, where +ASC sets gene.Asc. Name is never empty, since Part
            // fails on an empty name, so front() is defined.
            if ((part.Name != "ASC" && part.Name.front() == 'F') || IsSiteModel(part.Name))
                substitution += "+" + part.Text;
            else
                additions.push_back(part);
        }
        // A second reader parses the shortened text, so an error in it is reported before the gene
        // is filled, and its message quotes the substitution part rather than the whole string.
        const TCharModel model = TModelReader(substitution, GeneticCode).ReadCharacters();
        // The DNA fields are not read; equal frequencies keep them consistent.
        gene.EqA = gene.EqC = gene.EqG = gene.EqT = 0.25;
        gene.StartA = gene.StartC = gene.StartG = gene.StartT = 0.25;
        gene.ModelKind = mkGTR;
        // For a codon model this is also where the genetic code is kept: GeneCharModel takes the
        // code back out of DataType when it reads CharModel again.
        gene.DataType = model.DataType;
        gene.CharModel = TrimText(substitution);
        std::vector<double> unused; // +F went to the substitution part
        ReadAdditions(additions, gene, unused);
        return gene;
    }

    // The additions after the model: +F into frequencies, +ASC, and the rate
    // parts +I, +G and +R into the gene, each at most once.
    void ReadAdditions(std::span<const TPart> parts, TInitGene& gene,
                       std::vector<double>& frequencies) {
        // Kinds may come in any order. Whatever depends on two of them is therefore left until the
        // loop has seen all parts.
        bool freeRate = false;
        std::vector<std::string> seen;
        for (const TPart& part : parts) {
            if (part.Name == "ASC") {
                Ascertainment(part, gene);
                continue;
            }
            // Names are compared by kind, not by spelling, so +G4{0.5}+GC{0.5} counts as a
            // repeated +G.
            const std::string kind = Kind(part);
            if (std::find(seen.begin(), seen.end(), kind) != seen.end())
                Fail("+" + part.Text + " repeats +" + kind + "; give it once.");
            seen.push_back(kind);
            if (kind == "F")
                frequencies = Frequencies(part);
            else if (kind == "I")
                gene.PInv = InvariableProportion(part);
            else if (kind == "G")
                Gamma(part, gene);
            else if (kind == "R") {
                FreeRate(part);
                freeRate = true;
            }
        }
        // Checked after the loop so that the outcome does not depend on which of the two was
        // written first.
        if (freeRate && gene.Gamma)
            Fail("+R and +G are two rate schemes; give one of them.");
        if (freeRate)
            SetFreeRates(gene);
    }

    void Ascertainment(const TPart& part, TInitGene& gene) const {
        if (part.Values)
            Fail("+ASC takes no values.");
        // gene.Asc itself serves as the mark for a repeat, because ReadAdditions passes +ASC here
        // without entering it in its list of seen kinds.
        if (gene.Asc)
            Fail("+ASC is given twice; give it once.");
        gene.Asc = true;
    }

    // Fills alphabet, data type, name, exchange rates and default frequencies. The callers have
    // already checked the first part with IsCharacterModel, so the lookup succeeds and Named can
    // be dereferenced. Exchange is a full states by states matrix, row by row, symmetric with a
    // zero diagonal.
    TCharModel CharacterModel(const TPart& part) {
        Named = NamedModelOf(part.Written);
        TCharModel model;
        const std::string name = part.Name;
        auto equal = [](int32_t states) {
            return std::vector<double>(static_cast<size_t>(states), 1.0 / states);
        };
        // Every change has the same rate: for two states the matrix is 0, 1, 1, 0.
        auto flat = [](int32_t states) {
            std::vector<double> exchange(static_cast<size_t>(states * states), 1.0);
            for (int32_t i = 0; i < states; ++i)
                exchange[static_cast<size_t>(i * states + i)] = 0.0;
            return exchange;
        };
        if (Named->Family == mfAminoAcid) {
            model.Alphabet = &ProteinAlphabet();
            model.DataType = "PROTEIN";
            // GTR20 takes its rates from the string, so it is dealt with before the lookup of
            // fixed tables. Twenty states make 20 * 19 / 2 = 190 unordered pairs, hence the count.
            if (name == "GTR20") {
                model.Name = "GTR20";
                if (!part.Values || part.Values->size() != 190)
                    Fail("GTR20 needs its 190 exchange rates for a simulation, in the order of "
                         "PAML's files (R-A, N-A, N-R, D-A, ...): write GTR20{r1,...,r190}" +
                         std::string(part.Values ? ", not " + std::to_string(part.Values->size()) +
                                                       " values"
                                                 : "") +
                         ".");
                model.Exchange.assign(400, 0.0);
                // With j below i each pair is visited once, and its rate is written to both halves
                // of the matrix, which keeps it symmetric.
                for (int32_t i = 0; i < 20; ++i)
                    for (int32_t j = 0; j < i; ++j) {
                        const double r = (*part.Values)[static_cast<size_t>(ExchangeIndex(i, j))];
                        // Written as a negated comparison so that NaN, for which every ordering
                        // comparison is false, is refused too. The other range checks of the
                        // reader use the same form.
                        if (!(r >= 0))
                            Fail("the GTR20 exchange rates must be 0 or more; " +
                                 FormatFixed(r, 5) + " is not.");
                        model.Exchange[static_cast<size_t>(i * 20 + j)] =
                            model.Exchange[static_cast<size_t>(j * 20 + i)] = r;
                    }
                model.Freqs = equal(20);
                return model;
            }
            // The name is known as an IQ-TREE amino-acid model at this point; a null table means
            // there are no rates for it here.
            const TAminoAcidModel* table = AminoAcidModelOf(part.Written);
            if (!table)
                Fail("'" + part.Text + "' is IQ-TREE's amino-acid model " +
                     std::string(Named->Name) +
                     ", which Vantor does not simulate (mixtures such as C20 or LG4X and "
                     "non-reversible models are not among them); the amino-acid models are " +
                     CharacterNames() + ".");
            if (part.Values)
                Fail(std::string(table->Name) +
                     " has no parameters to give in braces; give other frequencies as +F{...}.");
            model.Name = table->Name;
            model.Exchange.assign(400, 0.0);
            // Here i and j run over both orders of a pair, so the symmetry of the matrix rests on
            // ExchangeIndex giving the same place for (i, j) and (j, i).
            for (int32_t i = 0; i < 20; ++i)
                for (int32_t j = 0; j < 20; ++j)
                    if (i != j)
                        model.Exchange[static_cast<size_t>(i * 20 + j)] =
                            table->Exchange[static_cast<size_t>(ExchangeIndex(i, j))];
            model.Freqs.assign(table->Freqs.begin(), table->Freqs.end());
            return model;
        }
        // Two states have a single exchange rate, so both models get the same flat matrix and
        // equal frequencies; a difference can come only from a +F part.
        if (name == "JC2" || name == "GTR2") {
            if (part.Values)
                Fail(std::string(Named->Name) +
                     " has no parameters to give in braces; give the frequencies of 0 and 1 as "
                     "+F{f0,f1}.");
            model.Alphabet = &MorphAlphabet(2);
            model.DataType = "BINARY";
            model.Name = Named->Name;
            model.Exchange = flat(2);
            model.Freqs = equal(2);
            return model;
        }
        if (name == "MK") {
            // The size is tested before front() is used. The comparison with floor refuses
            // fractions such as 2.5, and NaN as well, since NaN is unequal to itself; the cast
            // below therefore gets a whole number from 2 to 32.
            if (!part.Values || part.Values->size() != 1 || part.Values->front() < 2 ||
                part.Values->front() > 32 ||
                part.Values->front() != std::floor(part.Values->front()))
                Fail("MK needs the number of states (2 to 32) in braces for a simulation: write "
                     "MK{k}, for example MK{4} for states 0 to 3.");
            const int32_t states = static_cast<int32_t>(part.Values->front());
            model.Alphabet = &MorphAlphabet(states);
            model.DataType = "MORPH";
            model.Name = "MK";
            model.Exchange = flat(states);
            model.Freqs = equal(states);
            return model;
        }
        // Reached by binary and morphological models that IQ-TREE names but the branches above do
        // not handle. Fail does not return, so no return value is needed here.
        Fail("'" + part.Text + "' is IQ-TREE's " + std::string(FamilyName(Named->Family)) + " " +
             std::string(Named->Name) +
             ", which Vantor does not simulate; the models of "
             "characters are " +
             CharacterNames() + ".");
    }

    // A codon model: GY, GY0K, MG or MGK with omega (and kappa), a codon
    // frequency part and a site model, each at most once.
    TCharModel Codons(const std::vector<TPart>& parts) {
        // Reads the head's omega and kappa, then collects the additions, and only then computes
        // rates, so a frequency part and a site model may come in either order. The genetic code
        // passed to the reader determines the alphabet.
        const TPart& head = parts.front();
        const std::string& name = head.Name;
        if (name != "GY" && name != "GY0K" && name != "MG" && name != "MGK")
            Fail("'" + head.Text + "' is IQ-TREE's codon model " + std::string(Named->Name) +
                 ", which Vantor does not simulate; the codon models are GY{omega,kappa}, "
                 "GY0K{omega}, MG{omega} and MGK{omega,kappa}.");
        // GY and MGK take two values, GY0K and MG one. The same flag steers the count, the
        // messages and the reading of kappa.
        const bool hasKappa = name == "GY" || name == "MGK";
        const std::string form = hasKappa ? name + "{omega,kappa}" : name + "{omega}";
        if (!head.Values || head.Values->size() != (hasKappa ? 2u : 1u))
            Fail(name + " needs " + (hasKappa ? "omega and kappa" : "omega") +
                 " for a simulation, in IQ-TREE's order: write " + form + ", for example " +
                 (hasKappa ? name + "{0.3,2}" : name + "{0.3}") + ".");
        const double omega = head.Values->front();
        // A kappa of 1 treats transitions and transversions alike, which is what a model without
        // kappa means.
        const double kappa = hasKappa ? (*head.Values)[1] : 1.0;
        // Omega may be 0, which rules out changes of the amino acid, while kappa below must be
        // positive. Infinity and NaN are refused for both.
        if (!(omega >= 0.0 && std::isfinite(omega)))
            Fail("omega must be 0 or more, not " + FormatFixed(omega, 5) + ".");
        if (!(kappa > 0.0 && std::isfinite(kappa)))
            Fail("kappa must be greater than 0, not " + FormatFixed(kappa, 5) + ".");
        const TGeneticCode* code = GeneticCodeOf(GeneticCode);
        if (!code)
            Fail("the genetic code " + std::to_string(GeneticCode) + " is not one Vantor knows.");
        TCharModel model;
        model.Alphabet = &CodonAlphabet(GeneticCode);
        model.DataType = CodonDataType(GeneticCode);
        model.Name = name;
        // Equal stands both when no frequency part is given and when +FQ is given.
        TCodonFrequencies frequencies = TCodonFrequencies::Equal;
        std::vector<double> values;
        // These two point into parts, which the caller holds for the whole call. They also show
        // whether such a part has been seen already.
        const TPart* frequencyPart = nullptr;
        const TPart* sitePart = nullptr;
        for (size_t i = 1; i < parts.size(); ++i) {
            const TPart& part = parts[i];
            if (part.Name == "ASC")
                Fail("+ASC keeps only the columns that vary: give it as the gene's ASC=YES.");
            if (IsSiteModel(part.Name)) {
                if (sitePart)
                    Fail("+" + part.Text + " is a second site model; give one.");
                sitePart = &part;
                continue;
            }
            // Names are compared directly rather than through Kind, because Kind rejects F1X4 and
            // F3X4, which are valid here.
            if (part.Name != "F" && part.Name != "FQ" && part.Name != "F1X4" && part.Name != "F3X4")
                Fail("+" + part.Text +
                     (part.Name.front() == 'F'
                          ? " is not a codon frequency part Vantor reads; give +F1X4{a,c,g,t}, "
                            "+F3X4{12 values}, +F{one per codon} or +FQ."
                          : " is not part of a codon model; rate parts go to the gene's rate "
                            "keys, and omega among sites is a site model such as +M8{...}."));
            if (frequencyPart)
                Fail("+" + part.Text + " repeats the codon frequencies; give them once.");
            frequencyPart = &part;
            if (part.Name == "FQ") {
                if (part.Values)
                    Fail("+FQ means equal frequencies and takes no values.");
                // Nothing to store for +FQ: frequencies is still Equal and values stays empty.
                continue;
            }
            if (!part.Values)
                Fail("+" + part.Name +
                     " alone takes the frequencies from data; give them in braces: "
                     "+F1X4{a,c,g,t}, +F3X4{12 values} (A C G T of positions 1, 2 and 3) or "
                     "+F{one per sense codon}.");
            // A plain +F falls to the last case, one value per sense codon. The number of values
            // is not compared here; they are handed to CodonRates together with the form chosen.
            frequencies = part.Name == "F1X4"   ? TCodonFrequencies::F1x4
                          : part.Name == "F3X4" ? TCodonFrequencies::F3x4
                                                : TCodonFrequencies::Each;
            values = *part.Values;
        }
        // CodonRates and SiteModelClasses do not know the model string; an invalid_argument from
        // them is passed to Fail so that the user sees which string it concerns.
        try {
            TCodonRates rates = CodonRates(*model.Alphabet, name, kappa, frequencies, values);
            model.Exchange = std::move(rates.Exchange);
            model.NonSynonymous = std::move(rates.NonSynonymous);
            model.Freqs = std::move(rates.Freqs);
            if (sitePart) {
                // The site model brings the omegas of its classes, so the head must hold the
                // neutral value: GY{1,2}+M8{...} is accepted and GY{0.3,2}+M8{...} is not.
                // Comparing exactly works because a written 1 is read as exactly 1.0.
                if (omega != 1.0)
                    Fail("the site model +" + sitePart->Written +
                         " gives every site its omega: write the codon model's own omega as "
                         "1, " +
                         (hasKappa ? name + "{1," + FormatNumber(kappa) + "}" : name + "{1}") +
                         ".");
                if (!sitePart->Values)
                    Fail("+" + sitePart->Written + " needs its parameters in braces.");
                model.Classes = SiteModelClasses(sitePart->Name, *sitePart->Values);
                // Name is in upper case for matching; the two models usually written with a small
                // a get that spelling back.
                model.SiteModel = sitePart->Name == "M1A"   ? "M1a"
                                  : sitePart->Name == "M2A" ? "M2a"
                                                            : sitePart->Name;
            } else {
                // Without a site model the list still gets one class, built from the head's omega,
                // so omega reaches the result through Classes in both cases.
                model.Classes = {TOmegaClass{1.0, omega, omega, "0"}};
            }
        } catch (const std::invalid_argument& error) {
            Fail(error.what());
        }
        return model;
    }

    // The counterpart of Frequencies for an alphabet of any size. The values are scaled to sum to
    // 1, so +F{1,3} for binary characters gives 0.25 and 0.75. It leaves FrequenciesGiven alone,
    // which concerns DNA models.
    std::vector<double> StateFrequencies(const TPart& part, const TAlphabet& alphabet) {
        const size_t states = static_cast<size_t>(alphabet.StateCount);
        if (part.Name == "FQ") {
            if (part.Values)
                Fail("+FQ means equal frequencies and takes no values.");
            return std::vector<double>(states, 1.0 / static_cast<double>(states));
        }
        if (!part.Values)
            Fail("+F alone takes the frequencies from data; give the " + std::to_string(states) +
                 " frequencies as +F{...}, in the order " + std::string(alphabet.Letters) + ".");
        Count(part, states,
              std::to_string(states) + " frequencies (" + std::string(alphabet.Letters) + ")",
              "+F");
        double sum = 0;
        for (double f : *part.Values) {
            if (!(f >= 0))
                Fail("the frequencies must be 0 or more; " + FormatFixed(f, 5) + " is not.");
            sum += f;
        }
        // Guards the division below: all zeros would otherwise turn every frequency into NaN.
        if (!(sum > 0))
            Fail("the frequencies sum to 0; give at least one above 0.");
        std::vector<double> frequencies = *part.Values;
        for (double& f : frequencies)
            f /= sum;
        return frequencies;
    }

    // The attribute lets functions that return a value end in a call to Fail, and the checks rely
    // on it: code after a failed test may assume that the test held.
    [[noreturn]] void Fail(const std::string& message) const {
        throw TFormatError("Model string '" + Text + "': " + message);
    }

    // Cuts the text into parts: HKY{2}+G4{0.5} gives HKY{2} from offset 0 and G4{0.5} from offset
    // 7. It throws or returns at least one part, so callers use parts.front() without a check.
    std::vector<TPart> Split() const {
        if (TrimText(Text).empty())
            Fail("it is empty; give a model such as HKY{2}+F{0.3,0.2,0.2,0.3}.");
        std::vector<TPart> parts;
        size_t start = 0;
        int depth = 0;
        // The loop runs one step past the end and sees a '+' there, which closes the last part in
        // the same way as the others.
        for (size_t i = 0; i <= Text.size(); ++i) {
            const char c = i < Text.size() ? Text[i] : '+';
            if (c == '{') {
                // Nesting is refused, so depth is 0 or 1 from here on. Positions in messages count
                // from 1, hence i + 1.
                if (++depth > 1)
                    Fail("a '{' inside braces at character " + std::to_string(i + 1) + ".");
            } else if (c == '}') {
                if (--depth < 0)
                    Fail("a '}' with no '{' at character " + std::to_string(i + 1) + ".");
            } else if (c == '+' && depth == 0) {
                // A '+' inside braces does not get here, so a number such as 1e+5 stays whole.
                parts.push_back(Part(Text.substr(start, i - start), start));
                start = i + 1;
            }
        }
        // With an open brace the '+' at the end is skipped and the last part is missing from the
        // list, so the list must not be returned.
        if (depth != 0)
            Fail("a '{' is not closed.");
        return parts;
    }

    // Takes one part to pieces. Split has matched the braces, so a '{' in the text has its '}'
    // after it. The offset at counts from 0 and is one past the '+', which makes it the '+' sign's
    // own position counted from 1, as the message needs.
    TPart Part(const std::string& text, size_t at) const {
        TPart part;
        part.Text = text;
        const size_t open = text.find('{');
        part.Written = TrimText(text.substr(0, open));
        part.Name = Upper(part.Written);
        if (part.Name.empty())
            Fail(at == 0 ? "no model name before the first '+'; give one such as HKY{2}."
                         : "an empty part after the '+' at character " + std::to_string(at) + ".");
        if (open == std::string::npos) {
            if (part.Name.find_first_of(" \t") != std::string::npos)
                Fail("'" + text + "' holds a blank; write the model without blanks.");
            return part;
        }
        const size_t close = text.find('}', open);
        // Catches leftovers such as the {3} in HKY{2}{3}, which Split accepts because its braces
        // balance.
        if (TrimText(text.substr(close + 1)).size() != 0)
            Fail("'" + text.substr(close + 1) + "' after the braces of '" + text +
                 "' cannot be read.");
        part.Values.emplace();
        const std::string inside = text.substr(open + 1, close - open - 1);
        size_t from = 0;
        for (;;) {
            // A comma and a slash both separate values, so {0.3,0.7} and {0.3/0.7} read the same.
            const size_t comma = inside.find_first_of(",/", from);
            // For the last value comma is npos; the length is then far larger than what is left,
            // and substr stops at the end of the text.
            const std::string item = TrimText(inside.substr(from, comma - from));
            const std::optional<double> value = TryStrToFloat(item);
            if (!value)
                Fail("'" + item + "' in '" + text + "' is not a number.");
            part.Values->push_back(*value);
            if (comma == std::string::npos)
                break;
            from = comma + 1;
        }
        return part;
    }

    // Requires part.Values to be set, so callers deal with missing braces first. The optional
    // display replaces the upper-case name in the message.
    void Count(const TPart& part, size_t expected, const std::string& meaning,
               const std::string& display = "") const {
        if (part.Values->size() != expected)
            Fail((display.empty() ? part.Name : display) + " takes " + meaning +
                 " in its braces, not " + std::to_string(part.Values->size()) + " values.");
    }

    // There is no default: a simulation has no data to estimate kappa from, so a bare HKY fails
    // with an example of what to write.
    double Kappa(const TPart& part) const {
        if (!part.Values)
            Fail(part.Name +
                 " needs kappa, the transition/transversion rate ratio, for a "
                 "simulation: write " +
                 part.Name + "{kappa}, for example " + part.Name + "{2.0}.");
        Count(part, 1, "one value (kappa)");
        const double kappa = part.Values->front();
        if (!(kappa > 0))
            Fail("kappa must be greater than 0, not " + FormatFixed(kappa, 5) + ".");
        return kappa;
    }

    // Looks up the model and fills its rate parameters. Frequencies are left to Read, which may
    // still change gene.ModelKind once it knows about +F.
    void ReadModel(const TPart& part, TInitGene& gene) {
        const std::string& name = part.Name;
        // Tested before the lookup, since a name with a '*' in it would otherwise be reported
        // simply as unknown.
        if (const size_t star = name.find('*'); star != std::string::npos)
            Fail("'" + part.Text.substr(part.Text.find('*')) +
                 "' is IQ-TREE's heterotachy (GHOST) model, several sets of branch lengths "
                 "mixed along the alignment; Vantor simulates one length per branch: give the "
                 "model without it.");
        Named = NamedModelOf(part.Written);
        if (!Named)
            Fail("'" + part.Text + "' is not a model IQ-TREE names; the nucleotide models are " +
                 NucleotideNames() + " and six-digit rate codes such as 010020.");
        if (Named->Family != mfNucleotide)
            Fail(OtherFamily(part, *Named));
        const std::string display(Named->Name);
        const TModelKind kind = Named->Kind;
        gene.ModelKind = kind;
        if (kind == mkK2P || kind == mkHKY) {
            // The gene stores half of kappa, so HKY{2} gives 1.
            gene.HalfKappa = Kappa(part) / 2;
            return;
        }
        if (kind == mkGTR) {
            Rates(part, display, gene);
            return;
        }
        // The kinds that remain have no free rates, so values in braces would have no use and are
        // refused.
        if (part.Values)
            Fail(display + " has no parameters to give in braces.");
    }

    // A model of another kind: what it is and what to write instead.
    static std::string OtherFamily(const TPart& part, const TNamedModel& model) {
        const std::string said = "'" + part.Text + "' is IQ-TREE's " +
                                 std::string(FamilyName(model.Family)) + " " +
                                 std::string(model.Name);
        switch (model.Family) {
        case mfAminoAcid:
        case mfBinary:
        case mfMorphological:
            return said + "; Vantor simulates DNA: use a nucleotide model such as "
                          "GTR{ac,ag,at,cg,ct}+F{a,c,g,t}.";
        case mfCodon:
            return said + "; Vantor simulates DNA site by site: use a nucleotide model such as "
                          "HKY{kappa}+F{a,c,g,t}, with +G{alpha} for rates that vary among sites.";
        default:
            return said + "; Vantor's models are reversible: the nearest is "
                          "GTR{ac,ag,at,cg,ct}+F{a,c,g,t}.";
        }
    }

    static std::string NucleotideNames() {
        std::string names;
        for (const TNamedModel& model : NamedModels())
            if (model.Family == mfNucleotide)
                names += (names.empty() ? "" : ", ") + std::string(model.Name);
        return names;
    }

    // The model of the same rates whose frequencies +F gives (TN for TNe).
    static std::string_view UnequalForm(const TNamedModel& model) {
        // Matching on the rate code finds the model with the same tied rates. GTR is the fallback
        // because it can express any set of six rates.
        for (const TNamedModel& other : NamedModels())
            if (other.Family == mfNucleotide && other.RateCode == model.RateCode &&
                !other.EqualFrequencies)
                return other.Name;
        return "GTR";
    }

    // The six rates of a rate code: G-T's class is 1, the values in braces
    // are the other classes' rates in the order in which the code first names
    // them. With five classes besides G-T's (GTR, SYM), a sixth value is G-T's.
    void Rates(const TPart& part, const std::string& display, TInitGene& gene) const {
        // The six digits of a rate code follow this order of pairs. For 010020 the G-T digit is 0,
        // so classes becomes 12 and names becomes ag,ct; the values {3,5} then give AG = 3, CT = 5
        // and 1 for the other four.
        static constexpr const char* Pairs[6] = {"AC", "AG", "AT", "CG", "CT", "GT"};
        const std::string_view code = Named->RateCode;
        std::string classes; // the free classes in order
        for (size_t i = 0; i < 5; ++i)
            if (code[i] != code[5] && classes.find(code[i]) == std::string::npos)
                classes += code[i];
        // Both texts serve the messages only. For 012210, names is ag,at and ties ends up as CT =
        // AG, CG = AT, AC = GT = 1.
        std::string names, ties;
        for (char c : classes) {
            std::string first;
            for (size_t i = 0; i < 6; ++i)
                if (code[i] == c) {
                    if (first.empty()) {
                        first = Pairs[i];
                        std::string lower = first;
                        for (char& l : lower)
                            l = static_cast<char>(std::tolower(static_cast<unsigned char>(l)));
                        names += (names.empty() ? "" : ",") + lower;
                    } else {
                        ties += std::string(ties.empty() ? "" : ", ") + Pairs[i] + " = " + first;
                    }
                }
        }
        std::string one;
        for (size_t i = 0; i < 6; ++i)
            if (code[i] == code[5])
                one += std::string(Pairs[i]) + " = ";
        ties += (ties.empty() ? "" : ", ") + one + "1";
        // A code with a single class, such as 000000, leaves nothing to choose: braces are refused
        // and all six rates become 1.
        if (classes.empty()) {
            if (part.Values)
                Fail(display + " has no parameters to give in braces.");
        } else if (!part.Values) {
            Fail(display + " needs its exchange rates for a simulation: write " + display + "{" +
                 names + "} in IQ-TREE's order (" + ties + ")" +
                 (classes.size() == 5 ? ", or all six rates" : "") + ".");
        }
        const std::vector<double> values = part.Values ? *part.Values : std::vector<double>();
        // A sixth value is meaningful only when each pair has its own class; with fewer classes
        // six values are an error like any other wrong count.
        const bool six = classes.size() == 5 && values.size() == 6;
        if (values.size() != classes.size() && !six) {
            std::string expected = std::to_string(classes.size()) + " rate" +
                                   (classes.size() == 1 ? "" : "s") + " (" + names + ")";
            if (classes.size() == 5)
                expected = "six rates (AC, AG, AT, CG, CT, GT) or five (GT = 1)";
            // Reached only when the count is wrong, so this call throws; it is used for its
            // wording.
            Count(part, classes.size(), expected, display);
        }
        for (double rate : values)
            if (!(rate >= 0))
                Fail("the " + display + " rates must be 0 or more; " + FormatFixed(rate, 5) +
                     " is not.");
        double rates[6];
        for (size_t i = 0; i < 6; ++i) {
            // The position of a digit in classes is also the position of its value. G-T's own
            // digit is not in classes, so its pairs get 1.
            const size_t at = classes.find(code[i]);
            rates[i] = at == std::string::npos ? 1.0 : values[at];
        }
        // The loop gave G-T the rate 1; the sixth value replaces it, and the other five are not
        // rescaled.
        if (six)
            rates[5] = values[5];
        gene.RateAC = rates[0];
        gene.RateAG = rates[1];
        gene.RateAT = rates[2];
        gene.RateCG = rates[3];
        gene.RateCT = rates[4];
        gene.RateGT = rates[5];
    }

    // The addition's kind: F, I, G or R; anything else fails.
    std::string Kind(const TPart& part) const {
        // The accepted names come first, then particular forms with a message of their own, then
        // the general tests on the first letter. The order matters: the test for a leading F would
        // otherwise hide the messages for FO, FU, F1X4 and F3X4.
        const std::string& name = part.Name;
        if (name == "F" || name == "FQ")
            return "F";
        if (name == "I")
            return "I";
        if (name == "GC")
            return "G";
        const char first = name.front();
        // Accepts names such as G4 or R3. Whether the number is in range or fits the values is
        // left to Gamma and FreeRate.
        const bool digitsAfter =
            name.size() > 1 && std::all_of(name.begin() + 1, name.end(), [](char c) {
                return std::isdigit(static_cast<unsigned char>(c)) != 0;
            });
        if ((first == 'G' || first == 'R') && (name.size() == 1 || digitsAfter))
            return std::string(1, first);
        if (name == "FO")
            Fail("+" + name + " estimates the frequencies from data; give them as +F{a,c,g,t}.");
        if (name == "FU")
            Fail("+FU names frequencies without giving them; give them as +F{a,c,g,t} (the "
                 "pi(A) to pi(T) of IQ-TREE's report).");
        if (name == "F1X4" || name == "F3X4")
            Fail("+" + name +
                 " is IQ-TREE's codon frequency model; give the frequencies of the "
                 "four bases as +F{a,c,g,t}.");
        if (first == 'F')
            Fail("+" + part.Text +
                 " is a frequency form Vantor does not have; give the "
                 "frequencies as +F{a,c,g,t}, or +FQ for equal ones.");
        if (name.starts_with("ASC"))
            Fail("+" + part.Text +
                 " is one of IQ-TREE's other ascertainment corrections; Vantor keeps the "
                 "columns that vary: write +ASC.");
        if (first == 'H' && (name.size() == 1 || digitsAfter))
            Fail("+" + part.Text +
                 " is IQ-TREE's heterotachy (GHOST) model, several sets of "
                 "branch lengths mixed along the alignment; Vantor simulates one length per "
                 "branch: give the model without it.");
        if (first == 'P' && (name.size() == 1 || digitsAfter))
            Fail("+" + part.Text +
                 " is IQ-TREE's polymorphism-aware model (PoMo), which Vantor "
                 "does not have: give the model without it.");
        Fail("'+" + part.Text +
             "' cannot be read; the additions are +F{a,c,g,t}, +I{p}, "
             "+G{alpha}, +Gk{alpha}, +GC{alpha} and +R{w1,r1,...}.");
    }

    // Returns the four frequencies scaled to sum to 1, so +F{3,2,2,3} gives 0.3, 0.2, 0.2 and 0.3.
    std::vector<double> Frequencies(const TPart& part) {
        if (part.Name == "FQ") {
            if (part.Values)
                Fail("+FQ means equal frequencies and takes no values.");
            // Returns without setting FrequenciesGiven, so Read leaves JC and K2P as they are.
            return std::vector<double>(4, 0.25);
        }
        if (!part.Values)
            Fail("+F alone takes the frequencies from data; give them as +F{a,c,g,t}.");
        Count(part, 4, "four frequencies (A, C, G, T)");
        double sum = 0;
        for (double f : *part.Values) {
            if (!(f >= 0))
                Fail("the frequencies must be 0 or more; " + FormatFixed(f, 5) + " is not.");
            sum += f;
        }
        if (!(sum > 0))
            Fail("the frequencies sum to 0; give at least one above 0.");
        std::vector<double> frequencies = *part.Values;
        for (double& f : frequencies)
            f /= sum;
        FrequenciesGiven = true;
        return frequencies;
    }

    double InvariableProportion(const TPart& part) const {
        if (!part.Values)
            Fail("+I needs the proportion of invariable sites for a simulation: write +I{p}, "
                 "for example +I{0.2}.");
        Count(part, 1, "one value (the proportion)");
        const double p = part.Values->front();
        // The upper bound is exclusive because SetFreeRates divides by 1 - p, and because p = 1
        // would leave no variable site.
        if (!(p >= 0 && p < 1))
            Fail("the proportion of invariable sites must be from 0 up to (not including) 1, "
                 "not " +
                 FormatFixed(p, 5) + ".");
        return p;
    }

    void Gamma(const TPart& part, TInitGene& gene) const {
        if (!part.Values)
            Fail("+" + part.Name + " needs the gamma shape for a simulation: write +" + part.Name +
                 "{alpha}, for example +" + part.Name + "{0.5}.");
        Count(part, 1, "one value (the shape alpha)");
        const double alpha = part.Values->front();
        if (!(alpha > 0))
            Fail("the gamma shape must be greater than 0, not " + FormatFixed(alpha, 5) + ".");
        gene.Gamma = true;
        gene.Alpha = alpha;
        if (part.Name == "GC") {
            // Zero categories stand for +GC's continuous gamma distribution, which is not cut into
            // classes.
            gene.GammaCats = 0;
            return;
        }
        // A bare +G means 4 categories and +G8 means 8. A number that cannot be converted becomes
        // -1 and is caught by the range check below.
        const int32_t k = part.Name.size() == 1 ? 4 : StrToIntDef(part.Name.substr(1), -1);
        if (k < 2 || k > 32)
            Fail("+" + part.Name + ": the number of gamma categories must be from 2 to 32.");
        gene.GammaCats = k;
    }

    // Checks only the shape of the values. +R2 must come with two pairs, as in
    // +R2{0.5,0.5,0.5,1.5}, while a bare +R takes any number of pairs.
    void FreeRate(const TPart& part) {
        if (!part.Values)
            Fail("+" + part.Name + " needs its weights and rates for a simulation: write +" +
                 part.Name + "{w1,r1,w2,r2,...}.");
        const size_t values = part.Values->size();
        if (values % 2 != 0)
            Fail("+" + part.Name + " takes pairs of weight and rate; " + std::to_string(values) +
                 " values do not pair up.");
        if (part.Name.size() > 1 &&
            StrToIntDef(part.Name.substr(1), -1) != static_cast<int32_t>(values / 2))
            Fail("+" + part.Name + " promises " + part.Name.substr(1) + " categories but gives " +
                 std::to_string(values / 2) + ".");
        // Only the address is kept, for SetFreeRates to use later in the same ReadAdditions call,
        // while the parts still exist.
        FreeRatePart = &part;
    }

    // +R's pairs as FREERATE= holds them. With +I, IQ-TREE writes weights of all
    // sites, which sum to 1 - p; FREERATE= takes weights of the variable sites.
    void SetFreeRates(TInitGene& gene) const {
        // Weights stand at the even positions and rates at the odd ones, hence the steps of two
        // below.
        const TPart& part = *FreeRatePart;
        std::vector<double> values = *part.Values;
        double weights = 0;
        for (size_t i = 0; i < values.size(); i += 2)
            weights += values[i];
        // With +I{0.2}+R2{0.4,0.5,0.4,1.5} the weights sum to 0.8 = 1 - 0.2, so each is divided by
        // 0.8 and becomes 0.5. Weights with another sum, such as 1, are left as written. The
        // tolerance allows for rounded numbers.
        if (gene.PInv > 0 && std::fabs(weights - (1 - gene.PInv)) <= 1e-4)
            for (size_t i = 0; i < values.size(); i += 2)
                values[i] /= 1 - gene.PInv;
        std::string list = "(";
        for (size_t i = 0; i < values.size(); ++i)
            list += (i ? "," : "") + FormatNumber(values[i]);
        list += ")";
        // The parsed result is dropped; the call checks the list before it is stored, and an error
        // is reported with the model string in front.
        try {
            ParseFreeRates(list);
        } catch (const TVantorError& error) {
            Fail("+" + part.Name + ": " + error.what());
        }
        gene.FreeRates = list;
    }

    const std::string& Text;
    int32_t GeneticCode = StandardCode;
    // Set by ReadModel, ReadCharacters and CharacterModel. Read, Rates and Codons dereference it,
    // so one of those must have run first.
    std::optional<TNamedModel> Named;
    bool FrequenciesGiven = false;
    const TPart* FreeRatePart = nullptr;
};

} // namespace

// The genetic code matters only when the string names a codon model.
TInitGene ReadModelString(const std::string& text, int32_t geneticCode) {
    return TModelReader(text, geneticCode).Read();
}

// Expects the substitution part without rate parts, the form in which ReadWithCharacters stores it
// in gene.CharModel.
TCharModel ReadCharModel(const std::string& text, int32_t geneticCode) {
    return TModelReader(text, geneticCode).ReadCharacters();
}

// Returns 0 both for a type that is not a codon type and for a code number that is not known.
// Plain CODON gives the standard code.
int32_t GeneticCodeOfDataType(const std::string& text) {
    const std::string type = Upper(TrimText(text));
    if (!type.starts_with("CODON"))
        return 0;
    const std::string number = type.substr(5);
    if (number.empty())
        return StandardCode;
    // At most two characters, all of them digits, reach stoi, so it can neither throw nor
    // overflow.
    if (number.size() > 2 ||
        !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return 0;
    const int32_t n = std::stoi(number);
    return GeneticCodeOf(n) ? n : 0;
}

// The inverse of GeneticCodeOfDataType. The standard code gets the bare name even if its number
// was written out, so the results can be compared as text.
std::string CodonDataType(int32_t geneticCode) {
    return geneticCode == StandardCode ? "CODON" : "CODON" + std::to_string(geneticCode);
}

bool ValidDataType(const std::string& text) {
    // Case and surrounding blanks do not matter. An empty text is not valid here, although
    // GeneCharModel accepts an empty data type.
    const std::string type = Upper(TrimText(text));
    return type == "DNA" || type == "PROTEIN" || type == "BINARY" || type == "MORPH" ||
           GeneticCodeOfDataType(text) != 0;
}

// False for an invalid name as well as for DNA, so a false result does not by itself mean DNA.
bool IsOtherDataType(const std::string& text) {
    return ValidDataType(text) && Upper(TrimText(text)) != "DNA";
}

bool ValidCharModel(const std::string& text) {
    // A codon model's +F{...} has as many values as its code has sense codons
    // (61, 60 under CODON2, ...): any code Vantor knows will do here.
    for (const TGeneticCode& code : GeneticCodes()) {
        // The first code under which the text can be read decides. An exception just means trying
        // the next one, and the answer is false when none is left.
        try {
            ReadCharModel(text, code.Number);
            return true;
        } catch (const TVantorError&) {
        }
    }
    return false;
}

// Reads the stored substitution text again under the code named by the gene's data type, and
// checks that the two agree. An empty data type skips the check and uses the standard code.
TCharModel GeneCharModel(const TInitGene& gene) {
    const int32_t code = GeneticCodeOfDataType(gene.DataType);
    TCharModel model = ReadCharModel(gene.CharModel, code != 0 ? code : StandardCode);
    std::string type = Upper(TrimText(gene.DataType));
    // Brings the gene's spelling into the form that Codons puts in model.DataType; otherwise two
    // spellings of the same code would be reported as a mismatch.
    if (code != 0)
        type = CodonDataType(code);
    if (!type.empty() && type != model.DataType)
        throw TFormatError("DATATYPE=" + gene.DataType + " does not fit the model " +
                           gene.CharModel + ", whose data type is " + model.DataType + ".");
    return model;
}

} // namespace vantor
