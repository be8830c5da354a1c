#pragma once

// gzip files (RFC 1952). A compressed file is written like every other file,
// through TAtomicFileWriter: whole under a temporary name beside its final one,
// then renamed. Its plain text is cut into blocks of GzipBlockSize bytes, each
// compressed on its own as one complete gzip member (libdeflate), and the
// members follow one another: gzip -dc, zcat, zlib's gzread and Python's gzip
// read such a file as the text of every member joined. The header carries no
// name and no time, and the block boundaries and level are fixed, so the same
// content always gives the same bytes, on any number of threads.

#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct libdeflate_compressor;

namespace vantor {

// Plain bytes per gzip member of a compressed file.
inline constexpr size_t GzipBlockSize = 1024 * 1024;
// libdeflate's level (1 fastest .. 12 smallest). Level 1 keeps a run of many
// small alignments within 1.2 times its plain time at 0.31 of the size; 2 took
// 1.45 times for 0.28, 3 1.5 times for 0.23 (docs/performance.md).
inline constexpr int GzipLevel = 1;

// Has `write` write the file at path through TAtomicFileWriter (any of the
// writers that take a path): the file it opens at path is written compressed.
// helperThreads: threads that may compress blocks while the writer fills the
// next one (0: every block in the writing thread). Throws what `write` throws,
// and std::logic_error when `write` opened no file at path.
void WriteCompressed(const std::string& path,
                     const std::function<void(const std::string& path)>& write,
                     int helperThreads = 0);

// While it lives, a TAtomicFileWriter opened on this thread for exactly `path`
// writes gzip (see above). For writers whose file is opened in one place and
// filled elsewhere (a file streamed leaf by leaf).
class TCompressedFileScope {
public:
    TCompressedFileScope(std::string path, int helperThreads);
    ~TCompressedFileScope();
    TCompressedFileScope(const TCompressedFileScope&) = delete;
    TCompressedFileScope& operator=(const TCompressedFileScope&) = delete;

    // Whether a writer has opened the file at path so far.
    bool Opened() const { return Taken; }

    // The scope innermost on this thread for path, marked as opened; null when none.
    static TCompressedFileScope* Take(const std::string& path);

    int HelperThreads() const { return Helpers; }

private:
    std::string Path;
    int Helpers;
    bool Taken = false;
    TCompressedFileScope* Outer;
};

// Compresses the blocks of one file, in order, each into a gzip member handed
// to `out`. With helper threads, up to that many blocks are compressed at once
// while the caller fills the next; members still leave in the blocks' order.
class TGzipBlockWriter {
public:
    using TOut = std::function<void(std::string_view member)>;

    TGzipBlockWriter(int helperThreads, TOut out);
    ~TGzipBlockWriter();
    TGzipBlockWriter(const TGzipBlockWriter&) = delete;
    TGzipBlockWriter& operator=(const TGzipBlockWriter&) = delete;

    // A fresh buffer of GzipBlockSize bytes to fill.
    std::unique_ptr<char[]> NewBuffer();
    // Takes the block (its first `size` bytes; none empty) and returns a buffer
    // to fill next. Members of earlier blocks may go to `out` meanwhile.
    std::unique_ptr<char[]> Add(std::unique_ptr<char[]> block, size_t size);
    // Sends every member still pending to `out`; a file of no text gets one
    // empty member, so that it is gzip all the same.
    void Finish();

private:
    struct TSlot;
    struct TPending {
        std::future<void> Done;
        TSlot* Slot;
    };

    void WriteOldest();

    int Helpers;
    TOut Out;
    std::vector<std::unique_ptr<TSlot>> Slots;
    size_t NextSlot = 0;
    std::deque<TPending> Pending;
    std::vector<std::unique_ptr<char[]>> FreeBuffers;
    bool Written = false;
};

// The content of gzip data (every member, one after another). Throws
// TFormatError for data that is not gzip or is cut short.
std::string GunzipText(std::string_view compressed);

} // namespace vantor
