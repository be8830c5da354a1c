#pragma once

// Helpers for tests of whole runs: the current directory kept and restored, the
// run's progress events recorded, and the files of a run read back.

#include "control/RunDriver.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace vantor::testing {

// Restores the current directory when the test ends, whatever the test did to it.
class TCwdGuard {
public:
    TCwdGuard() : Saved(std::filesystem::current_path()) {}
    ~TCwdGuard() {
        std::error_code ignored;
        std::filesystem::current_path(Saved, ignored);
    }
    TCwdGuard(const TCwdGuard&) = delete;
    TCwdGuard& operator=(const TCwdGuard&) = delete;

    std::filesystem::path Saved;
};

// "begin", "total 5", "step", "end", in the order the run reports them.
class TRecordingProgress : public TRunProgress {
public:
    std::vector<std::string> Events;

    void Begin() override { Events.push_back("begin"); }
    void Total(int32_t count) override { Events.push_back("total " + std::to_string(count)); }
    void Step() override { Events.push_back("step"); }
    void End() override { Events.push_back("end"); }
};

// The names of the entries of a directory, sorted.
inline std::set<std::string> DirectoryEntries(const std::filesystem::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return names;
}

// Every file of a directory with its bytes.
inline std::map<std::string, std::string> DirectoryContents(const std::filesystem::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& name : DirectoryEntries(dir)) {
        std::ifstream in(dir / name, std::ios::binary);
        std::ostringstream content;
        content << in.rdbuf();
        files[name] = content.str();
    }
    return files;
}

// The lines of a text whose lines end with LF or CR LF, without their ends.
inline std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start - (end > start && text[end - 1] == '\r')));
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}

struct TFastaEntry {
    std::string Header; // without the ">"
    std::string Seq;    // the rows joined
};

// The entries of a FASTA file, leaf rows and node rows alike, in file order; the
// lines of the node block's brackets are skipped.
inline std::vector<TFastaEntry> ParseFasta(const std::string& text) {
    std::vector<TFastaEntry> entries;
    for (const std::string& line : SplitLines(text)) {
        if (line.starts_with(">"))
            entries.push_back({line.substr(1), ""});
        else if (!line.empty() && !line.starts_with("[") && line != "]" && !entries.empty())
            entries.back().Seq += line;
    }
    return entries;
}

// The node block of an ancestral FASTA file: node number -> sequence.
inline std::map<int, std::string> NodeSequences(const std::string& fasta) {
    std::map<int, std::string> nodes;
    for (const TFastaEntry& entry : ParseFasta(fasta)) {
        const size_t colon = entry.Header.find(':');
        if (colon != std::string::npos && colon > 0 &&
            entry.Header.find_first_not_of("0123456789") == colon)
            nodes[std::stoi(entry.Header.substr(0, colon))] = entry.Seq;
    }
    return nodes;
}

} // namespace vantor::testing
