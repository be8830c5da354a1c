#pragma once

// vantor-cli draw: a tree picture file as the viewer saves it.

#include <string>
#include <vector>

// args: TREEFILE OUTFILE and options. Returns the exit code; throws TVantorError
// when the tree cannot be read or the picture not written.
int RunDrawCommand(const std::vector<std::string>& args);

// The help text of the draw command.
std::string DrawCommandUsage();
