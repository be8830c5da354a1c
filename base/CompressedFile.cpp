#include "base/CompressedFile.h"

#include "base/Errors.h"
#include "base/TextFile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace vantor {

namespace {

constexpr size_t ChunkSize = 256 * 1024;
// windowBits above 15 selects the gzip wrapper.
constexpr int GzipWindowBits = 15 + 16;

// zlib counts in unsigned int: feed it at most this much at once.
constexpr size_t MaxZlibSpan = UINT_MAX;

class TDeflater {
public:
    TDeflater() {
        if (deflateInit2(&Stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, GzipWindowBits, 8,
                         Z_DEFAULT_STRATEGY) != Z_OK)
            throw TMemoryError("There is not enough memory to compress a file.");
    }
    ~TDeflater() { deflateEnd(&Stream); }
    TDeflater(const TDeflater&) = delete;
    TDeflater& operator=(const TDeflater&) = delete;

    // Compresses data into sink; finish ends the gzip member.
    void Add(std::string_view data, bool finish, TAtomicFileWriter& sink) {
        do {
            const size_t span = std::min(data.size(), MaxZlibSpan);
            Stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
            Stream.avail_in = static_cast<uInt>(span);
            data.remove_prefix(span);
            const int flush = finish && data.empty() ? Z_FINISH : Z_NO_FLUSH;
            int result = Z_OK;
            do {
                Stream.next_out = Out.data();
                Stream.avail_out = static_cast<uInt>(Out.size());
                result = deflate(&Stream, flush);
                const size_t produced = Out.size() - Stream.avail_out;
                sink += std::string_view(reinterpret_cast<const char*>(Out.data()), produced);
            } while (Stream.avail_out == 0 || (flush == Z_FINISH && result != Z_STREAM_END));
        } while (!data.empty());
    }

private:
    z_stream Stream{};
    std::vector<unsigned char> Out = std::vector<unsigned char>(ChunkSize);
};

// Removes a file when it goes out of scope.
class TRemoveFile {
public:
    explicit TRemoveFile(std::string path) : Path(std::move(path)) {}
    ~TRemoveFile() { unlink(Path.c_str()); }
    TRemoveFile(const TRemoveFile&) = delete;
    TRemoveFile& operator=(const TRemoveFile&) = delete;

private:
    std::string Path;
};

} // namespace

void CompressFile(const std::string& plainPath, const std::string& path) {
    const int fd = open(plainPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        RaiseFileError(errno);
    try {
        TAtomicFileWriter sink(path);
        TDeflater deflater;
        std::vector<char> buffer(ChunkSize);
        for (;;) {
            const ssize_t got = read(fd, buffer.data(), buffer.size());
            if (got < 0) {
                if (errno == EINTR)
                    continue;
                RaiseFileError(errno);
            }
            deflater.Add(std::string_view(buffer.data(), static_cast<size_t>(got)), got == 0, sink);
            if (got == 0)
                break;
        }
        sink.Commit();
    } catch (...) {
        close(fd);
        throw;
    }
    close(fd);
}

void WriteCompressed(const std::string& path,
                     const std::function<void(const std::string& plainPath)>& write) {
    // A name of our own beside path for the plain file; the writer replaces it.
    std::string plainPath = TemporaryNameBeside(path);
    const int fd = mkstemp(plainPath.data());
    if (fd < 0)
        RaiseFileError(errno);
    close(fd);
    TRemoveFile removePlain(plainPath);
    write(plainPath);
    CompressFile(plainPath, path);
}

std::string GunzipText(std::string_view compressed) {
    if (compressed.size() > MaxZlibSpan)
        throw TFormatError("The compressed data is too large to read at once.");
    z_stream stream{};
    if (inflateInit2(&stream, GzipWindowBits) != Z_OK)
        throw TMemoryError("There is not enough memory to read a compressed file.");
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    stream.avail_in = static_cast<uInt>(compressed.size());
    std::string text;
    std::vector<unsigned char> out(ChunkSize);
    for (;;) {
        stream.next_out = out.data();
        stream.avail_out = static_cast<uInt>(out.size());
        const int result = inflate(&stream, Z_NO_FLUSH);
        text.append(reinterpret_cast<const char*>(out.data()), out.size() - stream.avail_out);
        if (result == Z_OK)
            continue;
        if (result == Z_STREAM_END) {
            if (stream.avail_in == 0)
                break;
            // Another member follows.
            inflateReset(&stream);
            continue;
        }
        inflateEnd(&stream);
        // No progress is possible: the input ran out before the member ended.
        if (result == Z_BUF_ERROR)
            throw TFormatError("The compressed data ends too soon.");
        throw TFormatError("The data is not gzip or is damaged.");
    }
    inflateEnd(&stream);
    return text;
}

} // namespace vantor
