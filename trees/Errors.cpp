#include "trees/Errors.h"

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

} // namespace vantor
