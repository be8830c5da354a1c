// _vantor: the compiled half of the Python module vantor, over the library that
// vantor-cli links. Long calls run on a thread of their own with the GIL
// released, while the calling thread wakes often to let Python handle its
// signals: Ctrl-C asks the work to stop at its next safe point and raises
// KeyboardInterrupt once it has. Failures arrive as the vantor.Error family,
// whose classes vantor/__init__.py defines before it imports this module.
// Drawing is not here: vantor.draw runs `vantor-cli draw`, so that importing the
// module loads no Qt.

#include "VantorVersion.h"
#include "base/CompressedFile.h"
#include "base/Errors.h"
#include "control/BatchInterpreter.h"
#include "control/Session.h"
#include "control/SimulateOptions.h"
#include "control/SimulateRun.h"
#include "engine/ReplicateStreams.h"
#include "output/AlignmentFiles.h"
#include "output/AncestralFiles.h"
#include "trees/NewickReader.h"
#include "trees/TreeQueries.h"

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace py = pybind11;

namespace {

// Runs work on a thread of its own and waits for it with the GIL released,
// waking every 50 ms to run Python's signal handlers. When one raises (Ctrl-C
// raises KeyboardInterrupt), cancel is set and, once the work has stopped, the
// Python exception is raised; otherwise the work's own failure is rethrown.
template <typename Work>
void RunInterruptibly(std::atomic<bool>& cancel, Work&& work) {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::exception_ptr failure;
    std::thread worker([&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        {
            std::lock_guard lock(mutex);
            done = true;
        }
        finished.notify_all();
    });
    bool interrupted = false;
    for (;;) {
        bool stopped = false;
        {
            py::gil_scoped_release release;
            std::unique_lock lock(mutex);
            stopped = finished.wait_for(lock, std::chrono::milliseconds(50), [&] { return done; });
        }
        if (stopped)
            break;
        if (!interrupted && PyErr_CheckSignals() != 0) {
            interrupted = true;
            cancel.store(true);
        }
    }
    worker.join();
    if (interrupted)
        throw py::error_already_set();
    if (failure)
        std::rethrow_exception(failure);
}

// What a batch file reports, kept for the caller: questions are answered yes,
// as vantor-cli answers them, and errors are collected.
class TCollectingView : public vantor::TSessionView {
public:
    std::vector<std::string> Errors;

    bool AskYesNo(const std::string& /*question*/) override { return true; }
    void ShowError(const std::string& message) override { Errors.push_back(message); }
};

// Runs a batch file as vantor-cli batch does with these options; returns the
// errors the batch file reported (a failing command ends it).
std::vector<std::string> RunBatch(const std::string& path, int32_t seed,
                                  std::optional<int32_t> threads,
                                  std::optional<std::pair<int32_t, int32_t>> replicates) {
    vantor::TSession session;
    session.Stream.Seed = -seed;
    if (threads || replicates) {
        vantor::TReplicateStreams streams;
        streams.RunSeed = seed;
        streams.Threads = threads.value_or(1);
        if (replicates) {
            streams.First = replicates->first;
            streams.Last = replicates->second;
        }
        session.ReplicateStreams = streams;
    }
    std::atomic<bool> cancel{false};
    session.Cancel = &cancel;
    TCollectingView view;
    RunInterruptibly(cancel, [&] { vantor::RunBatchFile(session, path, view); });
    return view.Errors;
}

std::unique_ptr<vantor::TNode> ReadTree(const std::string& tree, bool isPath) {
    if (isPath)
        return vantor::ReadClassicTreeFile(tree);
    if (tree.find(';') == std::string::npos)
        throw vantor::TFormatError("The tree has no ';' at its end.");
    auto root = std::make_unique<vantor::TNode>();
    vantor::ReadClassicNewick(tree, root.get());
    return root;
}

// Every branch in the order of the branch listing: its number, its length (None
// for the root) and the labels of the leaves below it.
std::vector<std::tuple<int32_t, std::optional<double>, std::vector<std::string>>>
Branches(const std::string& tree, bool isPath) {
    const std::unique_ptr<vantor::TNode> root = ReadTree(tree, isPath);
    std::vector<const vantor::TNode*> nodes;
    vantor::PreorderNodes(root.get(), nodes);
    std::vector<std::tuple<int32_t, std::optional<double>, std::vector<std::string>>> branches;
    branches.reserve(nodes.size());
    for (size_t i = 0; i < nodes.size(); ++i) {
        std::vector<std::string> leaves;
        vantor::LeafNames(nodes[i], leaves, "");
        std::optional<double> length;
        if (nodes[i]->Parent)
            length = nodes[i]->BranchLength;
        branches.emplace_back(static_cast<int32_t>(i), length, std::move(leaves));
    }
    return branches;
}

// One replicate of a simulate run, kept after the run: the run's tree (shared,
// not copied) with the sequences the run kept (every leaf's and the root's, the
// other inner nodes' when the ancestral sequences were asked for) and, when
// asked for, its site rates. The writers of vantor-cli read it as they read the
// run's own replicate.
struct TReplicate {
    int32_t Tree = 1;
    int32_t Replicate = 1;
    std::shared_ptr<const vantor::TNode> Root; // the run's tree, shared
    vantor::TReplicateGenes Genes;             // of Root's nodes
    bool Ancestral = false;
    std::optional<std::vector<vantor::TSiteRate>> SiteRates;

