#include "trees/TextFile.h"

#include "trees/Errors.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantor {

TTextReader::TTextReader(const std::string& path) {
    File = std::fopen(path.c_str(), "rb");
    if (!File)
        RaiseFileError(errno);
    struct stat info {};
    if (fstat(fileno(File), &info) == 0 && S_ISDIR(info.st_mode)) {
        std::fclose(File);
        File = nullptr;
        RaiseFileError(EISDIR);
    }
}

TTextReader::~TTextReader() {
    if (File)
        std::fclose(File);
}

bool TTextReader::ReadLine(std::string& line) {
    line.clear();
    int c = 0;
    bool any = false;
    while ((c = std::getc(File)) != EOF) {
        any = true;
        if (c == '\n')
            break;
        line.push_back(static_cast<char>(c));
    }
    if (std::ferror(File))
        RaiseFileError(errno ? errno : EIO);
    if (!any)
        return false;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return true;
}

std::vector<std::string> ReadTextLines(const std::string& path) {
    TTextReader reader(path);
    std::vector<std::string> lines;
    std::string line;
    while (reader.ReadLine(line))
        lines.push_back(line);
    return lines;
}

void WriteTextLines(const std::string& path, const std::vector<std::string>& lines) {
    size_t size = 0;
    for (const auto& line : lines)
        size += line.size() + 2;
    std::string content;
    content.reserve(size);
    for (const auto& line : lines) {
        content += line;
        content += "\r\n";
    }
    WriteFileAtomically(path, content);
}

std::string TemporaryNameBeside(const std::string& path) {
    const std::string suffix = ".part-XXXXXX";
    // A final name near the file system's limit leaves no room for the suffix:
    // the temporary file then gets a short name of its own in the same directory.
    const size_t slash = path.rfind('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    if (path.size() - nameStart + suffix.size() > NAME_MAX)
        return path.substr(0, nameStart) + suffix;
    return path + suffix;
}

void WriteFileAtomically(const std::string& path, const std::string& content) {
    // The temporary name starts with the final one so both share a directory
    // (rename is atomic only within one file system).
    std::string temp = TemporaryNameBeside(path);
    int fd = mkstemp(temp.data());
    if (fd < 0) {
        int error = errno;
        // Without write access to the directory the final name cannot be created either.
        RaiseFileError(error);
    }
    auto fail = [&](int error) {
        close(fd);
        unlink(temp.c_str());
        RaiseFileError(error);
    };
    const char* data = content.data();
    size_t left = content.size();
    while (left > 0) {
        ssize_t written = write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            fail(errno);
        }
        data += written;
        left -= static_cast<size_t>(written);
    }
    // New files get the permissions an ordinary create would give them.
    mode_t mask = umask(0);
    umask(mask);
    if (fchmod(fd, 0666 & ~mask) != 0)
        fail(errno);
    if (close(fd) != 0) {
        int error = errno;
        unlink(temp.c_str());
        RaiseFileError(error);
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        int error = errno;
        unlink(temp.c_str());
        RaiseFileError(error);
    }
}

} // namespace vantor
