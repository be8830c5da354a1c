#pragma once

// The state of one Vantor session: what the main window edits and the batch
// interpreter writes. The window owns one session and binds its controls to it;
// the command line and the tests use it without a window.

#include "control/Dialogs.h"
#include "control/GenePanel.h"
#include "engine/BranchOverrides.h"
#include "engine/RunSettings.h"
#include "engine/SimulationRun.h"

#include <cstdint>
#include <string>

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
    // The seed variable of every random draw; negative asks the generator to
    // start a new stream from it. The window and vantor-cli set it at start-up.
    int32_t Seed = -1;
    // The straightforward algorithms give the same files, slowly; tests and
    // benchmarks compare the two.
    TRunAlgorithm Algorithm = TRunAlgorithm::Fast;
};

// A run with the session's settings, exactly as the Run button starts it; the
// overrides apply only in batch mode.
void RunSessionSimulation(TSession& session, TSessionView& view);

} // namespace vantor
