#include "control/Session.h"

namespace vantor {

void RunSessionSimulation(TSession& session, TSessionView& view) {
    RunSimulation(session.RunSettings, session, session.BranchOverrides, session.BatchMode,
                  session.Seed, view, session.Algorithm);
}

} // namespace vantor
