#pragma once

// Text files as Vantor reads and writes them: bytes, lines ending at LF or CR LF
// on reading, every written line ended by CR LF.

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vantor {

class TGzipBlockWriter;

// Reads a text file line by line. Throws TFileError ("File not found", ...).
class TTextReader {
public:
    explicit TTextReader(const std::string& path);
    ~TTextReader();
    TTextReader(const TTextReader&) = delete;
    TTextReader& operator=(const TTextReader&) = delete;

    // The next line without its line break; false at the end of the file.
    bool ReadLine(std::string& line);

private:
    std::FILE* File = nullptr;
    char* Buffer = nullptr; // getline's, grown as lines need
    size_t BufferSize = 0;
};

// Reads every line of a text file.
std::vector<std::string> ReadTextLines(const std::string& path);

// Writes the lines, each ended by CR LF, to a temporary file beside `path` and
// renames it to `path` once complete, so that a failure never leaves a partly
// written file under the final name. Throws TFileError.
void WriteTextLines(const std::string& path, const std::vector<std::string>& lines);

// The mkstemp pattern of a temporary file in the directory of path: path with
// ".part-XXXXXX" after it, or ".part-XXXXXX" alone when that name would be too long.
std::string TemporaryNameBeside(const std::string& path);

// A file written whole or not at all: the bytes go, through a buffer of large
// writes, to a temporary file beside the final name, which it takes on Commit;
// without Commit it is removed. Throws TFileError. Opened for the path of a
// TCompressedFileScope (base/CompressedFile.h) it writes the bytes gzip
// compressed, a member per GzipBlockSize bytes.
class TAtomicFileWriter {
public:
    explicit TAtomicFileWriter(const std::string& path);
    ~TAtomicFileWriter();
    TAtomicFileWriter(const TAtomicFileWriter&) = delete;
    TAtomicFileWriter& operator=(const TAtomicFileWriter&) = delete;

    // Inline while the text fits the buffer: a file of a million sequences is
    // tens of millions of short lines.
    TAtomicFileWriter& operator+=(std::string_view text) {
        if (text.size() <= Capacity - Used) [[likely]] {
            if (!text.empty())
                std::memcpy(Buffer.get() + Used, text.data(), text.size());
            Used += text.size();
            return *this;
        }
        return AppendBeyond(text);
    }
    TAtomicFileWriter& operator+=(char c);
    void Commit();

private:
    static constexpr size_t BufferSize = 64 * 1024;

    TAtomicFileWriter& AppendBeyond(std::string_view text);
    void Flush();
    void WriteAll(std::string_view data);
    [[noreturn]] void Fail(int error);

    std::string Path;
    std::string Temp;
    int Fd = -1;
    std::unique_ptr<char[]> Buffer;
    size_t Capacity = BufferSize;
    size_t Used = 0;
    // When compressed: takes each full buffer (the last one on Commit).
    std::unique_ptr<TGzipBlockWriter> Gzip;
};

// Writes `content` as above: whole or not at all.
void WriteFileAtomically(const std::string& path, const std::string& content);

} // namespace vantor
