#include "control/BatchInterpreter.h"

#include "base/Errors.h"

#include "base/TextConvert.h"
#include "base/TextFile.h"
#include "control/GeneFields.h"
#include "engine/ModelTable.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace vantor {

namespace {

std::string Upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

bool Contains(const std::string& text, char c) { return text.find(c) != std::string::npos; }

bool IsYes(const std::string& value) { return Upper(value) == "YES"; }

// Where the pairs of a section go: the panel (branch 0) or an override's set.
class TPairTarget {
public:
    virtual ~TPairTarget() = default;
    // Returns true when the pair fails.
    virtual bool Apply(const std::string& key, const std::string& value) = 0;
};

// Applies pairs until the list is empty; true when any pair or the split failed.
bool ApplyPairs(std::string list, TPairTarget& target) {
    bool failed = false;
    while (!TrimText(list).empty()) {
        std::string key;
        std::string value;
        if (SplitPair(list, key, value))
            return true;
        if (target.Apply(key, value))
            failed = true;
    }
    return failed;
}

// The model's kind (as an index of the window's choice), -1 for no model.
int ModelIndex(const std::string& value) {
    const TModelInfo* model = ModelOfBatchKey(value);
    return model ? static_cast<int>(model->Kind) : -1;
}

// "(a,b,...)" with one part for each of the n fields: the n - 1 parts before
// the commas and the remainder after the last. Returns false when the brackets
// or the commas are missing; the parts found are given all the same.
bool SplitParts(const std::string& value, std::vector<std::string>& parts, size_t& found) {
    found = 0;
    if (value.size() < 2 || value.front() != '(' || value.back() != ')')
        return false;
    std::string rest = value.substr(1, value.size() - 2);
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        const size_t comma = rest.find(',');
        if (comma == std::string::npos) {
            parts.back() = rest;
            return false;
        }
        parts[i] = rest.substr(0, comma);
        rest = rest.substr(comma + 1);
        found = i + 1;
    }
    parts.back() = rest;
    return true;
}

// The next "/" that separates sections; a "/" between braces or double quotes
// belongs to a value (POW{1.7/100}, ROOTSEQ="data/root.fas").
size_t FindSectionSlash(const std::string& text) {
    int depth = 0;
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '"')
            quoted = !quoted;
        else if (quoted)
            continue;
        else if (text[i] == '{')
            ++depth;
        else if (text[i] == '}' && depth > 0)
            --depth;
        else if (text[i] == '/' && depth == 0)
            return i;
    }
    return std::string::npos;
}

// A text value trimmed and without the double quotes around it, if any.
std::string TextValue(const std::string& value) {
    std::string text = TrimText(value);
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
        text = text.substr(1, text.size() - 2);
    return text;
}

// A key's value into the panel: texts as given (they are converted when the
// panel is read), switches on for YES, the model by its name.
bool SetPanelField(const TGeneField& field, TGenePanel& panel, const std::string& value) {
    switch (field.Kind) {
    case TFieldKind::Whole:
    case TFieldKind::Decimal:
    case TFieldKind::Halved:
        panel.*field.Text = value;
        return false;
    case TFieldKind::Text:
        if (field.Valid && !field.Valid(TextValue(value)))
            return true;
        panel.*field.Text = TextValue(value);
        return false;
    case TFieldKind::Switch:
        panel.*field.Checked = IsYes(value);
        return false;
    case TFieldKind::Choice: {
        const int index = ModelIndex(value);
        if (index < 0)
            return true;
        panel.*field.Chosen = index;
        return false;
    }
    }
    return true;
}

// A key's value into a branch's gene: numbers converted at once (kappa halved),
// switches on for YES, the model by its name.
bool SetGeneField(const TGeneField& field, TInitGene& gene, const std::string& value) {
    switch (field.Kind) {
    case TFieldKind::Whole: {
        const auto number = TryStrToInt(TrimText(value));
        if (!number)
            return true;
        gene.*field.WholeValue = *number;
        return false;
    }
    case TFieldKind::Decimal:
    case TFieldKind::Halved: {
        const auto number = TryStrToFloat(TrimText(value));
        if (!number)
            return true;
        gene.*field.Value = field.Kind == TFieldKind::Halved ? *number / 2 : *number;
        return false;
    }
    case TFieldKind::Switch:
        gene.*field.On = IsYes(value);
        return false;
    case TFieldKind::Text:
        if (field.Valid && !field.Valid(TextValue(value)))
            return true;
        gene.*field.TextValue = TextValue(value);
        return false;
    case TFieldKind::Choice: {
        const int index = ModelIndex(value);
        if (index < 0)
            return true;
        gene.*field.Model = static_cast<TModelKind>(index);
        return false;
    }
    }
    return true;
}

const char* const GammaKey = "GAMMAALPHA";
const char* const RatesKey = "GENRESPAR";

class TPanelTarget : public TPairTarget {
public:
    explicit TPanelTarget(TGenePanel& panel) : Panel(panel) {}

