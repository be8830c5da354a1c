#pragma once

#include <string>
#include <vector>

// vantor-cli batch BATCHFILE [--seed N]: runs a batch file without a window.
int RunBatchCommand(const std::vector<std::string>& args);
