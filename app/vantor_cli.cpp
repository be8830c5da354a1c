// vantor-cli: Vantor's work without a window.

#include "BatchCommand.h"
#ifdef VANTOR_WITH_DRAW
#include "DrawCommand.h"
#endif
#include "VantorVersion.h"
#include "base/Errors.h"
#include "trees/TreeQueries.h"

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace {

const char* const Usage =
    "Usage: vantor-cli COMMAND [ARGUMENTS]\n"
    "\n"
    "Commands:\n"
    "  batch BATCHFILE [--seed N]  run a batch file: simulations without a window;\n"
    "                              --seed N (1 or more) repeats a run exactly;\n"
    "        [--threads T]         replicates on T threads (0 or auto: every core)\n"
    "        [--replicates A-B]    only replicates A to B of each EXECUTE;\n"
    "                              both give every replicate a stream of its own\n"
    "                              ('vantor-cli batch --help' says more)\n"
    "  branches TREEFILE OUTFILE   write the branch listing of a Newick tree: every\n"
    "                              branch number with the leaves below it\n"
#ifdef VANTOR_WITH_DRAW
    "  draw TREEFILE OUTFILE [...] draw the tree as a picture (bmp, emf, wmf, jpg,\n"
    "                              svg, pdf); 'vantor-cli draw --help' for options\n"
#endif
    "  --help                      show this text\n"
    "  --version                   show the version\n";

int Branches(const std::vector<std::string>& args) {
    if (args.size() != 2) {
        std::fputs("Usage: vantor-cli branches TREEFILE OUTFILE\n", stderr);
        return 2;
    }
    vantor::WriteBranchListing(args[0], args[1]);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        std::fputs(Usage, stderr);
        return 2;
    }
    const std::string command = args.front();
    args.erase(args.begin());
    try {
        if (command == "--help" || command == "-h" || command == "help") {
            std::fputs(Usage, stdout);
            return 0;
        }
        if (command == "--version") {
            std::printf("Vantor %s\n", VANTOR_VERSION);
            return 0;
        }
        if (command == "branches")
            return Branches(args);
#ifdef VANTOR_WITH_DRAW
        if (command == "draw")
            return RunDrawCommand(args);
#endif
        if (command == "batch")
            return RunBatchCommand(args);
        std::fprintf(stderr, "vantor-cli: unknown command '%s'\n\n%s", command.c_str(), Usage);
        return 2;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", vantor::ErrorText(error).c_str());
        return 1;
    }
}