    bool Apply(const std::string& key, const std::string& value) override {
        if (const TGeneField* field = FindGeneField(key, TKeyPlace::Section))
            return SetPanelField(*field, Panel, value);
        if (key == GammaKey) {
            const double alpha = TryStrToFloat(TrimText(value)).value_or(-1.0);
            if (alpha < 0)
                return true;
            Panel.GammaBox = alpha > 0;
            if (alpha > 0)
                Panel.AlphaBox = value;
            return false;
        }
        if (key == RatesKey) {
            if (value.size() < 2 || value.front() != '(' || value.back() != ')')
                return true;
            const std::vector<const TGeneField*> fields = CombinedGeneFields(RatesKey);
            std::vector<std::string> parts(fields.size());
            size_t found = 0;
            const bool complete = SplitParts(value, parts, found);
            // The parts found are written even when a comma is missing.
            for (size_t i = 0; i < found; ++i)
                Panel.*fields[i]->Text = parts[i];
            Panel.*fields.back()->Text = parts.back();
            return !complete;
        }
        return true;
    }

private:
    TGenePanel& Panel;
};

class TOverrideTarget : public TPairTarget {
public:
    explicit TOverrideTarget(TInitGene& gene) : Gene(gene) {}

    bool Apply(const std::string& key, const std::string& value) override {
        if (const TGeneField* field = FindGeneField(key, TKeyPlace::Section))
            return SetGeneField(*field, Gene, value);
        if (key == GammaKey) {
            const double alpha = TryStrToFloat(TrimText(value)).value_or(-1.0);
            if (alpha < 0)
                return true;
            Gene.Gamma = alpha > 0;
            if (alpha > 0)
                Gene.Alpha = alpha;
            return false;
        }
        if (key == RatesKey) {
            const std::vector<const TGeneField*> fields = CombinedGeneFields(RatesKey);
            std::vector<std::string> parts(fields.size());
            size_t found = 0;
            if (!SplitParts(value, parts, found))
                return true;
            // All or nothing: the rates are set only when every part converts.
            std::vector<double> rates;
            for (const std::string& part : parts) {
                const auto number = TryStrToFloat(TrimText(part));
                if (!number)
                    return true;
                rates.push_back(*number);
            }
            for (size_t i = 0; i < fields.size(); ++i)
                Gene.*fields[i]->Value = rates[i];
            return false;
        }
        return true;
    }

private:
    TInitGene& Gene;
};

class TOutputTarget : public TPairTarget {
public:
    explicit TOutputTarget(TRunSettings& settings) : Settings(settings) {}

    bool Apply(const std::string& key, const std::string& value) override {
        if (key == "NREPS") {
            if (StrToIntDef(value, -1) < 1)
                return true;
            Settings.NReps = value;
            return false;
        }
        if (key == "DIR") {
            Settings.OutputDir = value;
            return false;
        }
        if (key == "PREFIX") {
            Settings.Prefix = value;
            return false;
        }
        if (key == "ANC") {
            Settings.Ancestral = IsYes(value);
            return false;
        }
        if (key == "RATES") {
            Settings.SiteRates = IsYes(value);
            return false;
        }
        if (key == "REPRATES") {
            Settings.RatesPerReplicate = IsYes(value);
            return false;
        }
        if (key == "ANCFILE") {
            Settings.AncestralFile = IsYes(value);
            return false;
        }
        if (key == "ENGINE") {
            const std::optional<TEngineKind> engine = EngineNamed(value);
            if (!engine)
                return true;
            Settings.Engine = *engine;
            return false;
        }
        if (key == "GZIP") {
            Settings.Gzip = IsYes(value);
            return false;
        }
        if (key == "FORMAT") {
            // "PHY" stays refused as it always was: PHYLIP is strict or relaxed.
            const TFormatInfo* format = FormatOfBatchKey(value);
            if (!format)
                return true;
            Settings.Format = format->Format;
            return false;
        }
        return true;
    }

private:
    TRunSettings& Settings;
};

class THeadTarget : public TPairTarget {
public:
    explicit THeadTarget(TGenePanel& panel) : Panel(panel) {}

    bool Apply(const std::string& key, const std::string& value) override {
        if (const TGeneField* field = FindGeneField(key, TKeyPlace::Head))
            return SetPanelField(*field, Panel, value);
        return true;
    }

private:
    TGenePanel& Panel;
};

