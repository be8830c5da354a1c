#pragma once

// The options of a simulate run: one row each, from which vantor-cli simulate
// takes its options and its usage text, the Python module's simulate its
// keywords, defaults and conversions, and the run record its option fields.
// A new option is a member of TSimulateOptions, a row here and the code that
// reads the member (see docs/design.md, "Adding a simulate option").

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vantor {

// What a simulate run is made of: every member at its row's default once
// constructed.
struct TSimulateOptions {
    TSimulateOptions();

    std::string Model;             // an IQ-TREE model string (engine/ModelString.h)
    int32_t Length;                // sites of the root sequence; 0: none given (1000)
    int32_t GeneticCode;           // a codon model's NCBI table; 0: none given (standard)
    int32_t Replicates;            // alignments per tree
    int32_t Seed;                  // the run's seed, 1 to 2147483647; 0: none given
    std::vector<double> RootFreqs; // empty (the model's) or A, C, G, T
    std::vector<double> Indel;     // empty (none) or insertions, deletions per substitution
    std::string IndelSize;         // "I" or "I,D": a mean length or a distribution
    double Scale;                  // every branch length multiplied by it
    double DefaultLength;          // a branch without a length gets it; 0: such a branch is refused
    std::string Fit;               // IQ-TREE's PREFIX (.iqtree, .treefile): model, tree, length
    std::string CopyGaps;          // an alignment whose gaps the simulated one takes
    std::string Partition;         // a NEXUS sets block: one gene per charset
    std::string Format;            // a name of OutputFormats()
    std::string Out;               // the files' prefix; "-": standard output
    bool Ancestral;                // every node's sequence kept too
    bool Gzip;                     // every file compressed
    bool SiteRates;                // every replicate's site rates kept (Python) or written
    int32_t Threads;               // 1 or more
    std::string Record;            // the run record's path; empty: the one beside the files
    std::string RootSeq;           // FASTA file of the root sequence; empty: drawn
    std::string Engine;            // "matrix" (transition probabilities) or "walk"
};

// How a value is given and converted.
enum class TOptionKind : uint8_t {
    Int,     // a whole number
    Double,  // a number
    Text,    // text as given
    Parts,   // text of 1 to Count parts joined by Delimiter ("I[,D]")
    Numbers, // exactly Count numbers joined by Delimiter
    Flag,    // on when given
    Threads, // a count of 0 or more, or "auto"; 0 and auto: every core
};

// What a given value must satisfy beyond its kind.
enum class TOptionCheck : uint8_t {
    None,
    Range,    // every number from Min to Max
    Positive, // above 0
    Format,   // a name of OutputFormats()
    Engine,   // walk or matrix (EngineNamed)
};

// Where the value goes; the alternative matches the kind (Int and Threads:
// int32_t; Double: double; Text, Parts: std::string; Numbers: the vector; Flag: bool).
using TOptionTarget =
    std::variant<int32_t TSimulateOptions::*, double TSimulateOptions::*,
                 std::string TSimulateOptions::*, std::vector<double> TSimulateOptions::*,
                 bool TSimulateOptions::*>;

// A value of a row: the target's type.
using TOptionValue = std::variant<int32_t, double, std::string, std::vector<double>, bool>;

struct TSimulateOption {
    // The command line's long name without "--" (empty: none, the Python
    // module's alone) and its letter (0: none).
    std::string_view Long;
    char Short;
    // The usage's name of the value ("N", "A,C,G,T"); empty for flags.
    std::string_view ValueName;
    // The keyword of the Python module's simulate (empty: the command line's alone).
    std::string_view Keyword;
    // Where the run record holds the value as used, a JSON pointer
    // ("/output/format"); empty: the record holds it otherwise (the gene's
    // parameters, the record's own path).
    std::string_view RecordKey;
    TOptionKind Kind;
    TOptionTarget Target;
    TOptionValue Default;
    // Whether the default means "not given" (Python's None; the run treats it
    // so: the model's frequencies, no indels, a seed drawn).
    bool Absent;
    // Numbers and Parts: the delimiter and the count of values.
    char Delimiter;
    int32_t Count;
    TOptionCheck Check;
    double Min;
    double Max;
    // The usage's text after the value's name, lines joined by '\n'.
    std::string_view Help;
};

// Every option, in the order of the usage text.
std::span<const TSimulateOption> SimulateOptionTable();

// The row of a long name or of a Python keyword; null when none has it.
const TSimulateOption* SimulateOptionNamed(std::string_view longName);
const TSimulateOption* SimulateOptionOfKeyword(std::string_view keyword);

// The value of the row's member in options, and the member set to value (of
// the target's type; std::bad_variant_access otherwise).
TOptionValue GetOption(const TSimulateOption& row, const TSimulateOptions& options);
void SetOption(const TSimulateOption& row, TSimulateOptions& options, TOptionValue value);

// Whether value (every number of it) satisfies the row's check, and what the
// check asks ("from 1 to 2147483647", "above 0", "one of fasta, phylip, ...";
// empty for none).
bool CheckOptionValue(const TSimulateOption& row, const TOptionValue& value);
std::string OptionRequirement(const TSimulateOption& row);

// The cores this process may run on.
int32_t CoreCount();

// "auto" or 0: every core; otherwise the count (1 or more); nullopt when the
// text is neither.
std::optional<int32_t> ReadThreads(const std::string& text);

} // namespace vantor
