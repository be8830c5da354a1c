// Large blocks on large pages: the programs' own operator new.
//
// A long sequence's substitutions each read a random column of arrays tens of
// megabytes long (the text, the site rates, the site index's weights), and with
// pages of 4 KiB almost every one of those reads first misses the address
// translation caches. Blocks of 4 MiB and more are placed on 2 MiB boundaries
// and offered to the kernel's transparent huge pages (where it grants them on
// request only, as many systems do), which cover such arrays with a few dozen
// translations. Results do not depend on it; only the time does.
//
// Every block still comes from malloc and goes back through free, so that a
// library freeing what another allocated stays sound. Builds with a sanitizer
// keep the sanitizer's own operator new, which checks new against delete.

#if defined(__linux__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <sys/mman.h>

namespace {

constexpr std::size_t HugePage = std::size_t{2} << 20;
constexpr std::size_t LargeBlock = 2 * HugePage;

void* Allocate(std::size_t bytes) noexcept {
    if (bytes >= LargeBlock && bytes <= SIZE_MAX - HugePage) {
        const std::size_t rounded = (bytes + HugePage - 1) & ~(HugePage - 1);
        void* block = std::aligned_alloc(HugePage, rounded);
        if (block)
            ::madvise(block, rounded, MADV_HUGEPAGE); // advice: failure changes nothing
        return block;
    }
    return std::malloc(bytes == 0 ? 1 : bytes);
}

void* AllocateOrThrow(std::size_t bytes) {
    for (;;) {
        if (void* block = Allocate(bytes))
            return block;
        std::new_handler handler = std::get_new_handler();
        if (!handler)
            throw std::bad_alloc();
        handler();
    }
}

} // namespace

void* operator new(std::size_t bytes) { return AllocateOrThrow(bytes); }
void* operator new[](std::size_t bytes) { return AllocateOrThrow(bytes); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }

#endif
