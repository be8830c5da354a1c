#pragma once

// The batch command language: files of keyword commands, each ended by ";".

#include "control/Session.h"

#include <string>

namespace vantor {

// Processes a batch file. A command that fails ends processing with the report
// "Error in batch file - line N" and empties the branch overrides; a failure
// raised by a command (a conversion, a file, a run) propagates to the caller.
// BatchMode is on while the file is processed.
void RunBatchFile(TSession& session, const std::string& path, TSessionView& view);

// Interprets one command (trimmed, without its ";"). Returns true on failure.
bool ExecuteBatchCommand(TSession& session, const std::string& command, TSessionView& view);

// Cuts the first KEY=value pair off the list: key trimmed and upper-cased,
// value up to the next blank. Returns true on failure (no "=" in the list).
bool SplitPair(std::string& list, std::string& key, std::string& value);

} // namespace vantor
