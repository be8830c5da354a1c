// Running vantor-cli from the command-line tests.
#pragma once

#include "../TestSupport.h"

#include <cstdlib>
#include <string>
#include <sys/wait.h>

namespace vantor::testing {

struct TResult {
    int Status;
    std::string Stdout;
    std::string Stderr;
};

// Runs a shell command line in `dir` with vantor-cli as $CLI.
inline TResult RunIn(const TTempDir& dir, const std::string& line) {
    TTempDir capture;
    const std::string out = capture.File("stdout.txt");
    const std::string err = capture.File("stderr.txt");
    const std::string command = "cd '" + dir.Path.string() + "' && CLI='" +
                                std::string(VANTOR_CLI) + "' && (" + line + ") >" + out + " 2>" +
                                err;
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(out), ReadFile(err)};
}

} // namespace vantor::testing
