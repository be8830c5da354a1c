#pragma once

// Answers the program's questions from a script and records what it was told.

#include "control/Dialogs.h"

#include <deque>
#include <string>
#include <vector>

namespace vantor::testing {

class TFakeDialogs : public TDialogs {
public:
    std::deque<bool> Answers; // answers to give, in order; Yes when none is left
    std::vector<std::string> Questions;
    std::vector<std::string> Errors;

    bool AskYesNo(const std::string& question) override {
        Questions.push_back(question);
        if (Answers.empty())
            return true;
        bool answer = Answers.front();
        Answers.pop_front();
        return answer;
    }
    void ShowError(const std::string& message) override { Errors.push_back(message); }
};

} // namespace vantor::testing