    vantor::TAlignmentView View() const { return vantor::TAlignmentView(Root.get(), Genes); }

    // The leaves' names and rows in leaf order, as the FASTA file has them.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        vantor::LeafNames(Root.get(), names, "");
        return names;
    }

    // Every row, one after another: taxa times columns bytes.
    py::bytes Matrix() const {
        std::string joined;
        for (const std::string& row : vantor::LeafRows(View()))
            joined += row;
        return py::bytes(joined);
    }

    // The inner nodes' names (as the .anc.fas file of vantor-cli gives them)
    // and sequences, root first, in preorder.
    std::vector<std::pair<std::string, std::string>> InnerNodes() const {
        std::vector<const vantor::TNode*> nodes;
        vantor::PreorderNodes(Root.get(), nodes);
        const std::vector<std::string> names = vantor::NodeNames(Root.get());
        std::vector<std::pair<std::string, std::string>> inner;
        for (size_t k = 0; k < nodes.size(); ++k) {
            if (nodes[k]->Children.empty())
                continue;
            std::string sequence;
            for (const vantor::TGene& gene : Genes.Of(nodes[k]))
                sequence += gene.Seq;
            inner.emplace_back(names[k], std::move(sequence));
        }
        return inner;
    }

    std::string NamedTree() const {
        std::string text = vantor::NamedTreeText(Root.get());
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        return text;
    }

    // The alignment file of vantor-cli simulate in this format: the MEGA title
    // is the file's name without ".gz".
    void Write(const std::string& formatName, const std::string& path, bool gzip) const {
        const auto& formats = vantor::SimulateFormats();
        const auto format = formats.find(formatName);
        if (format == formats.end())
            throw vantor::TFormatError("Unknown format '" + formatName + "'.");
        std::string title = std::filesystem::path(path).filename().string();
        if (gzip && title.size() > 3 && title.ends_with(".gz"))
            title.resize(title.size() - 3);
        const auto write = [&](const std::string& plainPath) {
            vantor::WriteAlignmentFile(format->second, plainPath, title, View(), false,
                                       vantor::AlignmentLineEnd(format->second, false));
        };
        try {
            if (gzip)
                vantor::WriteCompressed(path, write);
            else
                write(path);
        } catch (vantor::TVantorError& error) {
            error.AddPlace("file " + path);
            throw;
        }
    }
};

// Keeps the finished replicate: the run's tree, which the simulation shares and
// never changes, and a copy of the sequences the run kept.
void KeepReplicate(TReplicate& replicate, const vantor::TSimulation& simulation, bool inner) {
    replicate.Root = simulation.Tree();
    replicate.Genes = simulation.Genes();
    std::vector<const vantor::TNode*> nodes;
    vantor::PreorderNodes(replicate.Root.get(), nodes);
    for (const vantor::TNode* node : nodes)
        for (vantor::TGene& gene : replicate.Genes.Of(node)) {
            gene.Model = nullptr; // the run's, gone with it
            // The writers take the columns' count from the root, which the run keeps.
            if (!inner && !node->Children.empty() && node->Parent)
                std::string().swap(gene.Seq);
        }
}