bool GeneCommand(TSession& session, const std::string& argument, TSessionView& view) {
    const size_t blank = argument.find(' ');
    if (blank == std::string::npos)
        return true;
    const std::string word = argument.substr(0, blank);
    const int32_t geneNumber = StrToIntDef(word, -1);
    if (geneNumber < 1 || geneNumber > static_cast<int32_t>(session.GeneList.size()))
        return true;

    session.GenePanel.GeneNBox = word;
    SelectGene(session, view);

    const std::string rest = argument.substr(blank + 1);
    const size_t slash = FindSectionSlash(rest);
    if (slash == std::string::npos)
        return true;
    THeadTarget head(session.GenePanel);
    if (ApplyPairs(rest.substr(0, slash), head))
        return true;

    std::string sections = rest.substr(slash + 1);
    for (;;) {
        const size_t next = FindSectionSlash(sections);
        const std::string section = sections.substr(0, next);
        const size_t colon = section.find(':');
        if (colon == std::string::npos)
            return true;
        const int32_t branch = StrToIntDef(section.substr(0, colon), -1);
        if (branch < 0)
            return true;
        const std::string pairs = section.substr(colon + 1);
        if (branch == 0) {
            TPanelTarget panel(session.GenePanel);
            if (ApplyPairs(pairs, panel))
                return true;
        } else {
            // The branch's root sequence is the panel's; everything else starts
            // from zero.
            TInitGene gene;
            for (const TGeneField& field : GeneFields())
                if (field.Place == TKeyPlace::Head)
                    ReadGeneField(field, session.GenePanel, gene);
            TOverrideTarget target(gene);
            const bool failed = ApplyPairs(pairs, target);
            session.BranchOverrides.Add({geneNumber, branch}, gene);
            if (failed)
                return true;
        }
        if (next == std::string::npos)
            return false;
        sections = sections.substr(next + 1);
    }
}

} // namespace

bool SplitPair(std::string& list, std::string& key, std::string& value) {
    list += ' ';
    const size_t equals = list.find('=');
    if (equals == std::string::npos)
        return true;
    key = Upper(TrimText(list.substr(0, equals)));
    const std::string after = TrimText(list.substr(equals + 1));
    const size_t blank = after.find(' ');
    if (blank == std::string::npos) {
        value = after;
        list.clear();
    } else {
        value = TrimText(after.substr(0, blank));
        list = TrimText(after.substr(blank + 1));
    }
    return false;
}

bool ExecuteBatchCommand(TSession& session, const std::string& command, TSessionView& view) {
    const std::string upper = Upper(command);
    if (upper == "EXECUTE") {
        ++session.ExecuteCount;
        RunSessionSimulation(session, view);
        return false;
    }
    if (upper == "CLEARGENES") {
        ResetGenes(session, session.BranchOverrides);
        return false;
    }
    const size_t blank = command.find(' ');
    if (blank == std::string::npos)
        return true;
    const std::string keyword = Upper(TrimText(command.substr(0, blank)));
    const std::string argument = TrimText(command.substr(blank));

    if (keyword == "TREE" || keyword == "TREES") {
        if (Contains(argument, ' ') || Contains(argument, '='))
            return true;
        session.RunSettings.TreeFile = argument;
        // TREES: every tree of the file, one set of replicates each.
        session.RunSettings.EveryTree = keyword == "TREES";
        return false;
    }
    if (keyword == "OUTPUT") {
        TOutputTarget output(session.RunSettings);
        return ApplyPairs(argument, output);
    }
    if (keyword == "NGENES") {
        if (Contains(argument, ' ') || Contains(argument, '='))
            return true;
        const int32_t n = StrToIntDef(argument, -1);
        if (n < 1)
            return true;
        MakeGenes(session, n);
        session.GenePanel.NGeneBox = argument;
        session.GenePanel.SpinnerMax = n;
        session.BranchOverrides.Clear();
        return false;
    }
    if (keyword == "GENE")
        return GeneCommand(session, argument, view);
    return true;
}

void RunBatchFile(TSession& session, const std::string& path, TSessionView& view) {
    session.BatchMode = true;
    session.ExecuteCount = 0;
    struct TFinish {
        TSession& Session;
        TSessionView& View;
        ~TFinish() {
            View.ShowBatchProgress("Batch File Processing Complete");
            Session.BatchMode = false;
        }
    } finish{session, view};

    std::vector<std::string> lines;
    try {
        lines = ReadTextLines(path);
    } catch (TVantorError& error) {
        error.AddPlace("batch file " + path);
        throw;
    }
    // An empty file is read as one empty line.
    if (lines.empty())
        lines.emplace_back();
    const std::string lineCount = std::to_string(lines.size());

    std::string pending;
    bool quit = false;
    bool failed = true;
    size_t lineNumber = 0;
    for (const std::string& text : lines) {
        ++lineNumber;
        view.ShowBatchProgress("Processing Line " + std::to_string(lineNumber) + " of " +
                               lineCount + " of Batchfile");
        const std::string trimmed = TrimText(text);
        if (trimmed.empty() || trimmed[0] == '#')
            continue;
        std::string line = text + " ";
        size_t semicolon = 0;
        while (!quit && (semicolon = line.find(';')) != std::string::npos) {
            std::string command = pending + " " + line.substr(0, semicolon + 1);
            command = TrimText(command.substr(0, command.size() - 1));
            if (Upper(command) == "QUIT")
                quit = true;
            else
                try {
                    failed = ExecuteBatchCommand(session, command, view);
                } catch (TVantorError& error) {
                    error.AddPlace("batch file " + path + ", line " + std::to_string(lineNumber));
                    throw;
                }
            pending.clear();
            line = line.substr(semicolon + 1);
            if (failed)
                quit = true;
        }
        pending = pending + " " + line;
        if (quit)
            break;
    }
    if (failed) {
        view.ShowError("Error in batch file - line " + std::to_string(lineNumber));
        session.BranchOverrides.Clear();
    }
}

} // namespace vantor
