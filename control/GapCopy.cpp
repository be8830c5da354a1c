#include "control/GapCopy.h"

#include "base/Errors.h"
#include "base/TextConvert.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

namespace vantor {

namespace {

[[noreturn]] void Refuse(const std::string& what) { throw TFormatError("Alignment: " + what); }

bool IsBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

std::string WithoutBlanks(std::string_view text) {
    std::string kept;
    for (const char c : text)
        if (!IsBlank(c))
            kept += c;
    return kept;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

void AddRow(TAlignmentRows& rows, const std::string& name, std::string row) {
    if (name.empty())
        Refuse("a row without a name.");
    if (std::find(rows.Names.begin(), rows.Names.end(), name) != rows.Names.end())
        Refuse("the name '" + name + "' is given to two rows.");
    rows.Names.push_back(name);
    rows.Rows.push_back(std::move(row));
}

void CheckEqualLengths(const TAlignmentRows& rows) {
    if (rows.Rows.empty())
        Refuse("no sequences.");
    for (size_t k = 1; k < rows.Rows.size(); ++k)
        if (rows.Rows[k].size() != rows.Rows[0].size())
            Refuse("the row of '" + rows.Names[k] + "' has " + std::to_string(rows.Rows[k].size()) +
                   " columns, that of '" + rows.Names[0] + "' " +
                   std::to_string(rows.Rows[0].size()) + "; an alignment's rows are equally long.");
}

TAlignmentRows ReadFasta(const std::vector<std::string>& lines) {
    TAlignmentRows rows;
    std::string name;
    std::string row;
    bool open = false;
    for (const std::string& line : lines) {
        if (!line.empty() && line[0] == '>') {
            if (open)
                AddRow(rows, name, std::move(row));
            std::istringstream words(line.substr(1));
            name.clear();
            words >> name;
            row.clear();
            open = true;
        } else if (open) {
            row += WithoutBlanks(line);
        } else if (!TrimText(line).empty()) {
            Refuse("text before the first '>' of a FASTA file.");
        }
    }
    if (open)
        AddRow(rows, name, std::move(row));
    return rows;
}

// A NEXUS word: quoted with '' or up to a blank.
std::string NexusName(const std::string& line, size_t& at) {
    while (at < line.size() && IsBlank(line[at]))
        ++at;
    std::string name;
    if (at < line.size() && line[at] == '\'') {
        for (++at; at < line.size(); ++at) {
            if (line[at] == '\'') {
                if (at + 1 < line.size() && line[at + 1] == '\'') {
                    name += '\'';
                    ++at;
                    continue;
                }
                ++at;
                return name;
            }
            name += line[at] == '_' ? ' ' : line[at];
        }
        Refuse("a quoted name is never closed.");
    }
    while (at < line.size() && !IsBlank(line[at]))
        name += line[at++];
    return name;
}

int64_t CountAfter(const std::string& lower, const std::string& key) {
    const size_t at = lower.find(key);
    if (at == std::string::npos)
        return -1;
    size_t digits = at + key.size();
    while (digits < lower.size() && (IsBlank(lower[digits]) || lower[digits] == '='))
        ++digits;
    size_t end = digits;
    while (end < lower.size() && std::isdigit(static_cast<unsigned char>(lower[end])))
        ++end;
    const std::optional<int32_t> count = TryStrToInt(lower.substr(digits, end - digits));
    return count ? *count : -1;
}

TAlignmentRows ReadNexus(const std::string& text) {
    // Comments out first.
    bool closed = true;
    const std::string plain = WithoutBracketComments(text, closed);
    const std::string lower = LowerAscii(plain);
    const size_t matrix = lower.find("matrix");
    if (matrix == std::string::npos)
        Refuse("a NEXUS file without a MATRIX (a DATA or CHARACTERS block).");
    const size_t end = plain.find(';', matrix);
    if (end == std::string::npos)
        Refuse("the MATRIX never ends with ';'.");
    const std::string header = lower.substr(0, matrix);
    const int64_t ntax = CountAfter(header, "ntax");
    const int64_t nchar = CountAfter(header, "nchar");
    const bool interleaved = header.find("interleave") != std::string::npos &&
                             header.find("interleave=no") == std::string::npos &&
                             header.find("interleave = no") == std::string::npos;
    TAlignmentRows rows;
    std::map<std::string, size_t> index;
    std::string name;
    for (const std::string& line : Lines(plain.substr(matrix + 6, end - matrix - 6))) {
        if (TrimText(line).empty())
            continue;
        size_t at = 0;
        // Not interleaved: a row may go on over lines until it has NCHAR columns.
        if (!interleaved && !rows.Rows.empty() && nchar > 0 &&
            static_cast<int64_t>(rows.Rows.back().size()) < nchar) {
            rows.Rows.back() += WithoutBlanks(line);
            continue;
        }
        name = NexusName(line, at);
        const std::string data = WithoutBlanks(std::string_view(line).substr(at));
        const auto known = index.find(name);
        if (known != index.end() && interleaved) {
            rows.Rows[known->second] += data;
        } else {
            index.emplace(name, rows.Names.size());
            AddRow(rows, name, data);
        }
    }
    if (ntax >= 0 && static_cast<int64_t>(rows.Rows.size()) != ntax)
        Refuse("NTAX=" + std::to_string(ntax) + " but the MATRIX has " +
               std::to_string(rows.Rows.size()) + " rows.");
    CheckEqualLengths(rows);
    if (nchar >= 0 && static_cast<int64_t>(rows.Rows[0].size()) != nchar)
        Refuse("NCHAR=" + std::to_string(nchar) + " but the rows have " +
               std::to_string(rows.Rows[0].size()) + " columns.");
    return rows;
}

TAlignmentRows ReadPhylip(const std::vector<std::string>& all) {
    std::vector<std::string> lines;
    for (const std::string& line : all)
        if (!TrimText(line).empty())
            lines.push_back(line);
    std::istringstream header(lines.empty() ? std::string() : lines[0]);
    int64_t ntax = 0, nchar = 0;
    if (!(header >> ntax >> nchar) || ntax < 1 || nchar < 1)
        Refuse("not FASTA ('>'), NEXUS ('#NEXUS') or PHYLIP (a first line 'TAXA SITES').");
    const auto count = static_cast<size_t>(ntax);
    const auto length = static_cast<size_t>(nchar);
    if (lines.size() < 1 + count)
        Refuse("the PHYLIP header gives " + std::to_string(ntax) + " taxa but " +
               std::to_string(lines.size() - 1) + " lines follow.");
    const auto nameAndData = [](const std::string& line, std::string& name) {
        size_t at = 0;
        while (at < line.size() && IsBlank(line[at]))
            ++at;
        const size_t blank = line.find_first_of(" \t", at);
        // Relaxed names end at a blank; strict names fill ten characters.
        if (blank != std::string::npos) {
            name = line.substr(at, blank - at);
            return WithoutBlanks(std::string_view(line).substr(blank));
        }
        name = TrimText(line.substr(0, std::min<size_t>(10, line.size())));
        return WithoutBlanks(line.size() > 10 ? std::string_view(line).substr(10) : "");
    };
    // Interleaved (or one line per taxon): the first block names the taxa,
    // later blocks go round in the same order.
    TAlignmentRows rows;
    for (size_t k = 0; k < count; ++k) {
        std::string name;
        std::string data = nameAndData(lines[1 + k], name);
        AddRow(rows, name, std::move(data));
    }
    const size_t rest = lines.size() - 1 - count;
    bool full = true;
    if (rest % count == 0) {
        for (size_t k = 0; k < rest; ++k)
            rows.Rows[k % count] += WithoutBlanks(lines[1 + count + k]);
        for (const std::string& row : rows.Rows)
            full = full && row.size() == length;
        if (full)
            return rows;
    }
    // Sequential over several lines: a name, then lines until the row is full.
    rows = TAlignmentRows();
    size_t line = 1;
    while (line < lines.size()) {
        std::string name;
        std::string data = nameAndData(lines[line++], name);
        while (data.size() < length && line < lines.size())
            data += WithoutBlanks(lines[line++]);
        AddRow(rows, name, std::move(data));
    }
    if (rows.Rows.size() != count)
        Refuse("the PHYLIP header gives " + std::to_string(ntax) + " taxa of " +
               std::to_string(nchar) + " sites, which the rows do not fill.");
    CheckEqualLengths(rows);
    if (rows.Rows[0].size() != length)
        Refuse("the PHYLIP header gives " + std::to_string(nchar) + " sites but the rows have " +
               std::to_string(rows.Rows[0].size()) + ".");
    return rows;
}

void CollectLeaves(const TNode* root, std::vector<const TNode*>& leaves) {
    std::vector<const TNode*> pending{root};
    while (!pending.empty()) {
        const TNode* node = pending.back();
        pending.pop_back();
        if (node->Children.empty())
            leaves.push_back(node);
        for (const auto& child : node->Children)
            pending.push_back(child.get());
    }
}

} // namespace

TAlignmentRows ReadAlignmentText(const std::string& text) {
    size_t start = 0;
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        start = 3;
    while (start < text.size() && IsBlank(text[start]))
        ++start;
    const std::string body = text.substr(start);
    TAlignmentRows rows;
    if (!body.empty() && body[0] == '>') {
        rows = ReadFasta(Lines(body));
        CheckEqualLengths(rows);
    } else if (LowerAscii(body.substr(0, 6)) == "#nexus") {
        rows = ReadNexus(body);
    } else {
        rows = ReadPhylip(Lines(body));
    }
    return rows;
}

TAlignmentRows ReadAlignmentFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        RaiseFileError(errno, "alignment " + path);
    try {
        return ReadAlignmentText(
            std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()));
    } catch (TVantorError& error) {
        error.AddPlace("file " + path);
        throw;
    }
}

