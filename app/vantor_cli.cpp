// vantor-cli: Vantor's work without a window.

#include "BatchCommand.h"
#include "CliSupport.h"
#include "SimulateCommand.h"
#include "VantorVersion.h"
#include "base/Errors.h"
#include "trees/TreeQueries.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const char* const Usage =
    "Usage: vantor-cli COMMAND [ARGUMENTS]\n"
    "\n"
    "Commands:\n"
    "  simulate TREEFILE [...]     simulate alignments along every tree of a tree file\n"
    "                              (Newick, NEXUS or PAML; '-': standard input) under\n"
    "                              an IQ-TREE model\n"
    "                              string; 'vantor-cli simulate --help' for options\n"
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

const char* const BranchesUsage = "Usage: vantor-cli branches TREEFILE OUTFILE\n";

int Branches(const std::vector<std::string>& args) {
    std::string treeFile;
    std::string outFile;
    CLI::App app("Writes the branch listing of a tree", "vantor-cli branches");
    app.add_option("TREEFILE", treeFile)->required();
    app.add_option("OUTFILE", outFile)->required();
    try {
        std::vector<std::string> reversed(args.rbegin(), args.rend());
        app.parse(reversed);
    } catch (const CLI::ParseError& error) {
        return ReportParseResult(app, error, BranchesUsage);
    }
    vantor::WriteBranchListing(treeFile, outFile);
    return 0;
}

#ifdef VANTOR_WITH_DRAW
// draw runs vantor-cli-draw from vantor-cli's own directory in place of this
// process, so that the picture libraries load only for drawing.
int RunDrawProgram(const std::vector<std::string>& args) {
    std::string program = "vantor-cli-draw";
    char self[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length > 0) {
        const std::string path(self, static_cast<size_t>(length));
        program = path.substr(0, path.rfind('/') + 1) + program;
    }
    std::vector<char*> argv{program.data()};
    std::vector<std::string> copies(args);
    for (std::string& arg : copies)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::fflush(nullptr);
    execv(program.c_str(), argv.data());
    std::fprintf(stderr, "vantor-cli draw: %s cannot be run: %s\n", program.c_str(),
                 std::strerror(errno));
    return 1;
}
#endif

} // namespace

int main(int argc, char** argv) {
    // The command line as a whole: the version, the help, and which command;
    // each command parses its own arguments.
    CLI::App app("Vantor's simulations without a window", "vantor-cli");
    app.set_help_flag("-h,--help");
    app.set_version_flag("-V,--version", std::string("Vantor ") + VANTOR_VERSION);
    std::vector<std::string> commands{"simulate", "batch", "branches"};
#ifdef VANTOR_WITH_DRAW
    commands.push_back("draw");
#endif
    for (const std::string& name : commands)
        app.add_subcommand(name)->prefix_command()->set_help_flag();
    app.add_subcommand("help")->set_help_flag();
    app.require_subcommand(0, 1);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ExtrasError&) {
        std::fprintf(stderr, "%s\nvantor-cli: unknown command '%s'\n", Usage,
                     app.remaining().empty() ? "" : app.remaining().front().c_str());
        return 2;
    } catch (const CLI::ParseError& error) {
        return ReportParseResult(app, error, Usage);
    }
    const std::vector<CLI::App*> chosen = app.get_subcommands();
    if (chosen.empty()) {
        std::fputs(Usage, stderr);
        return 2;
    }
    const std::string command = chosen.front()->get_name();
    const std::vector<std::string> args = chosen.front()->remaining();
    try {
        if (command == "help") {
            std::fputs(Usage, stdout);
            return 0;
        }
        if (command == "simulate")
            return RunSimulateCommand(args);
        if (command == "branches")
            return Branches(args);
#ifdef VANTOR_WITH_DRAW
        if (command == "draw")
            return RunDrawProgram(args);
#endif
        return RunBatchCommand(args);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", vantor::ErrorText(error).c_str());
        return 1;
    }
}
