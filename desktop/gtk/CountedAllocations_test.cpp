/*
 * Replaces the program's unaligned operator new and delete with malloc and free, adding to a
 * thread's counters while a CountedAllocations lives there. Every replaced form of new goes
 * through allocate, so array and nothrow requests count as well.
 */
#include "desktop/gtk/CountedAllocations_test.hpp"

#include <cstdlib>
#include <new>

// The aligned forms stay the library's, which frees what they allocate.
namespace {
// Null means not counting; being thread-local, they leave other threads' allocations out.
thread_local std::size_t* countedAllocations = nullptr;
thread_local std::size_t* countedBytes = nullptr;

void* allocate(std::size_t size) noexcept {
    if (countedAllocations != nullptr) {
        ++*countedAllocations;
    }
    if (countedBytes != nullptr) {
        *countedBytes += size;
    }
    // malloc(0) may return null, which would pass for a failure and throw, so an empty request
    // takes one byte yet adds 0 to the byte count.
    return std::malloc(size == 0 ? 1 : size);
}

void* allocateOrThrow(std::size_t size) {
    if (void* memory = allocate(size)) {
        return memory;
    }
    throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t size) {
    return allocateOrThrow(size);
}
void* operator new[](std::size_t size) {
    return allocateOrThrow(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size);
}
void operator delete(void* memory) noexcept {
    std::free(memory);
}
void operator delete[](void* memory) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept {
    std::free(memory);
}
void operator delete(void* memory, const std::nothrow_t&) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, const std::nothrow_t&) noexcept {
    std::free(memory);
}

namespace quorvel::gtk {

CountedAllocations::CountedAllocations(std::size_t& count, std::size_t* bytes) {
    countedAllocations = &count;
    countedBytes = bytes;
}

// Clears the pointers rather than restoring earlier ones, so use one counter at a time per thread
// and destroy it on the thread that made it.
CountedAllocations::~CountedAllocations() {
    countedAllocations = nullptr;
    countedBytes = nullptr;
}

}  // namespace quorvel::gtk