// vantor-cli simulate with these options, its replicates kept in memory in the
// order of trees and replicates instead of written.
std::vector<std::shared_ptr<TReplicate>> Simulate(const std::string& tree, bool isPath,
                                                  vantor::TSimulateOptions options) {
    std::vector<std::shared_ptr<TReplicate>> replicates;
    std::atomic<bool> cancel{false};
    RunInterruptibly(cancel, [&] {
        const std::optional<vantor::TIqtreeFit> fit = vantor::ApplyFit(options);
        if (fit && !tree.empty())
            throw vantor::TFormatError("fit gives the tree (PREFIX.treefile); leave out the tree.");
        if (!fit && tree.empty())
            throw vantor::TFormatError("simulate needs a tree, or fit=PREFIX.");
        std::vector<vantor::TInitGene> genes = vantor::SimulateGenes(options);
        // A path of "-" names a file, not standard input.
        const std::string text = fit      ? fit->TreeText
                                 : isPath ? vantor::ReadTreeText(tree == "-" ? "./-" : tree)
                                          : tree;
        const vantor::TTreeList trees = vantor::ReadSimulateTrees(text,
                                                                  fit ? "tree file " + fit->TreeFile
                                                                  : isPath ? "tree file " + tree
                                                                           : "",
                                                                  options);
        vantor::SetPartitionRates(options, genes, trees);
        std::shared_ptr<const vantor::TGapCopy> gaps = vantor::SimulateGaps(options, genes, trees);
        const vantor::TRunSettings settings =
            vantor::SimulateSettings(options, "", "", vantor::fmtFasta, false);
        vantor::TRunControl control;
        control.Cancel = &cancel;
        control.WriteFiles = false;
        control.ReplicateDone = [&](const vantor::TFinishedReplicate& done) {
            auto replicate = std::make_shared<TReplicate>();
            replicate->Tree = done.Tree;
            replicate->Replicate = done.Replicate;
            replicate->Ancestral = options.Ancestral;
            KeepReplicate(*replicate, *done.Simulation, options.Ancestral);
            if (options.SiteRates) {
                replicate->SiteRates.emplace();
                for (size_t g = 0; g < done.Simulation->GeneCount(); ++g)
                    for (const vantor::TSiteRate& rate :
                         done.Simulation->SiteRateTable(static_cast<int32_t>(g)))
                        replicate->SiteRates->push_back(rate);
            }
            replicates.push_back(std::move(replicate));
        };
        vantor::RunSimulate(options, genes, trees, settings, control, std::move(gaps));
    });
    std::sort(replicates.begin(), replicates.end(), [](const auto& a, const auto& b) {
        return std::pair(a->Tree, a->Replicate) < std::pair(b->Tree, b->Replicate);
    });
    return replicates;
}

bool IsNumber(py::handle value) {
    return !py::isinstance<py::bool_>(value) &&
           (py::isinstance<py::int_>(value) || py::isinstance<py::float_>(value));
}

// What a keyword's value must be, for the messages of ValueError and TypeError.
std::string Expected(const vantor::TSimulateOption& row) {
    const std::string check = vantor::OptionRequirement(row);
    switch (row.Kind) {
    case vantor::TOptionKind::Int:
        return "a whole number " + check;
    case vantor::TOptionKind::Double:
        return "a number " + check;
    case vantor::TOptionKind::Numbers:
        return std::to_string(row.Count) + " numbers" + (check.empty() ? "" : " " + check);
    case vantor::TOptionKind::Parts:
        return "one value or a sequence of " + std::to_string(row.Count);
    case vantor::TOptionKind::Threads:
        return "a whole number of 0 or more, or 'auto'";
    default:
        return "a string";
    }
}

[[noreturn]] void RefuseValue(const vantor::TSimulateOption& row, py::handle value,
                              bool typeError = false) {
    const std::string message = std::string(row.Keyword) + " must be " + Expected(row) + ", not " +
                                py::repr(value).cast<std::string>();
    if (typeError)
        throw py::type_error(message);
    throw py::value_error(message);
}

