#include "control/PartitionFile.h"

#include "base/Errors.h"
#include "base/TextConvert.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

namespace vantor {

namespace {

[[noreturn]] void Refuse(const std::string& what) { throw TFormatError("Partition file: " + what); }

// The text without [comments].
std::string WithoutComments(const std::string& text) {
    bool closed = true;
    std::string kept = WithoutBracketComments(text, closed);
    if (!closed)
        Refuse("a comment '[' is never closed with ']'.");
    return kept;
}

// The pieces of text between delimiters outside braces.
std::vector<std::string> SplitOutsideBraces(const std::string& text, char delimiter) {
    std::vector<std::string> pieces(1);
    int depth = 0;
    for (const char c : text) {
        if (c == '{')
            ++depth;
        else if (c == '}')
            --depth;
        if (c == delimiter && depth == 0)
            pieces.emplace_back();
        else
            pieces.back() += c;
    }
    return pieces;
}

// More columns than any alignment simulated in memory holds.
constexpr int64_t MaxColumns = 100000000;

int32_t ReadColumn(const std::string& text, const std::string& range) {
    const std::optional<int32_t> column = TryStrToInt(text);
    if (!column || *column < 1)
        Refuse("'" + range +
               "' is not a range of columns: write a, a-b or a-b\\s with whole "
               "numbers from 1.");
    return *column;
}

// The columns of "a", "a-b" or "a-b\s".
void AddRange(const std::string& range, std::vector<int32_t>& columns) {
    const size_t dash = range.find('-');
    const size_t slash = range.find('\\');
    const int32_t first = ReadColumn(range.substr(0, std::min(dash, slash)), range);
    int32_t last = first;
    int32_t step = 1;
    if (dash != std::string::npos)
        last = ReadColumn(range.substr(dash + 1, slash == std::string::npos ? std::string::npos
                                                                            : slash - dash - 1),
                          range);
    if (slash != std::string::npos) {
        if (dash == std::string::npos)
            Refuse("'" + range + "': a step \\s needs a range a-b before it.");
        step = ReadColumn(range.substr(slash + 1), range);
    }
    if (last < first)
        Refuse("'" + range + "' ends before it starts.");
    if ((static_cast<int64_t>(last) - first) / step + 1 + static_cast<int64_t>(columns.size()) >
        MaxColumns)
        Refuse("'" + range + "': a charset of more than " + std::to_string(MaxColumns) +
               " columns.");
    for (int64_t c = first; c <= last; c += step)
        columns.push_back(static_cast<int32_t>(c));
}

// "NAME = [DNA,] ranges" of a charset command.
void ReadCharset(const std::string& body, std::map<std::string, std::vector<int32_t>>& charsets) {
    const size_t equals = body.find('=');
    if (equals == std::string::npos)
        Refuse("'charset " + TrimText(body) + "' has no '='; write charset NAME = 1-100;");
    const std::string name = TrimText(std::string_view(body).substr(0, equals));
    if (name.empty() || name.find_first_of(" \t\r\n") != std::string::npos)
        Refuse("'charset " + TrimText(body) + "': a charset's name is one word.");
    std::string ranges = body.substr(equals + 1);
    // AliSim's data type before the ranges: "DNA, 1-100".
    const size_t comma = ranges.find(',');
    if (comma != std::string::npos) {
        const std::string type = LowerAscii(TrimText(std::string_view(ranges).substr(0, comma)));
        if (!type.empty() && std::isalpha(static_cast<unsigned char>(type[0]))) {
            if (type != "dna")
                Refuse("charset " + name + " is of type '" + TrimText(ranges.substr(0, comma)) +
                       "'; only DNA can be simulated.");
            ranges = ranges.substr(comma + 1);
        }
    }
    std::replace(ranges.begin(), ranges.end(), ',', ' ');
    std::vector<int32_t> columns;
    std::string range;
    for (size_t i = 0; i <= ranges.size(); ++i) {
        const char c = i < ranges.size() ? ranges[i] : ' ';
        if (std::isspace(static_cast<unsigned char>(c))) {
            if (!range.empty())
                AddRange(range, columns);
            range.clear();
        } else {
            range += c;
        }
    }
    if (columns.empty())
        Refuse("charset " + name + " has no columns.");
    if (!charsets.emplace(name, std::move(columns)).second)
        Refuse("charset " + name + " is defined twice.");
}

std::vector<TPartition>
ReadCharpartition(const std::string& body,
                  const std::map<std::string, std::vector<int32_t>>& charsets) {
    const size_t equals = body.find('=');
    if (equals == std::string::npos)
        Refuse("'charpartition " + TrimText(body) +
               "' has no '='; write charpartition NAME = MODEL:charset, ...;");
    std::vector<TPartition> partitions;
    std::set<std::string> used;
    std::set<int32_t> taken;
    for (const std::string& item : SplitOutsideBraces(body.substr(equals + 1), ',')) {
        const std::string entry = TrimText(item);
        const std::vector<std::string> sides = SplitOutsideBraces(entry, ':');
        if (sides.size() != 2 || TrimText(sides[0]).empty() || TrimText(sides[1]).empty())
            Refuse("'" + entry + "' in the charpartition is not MODEL:charset.");
        TPartition partition;
        partition.Model = TrimText(sides[0]);
        std::string name = TrimText(sides[1]);
        if (const size_t brace = name.find('{'); brace != std::string::npos) {
            if (name.back() != '}')
                Refuse("'" + entry + "': a tree length is written NAME{L}.");
            const std::string length = name.substr(brace + 1, name.size() - brace - 2);
            const std::optional<double> value = TryStrToFloat(TrimText(length));
            if (!value || *value <= 0)
                Refuse("'" + entry + "': the tree length '" + length +
                       "' is not a number above 0.");
            partition.TreeLength = *value;
            name = TrimText(std::string_view(name).substr(0, brace));
        }
        const auto charset = charsets.find(name);
        if (charset == charsets.end())
            Refuse("the charpartition names '" + name + "', which no charset defines.");
        if (!used.insert(name).second)
            Refuse("the charpartition names charset " + name + " twice.");
        for (const int32_t column : charset->second)
            if (!taken.insert(column).second)
                Refuse("column " + std::to_string(column) + " of charset " + name +
                       " is in another partition too.");
        partition.Name = name;
        partition.Columns = charset->second;
        partitions.push_back(std::move(partition));
    }
    return partitions;
}

} // namespace

std::vector<TPartition> ReadPartitionText(const std::string& text) {
    const std::string plain = WithoutComments(text);
    const std::string lower = LowerAscii(plain);
    size_t begin = std::string::npos;
    for (size_t at = lower.find("begin"); at != std::string::npos;
         at = lower.find("begin", at + 1)) {
        size_t word = at + 5;
        while (word < lower.size() && std::isspace(static_cast<unsigned char>(lower[word])))
            ++word;
        if (lower.compare(word, 4, "sets") == 0) {
            begin = lower.find(';', word);
            break;
        }
    }
    if (begin == std::string::npos)
        Refuse("no 'begin sets;' block (a NEXUS sets block with charsets and a charpartition; "
               "RAxML-style partition files are not read).");
    std::map<std::string, std::vector<int32_t>> charsets;
    std::vector<TPartition> partitions;
    bool ended = false;
    bool partitioned = false;
    size_t start = begin + 1;
    for (size_t end = plain.find(';', start); end != std::string::npos;
         start = end + 1, end = plain.find(';', start)) {
        const std::string command = TrimText(std::string_view(plain).substr(start, end - start));
        size_t space = 0;
        while (space < command.size() && !std::isspace(static_cast<unsigned char>(command[space])))
            ++space;
        const std::string keyword = LowerAscii(command.substr(0, space));
        const std::string body = command.substr(space);
        if (keyword == "end" || keyword == "endblock") {
            ended = true;
            break;
        }
        if (keyword == "charset") {
            ReadCharset(body, charsets);
        } else if (keyword == "charpartition") {
            if (partitioned)
                Refuse("more than one charpartition; give the one to simulate alone.");
            partitions = ReadCharpartition(body, charsets);
            partitioned = true;
        } else if (!keyword.empty()) {
            Refuse("'" + command.substr(0, space) +
                   "' in the sets block; only charset and charpartition are read.");
        }
    }
    if (!ended)
        Refuse("the sets block has no 'end;'.");
    if (!partitioned)
        Refuse("no charpartition; write charpartition NAME = MODEL:charset, ...; after the "
               "charsets.");
    return partitions;
}

std::vector<TPartition> ReadPartitionFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        RaiseFileError(errno, "partition file " + path);
    try {
        return ReadPartitionText(
            std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()));
    } catch (TVantorError& error) {
        error.AddPlace("file " + path);
        throw;
    }
}

} // namespace vantor
