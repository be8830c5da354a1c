#include "control/SimulateOptions.h"

#include "base/TextConvert.h"
#include "engine/EngineKind.h"
#include "output/OutputFormat.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <sched.h>
#include <thread>

namespace vantor {

namespace {

using O = TSimulateOptions;
using K = TOptionKind;
using C = TOptionCheck;

constexpr double MaxInt = 2147483647;

// The rows, in the order of the usage text. The columns: long name, letter,
// value name, Python keyword, record key, kind, member, default, absent,
// delimiter, count, check, min, max, help.
const std::array<TSimulateOption, 22>& Rows() {
    static const std::array<TSimulateOption, 22> rows{{
        {"model", 'm', "STRING", "model", "/model", K::Text, &O::Model, std::string("JC"), false, 0,
         1, C::None, 0, 0,
         "IQ-TREE model string (JC unless given): JC, F81, K2P{k},\n"
         "HKY{k}, GTR{ac,ag,at,cg,ct,gt}, +F{a,c,g,t}, +I{p},\n"
         "+G{alpha}, +Gk{alpha}, +GC{alpha}, +R{w1,r1,...}; proteins:\n"
         "LG, WAG, JTT, Q.pfam... (+F{20 values}); binary: JC2,\n"
         "GTR2; morphological: MK{k} (k states); codons: GY{w,k},\n"
         "MG{w}, MGK{w,k}, GY0K{w} (omega first), +F1X4{..}, +F3X4{..},\n"
         "site models +M1a, +M2a, +M3, +M7, +M8, +BSA{..} (then the\n"
         "codon model's omega is 1; a #1 mark in the tree is the\n"
         "foreground); +ASC: only columns that vary"},
        {"length", 'l', "N", "length", "", K::Int, &O::Length, int32_t{0}, true, 0, 1, C::Range, 1,
         MaxInt, "sites of the root sequence (1000 unless given; with\n--root-seq, its length)"},
        {"replicates", 'n', "N", "replicates", "/output/replicates", K::Int, &O::Replicates,
         int32_t{1}, false, 0, 1, C::Range, 1, MaxInt, "alignments per tree (1 unless given)"},
        {"seed", 's', "N", "seed", "/seed", K::Int, &O::Seed, int32_t{0}, true, 0, 1, C::Range, 1,
         MaxInt,
         "start seed, 1 to 2147483647; without it a seed is drawn\n"
         "and printed to standard error"},
        {"root-freqs", 0, "A,C,G,T", "root_freqs", "", K::Numbers, &O::RootFreqs,
         std::vector<double>{}, true, ',', 4, C::None, 0, 0,
         "base frequencies of the root (the model's unless given)"},
        {"root-seq", 0, "FILE", "root_seq", "", K::Text, &O::RootSeq, std::string(), true, 0, 1,
         C::None, 0, 0,
         "the root sequence: the first record of a FASTA file (or\nplain sequence), as ROOTSEQ= in "
         "batch files"},
        {"indel", 0, "INS,DEL", "indel", "", K::Numbers, &O::Indel, std::vector<double>{}, true,
         ',', 2, C::Range, 0, 1e9, "insertions and deletions per substitution (0: none)"},
        {"indel-size", 0, "I[,D]", "indel_size", "", K::Parts, &O::IndelSize, std::string(), true,
         ',', 2, C::None, 0, 0,
         "indel lengths: a mean (Poisson lengths) or AliSim's\n"
         "GEO{mean}, NB{mean/variance}, POW{a/max}, LAV{a/max},\n"
         "USER{p1/p2/...}; D = I if alone"},
        {"scale", 0, "X", "scale", "/trees/scale", K::Double, &O::Scale, 1.0, false, 0, 1,
         C::Positive, 0, 0, "multiply every branch length by X"},
        {"default-length", 0, "X", "default_length", "/trees/default_length", K::Double,
         &O::DefaultLength, 0.0, true, 0, 1, C::Positive, 0, 0,
         "the length of a branch the tree gives none (without it such\n"
         "a branch is refused)"},
        {"fit", 0, "PREFIX", "fit", "", K::Text, &O::Fit, std::string(), true, 0, 1, C::None, 0, 0,
         "simulate under IQ-TREE's fit: the model with every value\n"
         "(PREFIX.iqtree), the tree (PREFIX.treefile, in place of\n"
         "TREEFILE) and the alignment's length"},
        {"copy-gaps", 0, "ALN", "copy_gaps", "", K::Text, &O::CopyGaps, std::string(), true, 0, 1,
         C::None, 0, 0,
         "put each '-' of alignment ALN (FASTA, PHYLIP, NEXUS) on the\n"
         "simulated one, by taxon and column; no indels"},
        {"partition", 0, "FILE", "partition", "", K::Text, &O::Partition, std::string(), true, 0, 1,
         C::None, 0, 0,
         "one gene per charset of the NEXUS sets block in FILE, with\n"
         "the charpartition's model and rate"},
        {"genetic-code", 0, "N", "genetic_code", "", K::Int, &O::GeneticCode, int32_t{0}, true, 0,
         1, C::Range, 1, 33,
         "NCBI table of a codon model's genetic code (1, standard,\n"
         "unless given; 2 vertebrate, 5 invertebrate mitochondrial, ...)"},
        {"format", 'f', "F", "", "/output/format", K::Text, &O::Format, std::string("fasta"), false,
         0, 1, C::Format, 0, 0, "the files' format (fasta unless given):"},
        {"out", 'o', "PREFIX", "", "/output/prefix", K::Text, &O::Out, std::string("sim"), false, 0,
         1, C::None, 0, 0,
         "files PREFIX_R.EXT, or PREFIX_T_R.EXT (tree T, replicate R)\n"
         "when TREEFILE holds several trees ('sim' unless given);\n"
         "'-' writes every file to standard output, one after another"},
        {"ancestral", 0, "", "ancestral", "/output/ancestral", K::Flag, &O::Ancestral, false, false,
         0, 1, C::None, 0, 0, "every node's sequence too"},
        {"gzip", 0, "", "", "/output/gzip", K::Flag, &O::Gzip, false, false, 0, 1, C::None, 0, 0,
         "compress every file (names end in .gz)"},
        {"site-rates", 0, "", "site_rates", "/output/site_rates", K::Flag, &O::SiteRates, false,
         false, 0, 1, C::None, 0, 0,
         "every column's rate and category beside each alignment:\nPREFIX_R.rates.tsv"},
        {"threads", 't', "T", "threads", "/streams/threads", K::Threads, &O::Threads, int32_t{1},
         false, 0, 1, C::None, 0, 0,
         "replicates on T threads (0 or auto: every core); the files\n"
         "are the same whatever T"},
        {"engine", 0, "E", "engine", "/engine/name", K::Text, &O::Engine, std::string("matrix"),
         false, 0, 1, C::Engine, 0, 0,
         "matrix (unless given): each branch's changes drawn from its\n"
         "transition probabilities, or walked event by event where that\n"
         "is cheaper; walk: every branch walked, as batch files and\n"
         "earlier versions do (their files for the same seed)"},
        {"record", 0, "FILE", "", "", K::Text, &O::Record, std::string(), true, 0, 1, C::None, 0, 0,
         "the run record (PREFIX.run.json unless given; none for\n"
         "--out - unless given)"},
    }};
    return rows;
}

// A bound as the messages give it: whole numbers without a fraction.
std::string BoundText(double bound) {
    if (bound == std::floor(bound) && std::fabs(bound) < 1e15)
        return std::to_string(static_cast<int64_t>(bound));
    return FormatFixed(bound, 6);
}

} // namespace

TSimulateOptions::TSimulateOptions() {
    for (const TSimulateOption& row : Rows())
        SetOption(row, *this, row.Default);
}

std::span<const TSimulateOption> SimulateOptionTable() { return Rows(); }

const TSimulateOption* SimulateOptionNamed(std::string_view longName) {
    for (const TSimulateOption& row : Rows())
        if (!row.Long.empty() && row.Long == longName)
            return &row;
    return nullptr;
}

const TSimulateOption* SimulateOptionOfKeyword(std::string_view keyword) {
    for (const TSimulateOption& row : Rows())
        if (!row.Keyword.empty() && row.Keyword == keyword)
            return &row;
    return nullptr;
}

TOptionValue GetOption(const TSimulateOption& row, const TSimulateOptions& options) {
    return std::visit([&](auto member) { return TOptionValue(options.*member); }, row.Target);
}

void SetOption(const TSimulateOption& row, TSimulateOptions& options, TOptionValue value) {
    std::visit(
        [&](auto member) {
            using TValue = std::remove_reference_t<decltype(options.*member)>;
            options.*member = std::move(std::get<TValue>(value));
        },
        row.Target);
}

bool CheckOptionValue(const TSimulateOption& row, const TOptionValue& value) {
    std::vector<double> numbers;
    if (const auto* whole = std::get_if<int32_t>(&value))
        numbers.push_back(*whole);
    else if (const auto* number = std::get_if<double>(&value))
        numbers.push_back(*number);
    else if (const auto* list = std::get_if<std::vector<double>>(&value))
        numbers = *list;
    const auto all = [&](auto test) { return std::all_of(numbers.begin(), numbers.end(), test); };
    switch (row.Check) {
    case TOptionCheck::None:
        return true;
    case TOptionCheck::Range:
        return all([&](double n) { return n >= row.Min && n <= row.Max; });
    case TOptionCheck::Positive:
        return all([](double n) { return n > 0; });
    case TOptionCheck::Format: {
        const auto* text = std::get_if<std::string>(&value);
        return text && FormatNamed(*text);
    }
    case TOptionCheck::Engine: {
        const auto* text = std::get_if<std::string>(&value);
        return text && EngineNamed(*text) && *text == EngineName(*EngineNamed(*text));
    }
    }
    return true;
}

std::string OptionRequirement(const TSimulateOption& row) {
    switch (row.Check) {
    case TOptionCheck::None:
        return {};
    case TOptionCheck::Range:
        return "from " + BoundText(row.Min) + " to " + BoundText(row.Max);
    case TOptionCheck::Positive:
        return "above 0";
    case TOptionCheck::Format:
        return "one of " + FormatNameList();
    case TOptionCheck::Engine:
        return "walk or matrix";
    }
    return {};
}

int32_t CoreCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return CPU_COUNT(&set);
    return static_cast<int32_t>(std::max(1u, std::thread::hardware_concurrency()));
}

std::optional<int32_t> ReadThreads(const std::string& text) {
    if (text == "auto")
        return CoreCount();
    const std::optional<int32_t> threads = TryStrToInt(text);
    if (!threads || *threads < 0)
        return std::nullopt;
    return *threads == 0 ? CoreCount() : *threads;
}

} // namespace vantor