// A keyword's value as its row takes it: converted by the row's kind and held
// to its check. ValueError (TypeError for text) names the keyword.
vantor::TOptionValue OptionValue(const vantor::TSimulateOption& row, py::handle value) {
    vantor::TOptionValue converted;
    switch (row.Kind) {
    case vantor::TOptionKind::Int: {
        if (py::isinstance<py::bool_>(value) || !py::isinstance<py::int_>(value))
            RefuseValue(row, value);
        int overflow = 0;
        const long long whole = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
        if (overflow || whole < INT32_MIN || whole > INT32_MAX)
            RefuseValue(row, value);
        converted = static_cast<int32_t>(whole);
        break;
    }
    case vantor::TOptionKind::Double:
        if (!IsNumber(value))
            RefuseValue(row, value);
        converted = value.cast<double>();
        break;
    case vantor::TOptionKind::Text:
        if (!py::isinstance<py::str>(value))
            RefuseValue(row, value, true);
        converted = value.cast<std::string>();
        break;
    case vantor::TOptionKind::Parts: {
        if (py::isinstance<py::str>(value) || IsNumber(value)) {
            converted = py::str(value).cast<std::string>();
            break;
        }
        if (!py::isinstance<py::tuple>(value) && !py::isinstance<py::list>(value))
            RefuseValue(row, value);
        const py::sequence parts = py::reinterpret_borrow<py::sequence>(value);
        if (static_cast<int32_t>(parts.size()) != row.Count)
            RefuseValue(row, value);
        std::string joined;
        for (size_t k = 0; k < parts.size(); ++k)
            joined +=
                (k ? std::string(1, row.Delimiter) : "") + py::str(parts[k]).cast<std::string>();
        converted = joined;
        break;
    }
    case vantor::TOptionKind::Numbers: {
        if (py::isinstance<py::str>(value) || py::isinstance<py::bytes>(value) ||
            !py::isinstance<py::iterable>(value))
            RefuseValue(row, value);
        std::vector<double> numbers;
        try {
            for (const py::handle item : py::reinterpret_borrow<py::iterable>(value))
                numbers.push_back(
                    py::float_(py::reinterpret_borrow<py::object>(item)).cast<double>());
        } catch (const py::error_already_set&) {
            RefuseValue(row, value);
        }
        if (static_cast<int32_t>(numbers.size()) != row.Count)
            RefuseValue(row, value);
        converted = std::move(numbers);
        break;
    }
    case vantor::TOptionKind::Flag:
        converted = PyObject_IsTrue(value.ptr()) == 1;
        break;
    case vantor::TOptionKind::Threads: {
        std::optional<int32_t> threads;
        if (py::isinstance<py::str>(value) && value.cast<std::string>() == "auto")
            threads = vantor::CoreCount();
        else if (!py::isinstance<py::bool_>(value) && py::isinstance<py::int_>(value))
            threads = vantor::ReadThreads(py::str(value).cast<std::string>());
        if (!threads)
            RefuseValue(row, value);
        converted = *threads;
        break;
    }
    }
    if (!vantor::CheckOptionValue(row, converted))
        RefuseValue(row, value);
    return converted;
}

// The options of the keywords given, every other at its default; a seed is
// drawn when none is given.
vantor::TSimulateOptions ReadSimulateOptions(const py::dict& keywords) {
    vantor::TSimulateOptions options;
    for (const auto& [key, value] : keywords) {
        const std::string keyword = py::str(key).cast<std::string>();
        const vantor::TSimulateOption* row = vantor::SimulateOptionOfKeyword(keyword);
        if (!row)
            throw py::type_error("simulate() got an unexpected keyword argument '" + keyword + "'");
        if (value.is_none() && (row->Absent || row->Kind == vantor::TOptionKind::Threads))
            continue;
        vantor::SetOption(*row, options, OptionValue(*row, value));
    }
    if (options.Seed == 0)
        options.Seed = vantor::DrawStartSeed();
    return options;
}

