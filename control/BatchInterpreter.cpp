#include "control/BatchInterpreter.h"

#include "trees/TextConvert.h"
#include "trees/TextFile.h"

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

const std::array<const char*, 5> ModelNames = {"JC", "K2", "EQINP", "HKY", "GENRES"};

int ModelIndex(const std::string& value) {
    const std::string upper = Upper(value);
    for (size_t i = 0; i < ModelNames.size(); ++i)
        if (upper == ModelNames[i])
            return static_cast<int>(i);
    return -1;
}

// "(a,b,c,d,e,f)": the five parts before the commas and the remainder after the
// fifth. Returns false when the brackets or the commas are missing; the parts
// found are given all the same.
bool SplitRates(const std::string& value, std::array<std::string, 6>& parts, int& found) {
    found = 0;
    if (value.size() < 2 || value.front() != '(' || value.back() != ')')
        return false;
    std::string rest = value.substr(1, value.size() - 2);
    for (int i = 0; i < 5; ++i) {
        const size_t comma = rest.find(',');
        if (comma == std::string::npos) {
            parts[5] = rest;
            return false;
        }
        parts[i] = rest.substr(0, comma);
        rest = rest.substr(comma + 1);
        found = i + 1;
    }
    parts[5] = rest;
    return true;
}

class TPanelTarget : public TPairTarget {
public:
    explicit TPanelTarget(TGenePanel& panel) : Panel(panel) {}

    bool Apply(const std::string& key, const std::string& value) override {
        if (std::string* field = TextField(key)) {
            *field = value;
            return false;
        }
        if (key == "MODEL") {
            const int index = ModelIndex(value);
            if (index < 0)
                return true;
            Panel.ModelBox = index;
            return false;
        }
        if (key == "DOINS") {
            Panel.InsertionBox = IsYes(value);
            return false;
        }
        if (key == "DODEL") {
            Panel.DeletionBox = IsYes(value);
            return false;
        }
        if (key == "GAMMAALPHA") {
            const double alpha = TryStrToFloat(TrimText(value)).value_or(-1.0);
            if (alpha < 0)
                return true;
            Panel.GammaBox = alpha > 0;
            if (alpha > 0)
                Panel.AlphaBox = value;
            return false;
        }
        if (key == "GENRESPAR") {
            if (value.size() < 2 || value.front() != '(' || value.back() != ')')
                return true;
            std::array<std::string, 6> parts;
            int found = 0;
            const bool complete = SplitRates(value, parts, found);
            // The parts found are written even when a comma is missing.
            std::string* boxes[6] = {&Panel.gracbox, &Panel.gragbox, &Panel.gratbox,
                                     &Panel.grcgbox, &Panel.grctbox, &Panel.grgtbox};
            for (int i = 0; i < found; ++i)
                *boxes[i] = parts[i];
            *boxes[5] = parts[5];
            return !complete;
        }
        return true;
    }

private:
    std::string* TextField(const std::string& key) {
        if (key == "RATE")
            return &Panel.RateBox;
        if (key == "KAPPA")
            return &Panel.KappaBox;
        if (key == "EQA")
            return &Panel.TargABox;
        if (key == "EQC")
            return &Panel.TargCBox;
        if (key == "EQG")
            return &Panel.TargGBox;
        if (key == "EQT")
            return &Panel.TargTBox;
        if (key == "INSRATE")
            return &Panel.InsertionRateBox;
        if (key == "INSSIZE")
            return &Panel.InsertionSizeBox;
        if (key == "DELRATE")
            return &Panel.DeletionRateBox;
        if (key == "DELSIZE")
            return &Panel.DeletionSizeBox;
        return nullptr;
    }

    TGenePanel& Panel;
};

class TOverrideTarget : public TPairTarget {
public:
    explicit TOverrideTarget(TInitGene& gene) : Gene(gene) {}