TGapCopy::TGapCopy(const TAlignmentRows& rows, const std::vector<int32_t>& geneSites,
                   const std::vector<std::vector<int32_t>>& columns, const TTreeList& trees) {
    const size_t width = rows.Rows.empty() ? 0 : rows.Rows[0].size();
    int64_t simulated = 0;
    for (const int32_t sites : geneSites)
        simulated += sites;
    if (simulated != static_cast<int64_t>(width))
        throw TFormatError("--copy-gaps: the alignment has " + std::to_string(width) +
                           " columns but " + std::to_string(simulated) +
                           " sites are simulated; give as many sites as the alignment has "
                           "columns (-l " +
                           std::to_string(width) + ").");
    std::set<std::string> missing;
    std::vector<const TNode*> leaves;
    for (const auto& tree : trees)
        CollectLeaves(tree.get(), leaves);
    for (const TNode* leaf : leaves)
        if (std::find(rows.Names.begin(), rows.Names.end(), leaf->Name) == rows.Names.end())
            missing.insert(leaf->Name);
    if (!missing.empty()) {
        std::string names;
        for (const std::string& name : missing)
            names += (names.empty() ? "'" : ", '") + name + "'";
        throw TFormatError("--copy-gaps: the alignment has no row for the leaves " + names +
                           " of the tree; every leaf needs a row of its name.");
    }
    for (size_t k = 0; k < rows.Names.size(); ++k) {
        const std::string& row = rows.Rows[k];
        std::vector<std::vector<int32_t>> gaps(geneSites.size());
        int32_t next = 0; // columns taken in order when no column list is given
        for (size_t g = 0; g < geneSites.size(); ++g) {
            for (int32_t site = 0; site < geneSites[g]; ++site) {
                const int64_t column = g < columns.size() && !columns[g].empty()
                                           ? columns[g][static_cast<size_t>(site)] - 1
                                           : next;
                ++next;
                if (column < 0 || column >= static_cast<int64_t>(width))
                    throw TFormatError("--copy-gaps: column " + std::to_string(column + 1) +
                                       " is beyond the alignment's " + std::to_string(width) + ".");
                if (row[static_cast<size_t>(column)] == '-')
                    gaps[g].push_back(site);
            }
        }
        Gaps.emplace(rows.Names[k], std::move(gaps));
    }
}

const std::vector<std::vector<int32_t>>* TGapCopy::GapsOf(const std::string& name) const {
    const auto found = Gaps.find(name);
    return found == Gaps.end() ? nullptr : &found->second;
}

void TGapCopy::Apply(TSimulation& simulation) const {
    std::vector<const TNode*> leaves;
    CollectLeaves(simulation.Root(), leaves);
    TReplicateGenes& genes = simulation.EditGenes();
    for (const TNode* leaf : leaves) {
        const std::vector<std::vector<int32_t>>* gaps = GapsOf(leaf->Name);
        if (!gaps)
            continue;
        for (size_t g = 0; g < gaps->size() && g < genes.GeneCount(); ++g) {
            std::string& seq = genes.At(leaf, g).Seq;
            for (const int32_t site : (*gaps)[g])
                if (static_cast<size_t>(site) < seq.size())
                    seq[static_cast<size_t>(site)] = '-';
        }
    }
}

} // namespace vantor
