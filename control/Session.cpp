#include "control/Session.h"

namespace vantor {

void RunSessionSimulation(TSession& session, TSessionView& view) {
    TRunControl control;
    control.Algorithm = session.Algorithm;
    control.Cancel = session.Cancel;
    control.WrittenFiles = session.WrittenFiles;
    control.Streams = session.ReplicateStreams;
    if (control.Streams)
        control.Streams->Execute = session.ExecuteCount;
    RunGeneSet(session.RunSettings, session, session.BranchOverrides, session.BatchMode,
               session.Stream, view, control);
}

} // namespace vantor
