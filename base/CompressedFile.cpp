#include "base/CompressedFile.h"

#include "base/Errors.h"

#include <algorithm>
#include <climits>
#include <libdeflate.h>
#include <stdexcept>
#include <zlib.h>

namespace vantor {

namespace {

// windowBits above 15 selects the gzip wrapper.
constexpr int GzipWindowBits = 15 + 16;
constexpr size_t InflateChunk = 256 * 1024;

// zlib counts in unsigned int: it reads at most this much at once.
constexpr size_t MaxZlibSpan = UINT_MAX;

// The scopes of this thread, innermost first.
thread_local TCompressedFileScope* InnermostScope = nullptr;

} // namespace

TCompressedFileScope::TCompressedFileScope(std::string path, int helperThreads)
    : Path(std::move(path)), Helpers(helperThreads), Outer(InnermostScope) {
    InnermostScope = this;
}

TCompressedFileScope::~TCompressedFileScope() { InnermostScope = Outer; }

TCompressedFileScope* TCompressedFileScope::Take(const std::string& path) {
    for (TCompressedFileScope* scope = InnermostScope; scope; scope = scope->Outer)
        if (scope->Path == path) {
            scope->Taken = true;
            return scope;
        }
    return nullptr;
}

void WriteCompressed(const std::string& path,
                     const std::function<void(const std::string& path)>& write, int helperThreads) {
    TCompressedFileScope scope(path, helperThreads);
    write(path);
    if (!scope.Opened())
        throw std::logic_error("The file " + path +
                               " was not written through TAtomicFileWriter, so it cannot be "
                               "compressed.");
}

// A compressor with the block it compresses and the member it makes.
struct TGzipBlockWriter::TSlot {
    TSlot() : Compressor(libdeflate_alloc_compressor(GzipLevel)) {
        if (!Compressor)
            throw TMemoryError("There is not enough memory to compress a file.");
    }
    ~TSlot() { libdeflate_free_compressor(Compressor); }
    TSlot(const TSlot&) = delete;
    TSlot& operator=(const TSlot&) = delete;

    void Compress(const char* data, size_t size) {
        Member.resize(libdeflate_gzip_compress_bound(Compressor, size));
        const size_t made =
            libdeflate_gzip_compress(Compressor, data, size, Member.data(), Member.size());
        // The bound always suffices.
        if (made == 0)
            throw std::logic_error("libdeflate found its own bound too small.");
        Member.resize(made);
    }

    libdeflate_compressor* Compressor;
    std::unique_ptr<char[]> Block;
    size_t BlockSize = 0;
    std::vector<char> Member;
};

TGzipBlockWriter::TGzipBlockWriter(int helperThreads, TOut out)
    : Helpers(std::max(helperThreads, 0)), Out(std::move(out)) {
    for (int s = 0; s < std::max(Helpers, 1); ++s)
        Slots.push_back(std::make_unique<TSlot>());
}

TGzipBlockWriter::~TGzipBlockWriter() {
    // The blocks under way reach into the slots: they end first.
    for (TPending& pending : Pending)
        if (pending.Done.valid())
            pending.Done.wait();
}

std::unique_ptr<char[]> TGzipBlockWriter::NewBuffer() {
    if (FreeBuffers.empty())
        return std::make_unique_for_overwrite<char[]>(GzipBlockSize);
    std::unique_ptr<char[]> buffer = std::move(FreeBuffers.back());
    FreeBuffers.pop_back();
    return buffer;
}

std::unique_ptr<char[]> TGzipBlockWriter::Add(std::unique_ptr<char[]> block, size_t size) {
    Written = true;
    if (Helpers == 0) {
        TSlot& slot = *Slots.front();
        slot.Compress(block.get(), size);
        Out(std::string_view(slot.Member.data(), slot.Member.size()));
        return block;
    }
    // Block n takes slot n mod Helpers, which block n - Helpers, the oldest
    // pending once Helpers are, has left.
    if (Pending.size() == static_cast<size_t>(Helpers))
        WriteOldest();
    TSlot* slot = Slots[NextSlot].get();
    NextSlot = (NextSlot + 1) % Slots.size();
    slot->Block = std::move(block);
    slot->BlockSize = size;
    Pending.push_back({std::async(std::launch::async,
                                  [slot] { slot->Compress(slot->Block.get(), slot->BlockSize); }),
                       slot});
    return NewBuffer();
}

void TGzipBlockWriter::WriteOldest() {
    TPending& oldest = Pending.front();
    oldest.Done.get();
    TSlot& slot = *oldest.Slot;
    Pending.pop_front();
    Out(std::string_view(slot.Member.data(), slot.Member.size()));
    FreeBuffers.push_back(std::move(slot.Block));
}

void TGzipBlockWriter::Finish() {
    while (!Pending.empty())
        WriteOldest();
    if (!Written) {
        TSlot& slot = *Slots.front();
        const char nothing = 0;
        slot.Compress(&nothing, 0);
        Out(std::string_view(slot.Member.data(), slot.Member.size()));
        Written = true;
    }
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
    std::vector<unsigned char> out(InflateChunk);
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