    bool Apply(const std::string& key, const std::string& value) override {
        if (double* field = DecimalField(key)) {
            auto number = TryStrToFloat(TrimText(value));
            if (!number)
                return true;
            *field = *number;
            return false;
        }
        if (key == "KAPPA") {
            auto number = TryStrToFloat(TrimText(value));
            if (!number)
                return true;
            Gene.HalfKappa = *number / 2;
            return false;
        }
        if (key == "MODEL") {
            const int index = ModelIndex(value);
            if (index < 0)
                return true;
            Gene.ModelKind = static_cast<TModelKind>(index);
            return false;
        }
        if (key == "DOINS") {
            Gene.DoIns = IsYes(value);
            return false;
        }
        if (key == "DODEL") {
            Gene.DoDel = IsYes(value);
            return false;
        }
        if (key == "GAMMAALPHA") {
            const double alpha = TryStrToFloat(TrimText(value)).value_or(-1.0);
            if (alpha < 0)
                return true;
            Gene.Gamma = alpha > 0;
            if (alpha > 0)
                Gene.Alpha = alpha;
            return false;
        }
        if (key == "GENRESPAR") {
            std::array<std::string, 6> parts;
            int found = 0;
            if (!SplitRates(value, parts, found))
                return true;
            std::array<double, 6> rates{};
            for (int i = 0; i < 6; ++i) {
                auto number = TryStrToFloat(TrimText(parts[i]));
                if (!number)
                    return true;
                rates[i] = *number;
            }
            Gene.RateAC = rates[0];
            Gene.RateAG = rates[1];
            Gene.RateAT = rates[2];
            Gene.RateCG = rates[3];
            Gene.RateCT = rates[4];
            Gene.RateGT = rates[5];
            return false;
        }
        return true;
    }

private:
    double* DecimalField(const std::string& key) {
        if (key == "RATE")
            return &Gene.Rate;
        if (key == "EQA")
            return &Gene.EqA;
        if (key == "EQC")
            return &Gene.EqC;
        if (key == "EQG")
            return &Gene.EqG;
        if (key == "EQT")
            return &Gene.EqT;
        if (key == "INSRATE")
            return &Gene.InsRate;
        if (key == "INSSIZE")
            return &Gene.InsSize;
        if (key == "DELRATE")
            return &Gene.DelRate;
        if (key == "DELSIZE")
            return &Gene.DelSize;
        return nullptr;
    }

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
        if (key == "FORMAT") {
            const std::string upper = Upper(value);
            if (upper == "NEX")
                Settings.Format = fmtNexus;
            else if (upper == "MEG")
                Settings.Format = fmtMega;
            else if (upper == "FAS")
                Settings.Format = fmtFasta;
            else
                return true;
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
        if (key == "NSITES")
            Panel.SeqLengthBox = value;
        else if (key == "STARTA")
            Panel.FaBox = value;
        else if (key == "STARTC")
            Panel.FcBox = value;
        else if (key == "STARTG")
            Panel.FgBox = value;
        else if (key == "STARTT")
            Panel.FtBox = value;
        else
            return true;
        return false;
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
    const size_t slash = rest.find('/');
    if (slash == std::string::npos)
        return true;
    THeadTarget head(session.GenePanel);
    if (ApplyPairs(rest.substr(0, slash), head))
        return true;

    std::string sections = rest.substr(slash + 1);
    for (;;) {
        const size_t next = sections.find('/');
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
            const TGenePanel& panel = session.GenePanel;
            TInitGene gene;
            gene.NSites = StrToInt(TrimText(panel.SeqLengthBox));
            gene.StartA = StrToFloat(TrimText(panel.FaBox));
            gene.StartC = StrToFloat(TrimText(panel.FcBox));
            gene.StartG = StrToFloat(TrimText(panel.FgBox));
            gene.StartT = StrToFloat(TrimText(panel.FtBox));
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

    if (keyword == "TREE") {
        if (Contains(argument, ' ') || Contains(argument, '='))
            return true;
        session.RunSettings.TreeFile = argument;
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
    struct TFinish {
        TSession& Session;
        TSessionView& View;
        ~TFinish() {
            View.ShowBatchProgress("Batch File Processing Complete");
            Session.BatchMode = false;
        }
    } finish{session, view};

    std::vector<std::string> lines = ReadTextLines(path);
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
                failed = ExecuteBatchCommand(session, command, view);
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
