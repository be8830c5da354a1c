#pragma once

// The state of one Vantor session: what the main window edits and the batch
// interpreter writes. The window owns one session and binds its controls to it;
// the command line and the tests use it without a window.

#include "control/Dialogs.h"
#include "control/GenePanel.h"
#include "control/RunDriver.h"
#include "control/RunSettings.h"
#include "engine/BranchOverrides.h"
#include "engine/RandomDeviates.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantor {

// Everything a session reports: questions and errors, run progress, and the
// batch progress text.
class TSessionView : public TDialogs, public TRunProgress {
public:
    virtual void ShowBatchProgress(const std::string& /*text*/) {}
};

class TSession : public TGeneSet {
public:
    TRunSettings RunSettings;
    TBranchOverrides BranchOverrides;
    bool BatchMode = false;
    // The stream of every random draw of the session's runs, so that consecutive
    // runs continue one stream. The window and vantor-cli set its Seed at start-up
    // (negative: the next draw starts the stream from it).
    TRandomStream Stream{-1};
    // The straightforward algorithms give the same files, slowly; tests and
    // benchmarks compare the two.
    TRunAlgorithm Algorithm = TRunAlgorithm::Fast;
    // Set: every replicate draws from a stream of its own (the Stream above is
    // not used), on Threads threads, replicates First to Last of each run. Its
    // Execute is the session's ExecuteCount at each run.
    std::optional<TReplicateStreams> ReplicateStreams;
    // The EXECUTE commands of the batch file in progress, this one included.
    int32_t ExecuteCount = 0;
    // Runs stop at their next safe point once this is true (see TRunControl).
    const std::atomic<bool>* Cancel = nullptr;
    // When set, every run appends the paths of the files it wrote (see
    // TRunControl), for a run record.
    std::vector<std::string>* WrittenFiles = nullptr;
};

// A run with the session's settings, exactly as the Run button starts it; the
// overrides apply only in batch mode.
void RunSessionSimulation(TSession& session, TSessionView& view);

} // namespace vantor
