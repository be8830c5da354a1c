#include "base/TextFile.h"

#include "base/CompressedFile.h"
#include "base/Errors.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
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
    std::free(Buffer);
}

bool TTextReader::ReadLine(std::string& line) {
    line.clear();
    // A whole line at a time (a tree file may be one line of a hundred
    // megabytes); bytes of any value, NUL among them, are kept.
    errno = 0;
    const ssize_t read = getline(&Buffer, &BufferSize, File);
    if (std::ferror(File) || (read < 0 && !std::feof(File)))
        RaiseFileError(errno ? errno : EIO);
    if (read <= 0)
        return false;
    size_t length = static_cast<size_t>(read);
    if (Buffer[length - 1] == '\n')
        --length;
    line.assign(Buffer, length);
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
    TAtomicFileWriter file(path);
    for (const auto& line : lines) {
        file += line;
        file += "\r\n";
    }
    file.Commit();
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

namespace {

// The process's file mode creation mask. Linux shows it in /proc/self/status;
// reading it there leaves the mask alone, where setting and restoring it would
// race with writers on other threads. Elsewhere the mask is set and restored.
mode_t CurrentUmask() {
    if (std::FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, status))
            found = std::sscanf(line, "Umask: %o", &mask) == 1;
        std::fclose(status);
        if (found)
            return static_cast<mode_t>(mask);
    }
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

} // namespace

TAtomicFileWriter::TAtomicFileWriter(const std::string& path)
    : Path(path), Temp(TemporaryNameBeside(path)) {
    // Sharing the directory keeps the rename atomic. Without write access to the
    // directory the final name could not be created either.
    Fd = mkstemp(Temp.data());
    if (Fd < 0)
        RaiseFileError(errno);
    try {
        if (const TCompressedFileScope* scope = TCompressedFileScope::Take(path)) {
            Gzip = std::make_unique<TGzipBlockWriter>(
                scope->HelperThreads(), [this](std::string_view member) { WriteAll(member); });
            Buffer = Gzip->NewBuffer();
            Capacity = GzipBlockSize;
        } else {
            Buffer = std::make_unique<char[]>(BufferSize);
        }
    } catch (...) {
        close(Fd);
        Fd = -1;
        unlink(Temp.c_str());
        throw;
    }
}

TAtomicFileWriter::~TAtomicFileWriter() {
    if (Fd >= 0) {
        close(Fd);
        unlink(Temp.c_str());
    }
}

TAtomicFileWriter& TAtomicFileWriter::AppendBeyond(std::string_view text) {
    if (Gzip) {
        // Every block but the last is full, however the text comes: the
        // members, and so the file's bytes, depend on the text alone.
        while (!text.empty()) {
            const size_t part = std::min(text.size(), Capacity - Used);
            std::memcpy(Buffer.get() + Used, text.data(), part);
            Used += part;
            text.remove_prefix(part);
            if (Used == Capacity)
                Flush();
        }
        return *this;
    }
    Flush();
    if (text.size() >= BufferSize) {
        WriteAll(text);
        return *this;
    }
    std::memcpy(Buffer.get(), text.data(), text.size());
    Used = text.size();
    return *this;
}

TAtomicFileWriter& TAtomicFileWriter::operator+=(char c) {
    if (Used == Capacity)
        Flush();
    Buffer[Used++] = c;
    return *this;
}

void TAtomicFileWriter::Commit() {
    Flush();
    if (Gzip)
        Gzip->Finish();
    // New files get the permissions an ordinary create would give them.
    if (fchmod(Fd, 0666 & ~CurrentUmask()) != 0)
        Fail(errno);
    const int fd = Fd;
    Fd = -1;
    if (close(fd) != 0) {
        const int error = errno;
        unlink(Temp.c_str());
        RaiseFileError(error);
    }
    if (std::rename(Temp.c_str(), Path.c_str()) != 0) {
        const int error = errno;
        unlink(Temp.c_str());
        RaiseFileError(error);
    }
}

void TAtomicFileWriter::Flush() {
    if (Gzip) {
        if (Used > 0)
            Buffer = Gzip->Add(std::move(Buffer), Used);
        Used = 0;
        return;
    }
    WriteAll(std::string_view(Buffer.get(), Used));
    Used = 0;
}

void TAtomicFileWriter::WriteAll(std::string_view data) {
    while (!data.empty()) {
        const ssize_t written = write(Fd, data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            Fail(errno);
        }
        data.remove_prefix(static_cast<size_t>(written));
    }
}

void TAtomicFileWriter::Fail(int error) {
    close(Fd);
    Fd = -1;
    unlink(Temp.c_str());
    RaiseFileError(error);
}

void WriteFileAtomically(const std::string& path, const std::string& content) {
    TAtomicFileWriter file(path);
    file += content;
    file.Commit();
}

} // namespace vantor
