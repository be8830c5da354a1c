#include "engine/ModelString.h"

#include "base/Errors.h"
#include "base/TextConvert.h"
#include "engine/ModelTable.h"
#include "engine/RateSchemes.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>
#include <vector>

namespace vantor {

namespace {

// The shortest text that reads back as the same double, whatever the locale.
std::string FormatNumber(double value) {
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

std::string Upper(std::string_view text) {
    std::string upper(text);
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

// A part of the string: its name ("HKY", "G4") and, when it has braces, their
// values.
struct TPart {
    std::string Text; // as written, for messages
    std::string Name; // upper case, without the braces
    std::optional<std::vector<double>> Values;
};

class TModelReader {
public:
    explicit TModelReader(const std::string& text) : Text(text) {}

    TInitGene Read() {
        const std::vector<TPart> parts = Split();
        TInitGene gene;
        gene.Rate = 1.0;
        ReadModel(parts.front(), gene);
        std::vector<double> frequencies(4, 0.25);
        bool freeRate = false;
        std::vector<std::string> seen;
        for (size_t i = 1; i < parts.size(); ++i) {
            const TPart& part = parts[i];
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
        if (freeRate && gene.Gamma)
            Fail("+R and +G are two rate schemes; give one of them.");
        if (freeRate)
            SetFreeRates(gene);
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

private:
    [[noreturn]] void Fail(const std::string& message) const {
        throw TFormatError("Model string '" + Text + "': " + message);
    }

    std::vector<TPart> Split() const {
        if (TrimText(Text).empty())
            Fail("it is empty; give a model such as HKY{2}+F{0.3,0.2,0.2,0.3}.");
        std::vector<TPart> parts;
        size_t start = 0;
        int depth = 0;
        for (size_t i = 0; i <= Text.size(); ++i) {
            const char c = i < Text.size() ? Text[i] : '+';
            if (c == '{') {
                if (++depth > 1)
                    Fail("a '{' inside braces at character " + std::to_string(i + 1) + ".");
            } else if (c == '}') {
                if (--depth < 0)
                    Fail("a '}' with no '{' at character " + std::to_string(i + 1) + ".");
            } else if (c == '+' && depth == 0) {
                parts.push_back(Part(Text.substr(start, i - start), start));
                start = i + 1;
            }
        }
        if (depth != 0)
            Fail("a '{' is not closed.");
        return parts;
    }

    TPart Part(const std::string& text, size_t at) const {
        TPart part;
        part.Text = text;
        const size_t open = text.find('{');
        part.Name = Upper(TrimText(text.substr(0, open)));
        if (part.Name.empty())
            Fail(at == 0 ? "no model name before the first '+'; give one such as HKY{2}."
                         : "an empty part after the '+' at character " + std::to_string(at) + ".");
        if (open == std::string::npos) {
            if (part.Name.find_first_of(" \t") != std::string::npos)
                Fail("'" + text + "' holds a blank; write the model without blanks.");
            return part;
        }
        const size_t close = text.find('}', open);
        if (TrimText(text.substr(close + 1)).size() != 0)
            Fail("'" + text.substr(close + 1) + "' after the braces of '" + text +
                 "' cannot be read.");
        part.Values.emplace();
        const std::string inside = text.substr(open + 1, close - open - 1);
        size_t from = 0;
        for (;;) {
            const size_t comma = inside.find(',', from);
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

    void Count(const TPart& part, size_t expected, const std::string& meaning) const {
        if (part.Values->size() != expected)
            Fail(part.Name + " takes " + meaning + " in its braces, not " +
                 std::to_string(part.Values->size()) + " values.");
    }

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

    void ReadModel(const TPart& part, TInitGene& gene) const {
        const std::string& name = part.Name;
        const TModelInfo* model = ModelOfStringName(name);
        const TModelKind kind = model ? model->Kind : mkJC;
        if (model && !model->UsesKappa && !model->UsesExchangeRates) {
            if (part.Values)
                Fail(name + " has no parameters to give in braces.");
            gene.ModelKind = kind;
        } else if (model && model->UsesKappa) {
            gene.ModelKind = kind;
            gene.HalfKappa = Kappa(part) / 2;
        } else if (model && model->UsesExchangeRates) {
            if (!part.Values)
                Fail("GTR needs its exchange rates for a simulation: write "
                     "GTR{ac,ag,at,cg,ct,gt} (or the first five, gt being 1).");
            std::vector<double> rates = *part.Values;
            if (rates.size() == 5)
                rates.push_back(1.0);
            if (rates.size() != 6)
                Count(part, 6, "six rates (AC, AG, AT, CG, CT, GT) or five (GT = 1)");
            for (double rate : rates)
                if (!(rate >= 0))
                    Fail("the GTR rates must be 0 or more; " + FormatFixed(rate, 5) + " is not.");
            gene.ModelKind = mkGTR;
            gene.RateAC = rates[0];
            gene.RateAG = rates[1];
            gene.RateAT = rates[2];
            gene.RateCG = rates[3];
            gene.RateCT = rates[4];
            gene.RateGT = rates[5];
        } else {
            Fail("'" + part.Text +
                 "' is not a model this simulator has; use JC, F81, K2P (K80), HKY or GTR.");
        }
    }

    // The addition's kind: F, I, G or R; anything else fails.
    std::string Kind(const TPart& part) const {
        const std::string& name = part.Name;
        if (name == "F" || name == "FQ")
            return "F";
        if (name == "I")
            return "I";
        if (name == "GC")
            return "G";
        const char first = name.front();
        const bool digitsAfter =
            name.size() > 1 && std::all_of(name.begin() + 1, name.end(), [](char c) {
                return std::isdigit(static_cast<unsigned char>(c)) != 0;
            });
        if ((first == 'G' || first == 'R') && (name.size() == 1 || digitsAfter))
            return std::string(1, first);
        if (name == "FO" || name == "FU")
            Fail("+" + name + " estimates the frequencies from data; give them as +F{a,c,g,t}.");
        Fail("'+" + part.Text +
             "' cannot be read; the additions are +F{a,c,g,t}, +I{p}, "
             "+G{alpha}, +Gk{alpha}, +GC{alpha} and +R{w1,r1,...}.");
    }

    std::vector<double> Frequencies(const TPart& part) {
        if (part.Name == "FQ") {
            if (part.Values)
                Fail("+FQ means equal frequencies and takes no values.");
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
            gene.GammaCats = 0;
            return;
        }
        const int32_t k = part.Name.size() == 1 ? 4 : StrToIntDef(part.Name.substr(1), -1);
        if (k < 2 || k > 32)
            Fail("+" + part.Name + ": the number of gamma categories must be from 2 to 32.");
        gene.GammaCats = k;
    }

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
        FreeRatePart = &part;
    }

    // +R's pairs as FREERATE= holds them. With +I, IQ-TREE writes weights of all
    // sites, which sum to 1 - p; FREERATE= takes weights of the variable sites.
    void SetFreeRates(TInitGene& gene) const {
        const TPart& part = *FreeRatePart;
        std::vector<double> values = *part.Values;
        double weights = 0;
        for (size_t i = 0; i < values.size(); i += 2)
            weights += values[i];
        if (gene.PInv > 0 && std::fabs(weights - (1 - gene.PInv)) <= 1e-4)
            for (size_t i = 0; i < values.size(); i += 2)
                values[i] /= 1 - gene.PInv;
        std::string list = "(";
        for (size_t i = 0; i < values.size(); ++i)
            list += (i ? "," : "") + FormatNumber(values[i]);
        list += ")";
        try {
            ParseFreeRates(list);
        } catch (const TVantorError& error) {
            Fail("+" + part.Name + ": " + error.what());
        }
        gene.FreeRates = list;
    }

    const std::string& Text;
    bool FrequenciesGiven = false;
    const TPart* FreeRatePart = nullptr;
};

} // namespace

TInitGene ReadModelString(const std::string& text) { return TModelReader(text).Read(); }

} // namespace vantor
