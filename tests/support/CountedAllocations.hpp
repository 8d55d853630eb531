#pragma once

#include <cstddef>

namespace quorvel::testing {

// Counts into `count` the C++ allocations of the calling thread while it
// lives, and into `bytes` what they asked for: work whose cost grows with
// its rows shows as many allocations as rows, or as many bytes. A test
// program that uses it has the replaced operator new of its source file, so
// every allocation of that program goes through it; the aligned forms stay
// the library's, which frees what they allocate.
class CountedAllocations {
public:
    explicit CountedAllocations(std::size_t& count, std::size_t* bytes = nullptr);
    ~CountedAllocations();
    CountedAllocations(const CountedAllocations&) = delete;
    CountedAllocations& operator=(const CountedAllocations&) = delete;
};

}  // namespace quorvel::testing
