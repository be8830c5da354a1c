// RunBatchFile on arbitrary files. Every run happens in a scratch directory that
// holds a tiny tree, so EXECUTE stays short; whatever the file, processing ends
// with success, the batch error report or one of the program's own errors, and
// the current directory is the one it started in.
//
// The harness keeps the work bounded without touching the interpreter: inputs
// with numbers of two or more digits (other than fraction digits) or with an
// exponent are skipped, so replicate counts, gene counts and site counts stay
// below 10, and so are indel rates below 1 (see IndelRatesBounded); inputs with
// ".." or a "/" that could begin an absolute path are skipped, so that TREE,
// DIR and PREFIX stay inside the scratch directory.

#include "base/Errors.h"
#include "control/BatchInterpreter.h"
#include "engine/RandomDeviates.h"

#include <unistd.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

const char* const TreeName = "tree.tre";
const char* const BatchName = "batch.txt";

class TQuietView : public vantor::TSessionView {
public:
    bool AskYesNo(const std::string&) override { return true; }
    void ShowError(const std::string&) override {}
};

// Insertions and deletions number the substitutions divided by their rate: a
// rate below 1 could ask for millions. The first digit after the key must be
// 1 to 9, and not a fraction's.
bool IndelRatesBounded(const std::string& text) {
    std::string upper = text;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const char* key : {"INSRATE", "DELRATE"}) {
        for (size_t at = upper.find(key); at != std::string::npos; at = upper.find(key, at + 1)) {
            const size_t digit = upper.find_first_of("0123456789", at);
            if (digit == std::string::npos)
                continue;
            if (upper[digit] == '0' || upper[digit - 1] == '.')
                return false;
        }
    }
    return true;
}

// The text the interpreter sees: lines joined by blanks, comment lines left out.
std::string CommandText(const std::string& text) {
    std::string joined;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        size_t first = 0;
        while (first < line.size() && static_cast<unsigned char>(line[first]) <= ' ')
            ++first;
        if (first < line.size() && line[first] != '#')
            joined += ' ' + line;
        start = end + 1;
    }
    return joined;
}

// A "/" may separate GENE sections but must not start a path: it has to follow
// a word character or ")" that is not the word TREE.
bool PathsRelative(const std::string& text) {
    const std::string joined = CommandText(text);
    for (size_t at = joined.find('/'); at != std::string::npos; at = joined.find('/', at + 1)) {
        size_t before = at;
        while (before > 0 && static_cast<unsigned char>(joined[before - 1]) <= ' ')
            --before;
        if (before == 0)
            return false;
        const unsigned char previous = static_cast<unsigned char>(joined[before - 1]);
        if (!std::isalnum(previous) && previous != ')')
            return false;
        size_t wordStart = before;
        while (wordStart > 0 && static_cast<unsigned char>(joined[wordStart - 1]) > ' ')
            --wordStart;
        std::string word = joined.substr(wordStart, before - wordStart);
        for (char& c : word)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (word == "TREE" || word.ends_with(";TREE"))
            return false;
    }
    return true;
}

bool Bounded(const std::string& text) {
    if (text.find("..") != std::string::npos || !PathsRelative(text))
        return false;
    if (!IndelRatesBounded(text))
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if ((c == 'e' || c == 'E') && i + 1 < text.size()) {
            const char next = text[i + 1];
            if (std::isdigit(static_cast<unsigned char>(next)) || next == '+' || next == '-')
                return false;
        }
        if (std::isdigit(c) && i + 1 < text.size() &&
            std::isdigit(static_cast<unsigned char>(text[i + 1]))) {
            // A run of digits: allowed only as the fraction of a decimal.
            size_t start = i;
            while (start > 0 && std::isdigit(static_cast<unsigned char>(text[start - 1])))
                --start;
            if (start == 0 || text[start - 1] != '.')
                return false;
        }
    }
    return true;
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        std::abort();
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size())
        std::abort();
    std::fclose(file);
}

fs::path ScratchDirectory() {
    static fs::path scratch = [] {
        const fs::path base =
            fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        fs::path dir = base / ("vantor-fuzz-batch-" + std::to_string(getpid()));
        fs::create_directories(dir);
        return dir;
    }();
    // Registered after `scratch` is built, so it runs before `scratch` is destroyed.
    static const bool removedAtExit = std::atexit([] {
                                          std::error_code ignored;
                                          fs::remove_all(ScratchDirectory(), ignored);
                                      }) == 0;
    (void)removedAtExit;
    return scratch;
}

// Everything but the tree goes before each input, so runs cannot see each other's files.
void CleanScratch(const fs::path& scratch) {
    for (const auto& entry : fs::directory_iterator(scratch))
        if (entry.path().filename() != TreeName)
            fs::remove_all(entry.path());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vantor;
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (!Bounded(text))
        return 0;

    const fs::path scratch = ScratchDirectory();
    CleanScratch(scratch);
    WriteBytes(scratch / TreeName, "((A:0.01,B:0.02):0.005,C:0.03);\n");
    WriteBytes(scratch / BatchName, text);
    const fs::path start = fs::current_path();
    fs::current_path(scratch);

    TSession session;
    session.Stream = TRandomStream(-1);
    session.RunSettings.TreeFile = TreeName;
    session.RunSettings.NReps = "2";
    session.GenePanel.SeqLengthBox = "20";
    session.GeneList[0].NSites = 20;
    TQuietView view;
    try {
        RunBatchFile(session, BatchName, view);
    } catch (const TVantorError&) {
    }
    if (session.BatchMode || fs::current_path() != scratch)
        std::abort();
    fs::current_path(start);
    return 0;
}
