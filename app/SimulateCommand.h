#pragma once

#include <string>
#include <vector>

// vantor-cli simulate TREEFILE [options]: one line from a tree file (or
// standard input) and a model string to alignment files, without a batch file.
// args: the words after "simulate". Returns the exit code; throws TVantorError
// when the run fails.
int RunSimulateCommand(const std::vector<std::string>& args);

// The help text of the simulate command.
std::string SimulateCommandUsage();
