// vantor-cli-draw: the draw command of vantor-cli in a program of its own, so
// that only drawing loads the picture libraries; vantor-cli runs it for
// `vantor-cli draw`.

#include "DrawCommand.h"
#include "base/Errors.h"

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        return RunDrawCommand(args);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", vantor::ErrorText(error).c_str());
        return 1;
    }
}
