#pragma once

// The error family of Vantor. Every failure shown to a user is one of these; its
// what() is the user's message exactly, and its places say where it happened
// (a file, a batch file's line), shown beside the message by ErrorText.

#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

namespace vantor {

class TVantorError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;

    // Adds where the failure happened; the innermost place comes first.
    void AddPlace(const std::string& place) { PlaceList.push_back(place); }
    const std::vector<std::string>& Places() const { return PlaceList; }

private:
    std::vector<std::string> PlaceList;
};

// Text that does not convert to a number.
class TConversionError : public TVantorError {
public:
    using TVantorError::TVantorError;
};

// A file that cannot be opened, read, created or written.
class TFileError : public TVantorError {
public:
    using TVantorError::TVantorError;
};

// A division by zero or an invalid floating-point operation in the engine.
class TArithmeticError : public TVantorError {
public:
    using TVantorError::TVantorError;
};

// Input whose structure is wrong (a tree file without a tree, say).
class TFormatError : public TVantorError {
public:
    using TVantorError::TVantorError;
};

// An allocation that failed: more sites than memory holds.
class TMemoryError : public TVantorError {
public:
    using TVantorError::TVantorError;
};

// A run stopped on request (an interrupt) at a safe point: every file it wrote
// is complete.
class TCancelledError : public TVantorError {
public:
    using TVantorError::TVantorError;
};

// The message the platform gives for a failed file operation with this errno.
std::string FileErrorMessage(int errorNumber);

// Throws TFileError with the message for errorNumber.
[[noreturn]] void RaiseFileError(int errorNumber);

// Throws TFileError with the message for errorNumber, at place.
[[noreturn]] void RaiseFileError(int errorNumber, const std::string& place);

// The message as a user sees it: what() and, beside it in parentheses, the
// places, innermost first ("File not found (output directory out/x; batch file
// run.batch, line 4)").
std::string ErrorText(const std::exception& error);

} // namespace vantor
