#pragma once

// The error family of Vantor. Every failure shown to a user is one of these; its
// what() is the user's message exactly as the top level shows it.

#include <stdexcept>
#include <string>

namespace vantor {

class TVantorError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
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

// The message the platform gives for a failed file operation with this errno.
std::string FileErrorMessage(int errorNumber);

// Throws TFileError with the message for errorNumber.
[[noreturn]] void RaiseFileError(int errorNumber);

} // namespace vantor
