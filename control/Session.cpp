#include "control/Session.h"

namespace vantor {

void RunSessionSimulation(TSession& session, TSessionView& view) {
    RunSimulation(session.RunSettings, session, session.BranchOverrides, session.BatchMode,
                  session.Stream, view, session.Algorithm);
}

} // namespace vantor