// Every keyword with its default (None when the default means "not given").
py::dict SimulateDefaults() {
    const vantor::TSimulateOptions defaults;
    py::dict keywords;
    for (const vantor::TSimulateOption& row : vantor::SimulateOptionTable()) {
        if (row.Keyword.empty())
            continue;
        keywords[py::str(std::string(row.Keyword))] =
            row.Absent ? py::object(py::none())
                       : std::visit([](const auto& v) { return py::cast(v); },
                                    vantor::GetOption(row, defaults));
    }
    return keywords;
}

// Raises the vantor.Error class `name` with the program's message.
void RaiseVantorError(const char* name, const std::exception& error) {
    const py::object errorClass = py::module_::import("vantor").attr(name);
    PyErr_SetString(errorClass.ptr(), vantor::ErrorText(error).c_str());
}

} // namespace

PYBIND11_MODULE(_vantor, module) {
    module.doc() = "The compiled part of vantor; use the vantor package instead.";
    module.attr("version") = VANTOR_VERSION;

    py::register_exception_translator([](std::exception_ptr pointer) {
        if (!pointer)
            return;
        try {
            std::rethrow_exception(pointer);
        } catch (const vantor::TCancelledError& error) {
            PyErr_SetString(PyExc_KeyboardInterrupt, vantor::ErrorText(error).c_str());
        } catch (const vantor::TFileError& error) {
            RaiseVantorError("FileError", error);
        } catch (const vantor::TFormatError& error) {
            RaiseVantorError("FormatError", error);
        } catch (const vantor::TConversionError& error) {
            RaiseVantorError("ConversionError", error);
        } catch (const vantor::TArithmeticError& error) {
            RaiseVantorError("CalculationError", error);
        } catch (const vantor::TMemoryError& error) {
            RaiseVantorError("OutOfMemoryError", error);
        } catch (const vantor::TVantorError& error) {
            RaiseVantorError("Error", error);
        }
    });

    module.def("run_batch", &RunBatch, py::arg("path"), py::arg("seed"), py::arg("threads"),
               py::arg("replicates"));
    module.def("branches", &Branches, py::arg("tree"), py::arg("is_path"));

    py::class_<TReplicate, std::shared_ptr<TReplicate>>(module, "Replicate")
        .def_readonly("tree", &TReplicate::Tree)
        .def_readonly("replicate", &TReplicate::Replicate)
        .def_readonly("ancestral", &TReplicate::Ancestral)
        .def("names", &TReplicate::Names)
        .def("rows", [](const TReplicate& r) { return vantor::LeafRows(r.View()); })
        .def("matrix", &TReplicate::Matrix)
        .def("inner_nodes", &TReplicate::InnerNodes)
        .def("named_tree", &TReplicate::NamedTree)
        .def("site_rates",
             [](const TReplicate& r) {
                 std::optional<std::vector<std::pair<double, int32_t>>> rates;
                 if (r.SiteRates) {
                     rates.emplace();
                     for (const vantor::TSiteRate& rate : *r.SiteRates)
                         rates->emplace_back(rate.Rate, rate.Category);
                 }
                 return rates;
             })
        .def("site_omegas",
             [](const TReplicate& r) {
                 // Only codon sites carry a class label; None without any.
                 std::optional<std::vector<std::tuple<std::string, double, double>>> omegas;
                 if (r.SiteRates)
                     for (const vantor::TSiteRate& rate : *r.SiteRates)
                         if (!rate.Label.empty()) {
                             if (!omegas)
                                 omegas.emplace();
                             omegas->emplace_back(std::string(rate.Label), rate.Omega,
                                                  rate.ForegroundOmega);
                         }
                 return omegas;
             })
        .def("write", &TReplicate::Write, py::arg("format"), py::arg("path"), py::arg("gzip"),
             py::call_guard<py::gil_scoped_release>());

    module.def(
        "simulate",
        [](const std::string& tree, bool isPath, const py::dict& options) {
            const vantor::TSimulateOptions read = ReadSimulateOptions(options);
            return std::pair(read.Seed, Simulate(tree, isPath, read));
        },
        py::arg("tree"), py::arg("is_path"), py::arg("options"));
    module.attr("simulate_defaults") = SimulateDefaults();
    module.def("draw_start_seed", &vantor::DrawStartSeed);
    std::vector<std::string> formats;
    for (const auto& [name, format] : vantor::SimulateFormats())
        formats.push_back(name);
    module.attr("formats") = formats;
}
