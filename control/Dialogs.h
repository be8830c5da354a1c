#pragma once

// The questions and error reports of the program's own actions. The window
// answers them with modal message boxes; the command line and the tests answer
// them without a window.

#include <string>

namespace vantor {

class TDialogs {
public:
    virtual ~TDialogs() = default;
    // A question with the answers Yes (true) and No (false).
    virtual bool AskYesNo(const std::string& question) = 0;
    // An error report with an OK button.
    virtual void ShowError(const std::string& message) = 0;
};

} // namespace vantor
