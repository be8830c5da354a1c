#include "base/Errors.h"

#include <cerrno>

namespace vantor {

std::string FileErrorMessage(int errorNumber) {
    switch (errorNumber) {
    case ENOENT:
    case ENOTDIR:
        return "File not found";
    case EACCES:
    case EPERM:
    case EROFS:
        return "File access denied";
    case ENOSPC:
    case EFBIG:
    case EDQUOT:
        return "Disk full";
    default:
        return "I/O error " + std::to_string(errorNumber);
    }
}

void RaiseFileError(int errorNumber) { throw TFileError(FileErrorMessage(errorNumber)); }

void RaiseFileError(int errorNumber, const std::string& place) {
    TFileError error(FileErrorMessage(errorNumber));
    error.AddPlace(place);
    throw error;
}

std::string ErrorText(const std::exception& error) {
    std::string text = error.what();
    const auto* vantorError = dynamic_cast<const TVantorError*>(&error);
    if (!vantorError || vantorError->Places().empty())
        return text;
    text += " (";
    for (size_t i = 0; i < vantorError->Places().size(); ++i)
        text += (i > 0 ? "; " : "") + vantorError->Places()[i];
    return text + ")";
}

} // namespace vantor
