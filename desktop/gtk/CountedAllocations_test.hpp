// The C++ allocations of one thread, counted while a test asks: a list whose
// cost grows with its rows shows as many allocations as rows, or as many
// bytes. A test program that counts links CountedAllocations_test.cpp, which
// replaces the program's operator new.
#pragma once

#include <cstddef>

namespace quorvel::gtk {

// Counts into `count` the allocations of the calling thread while it lives,
// and into `bytes` what they asked for.
class CountedAllocations {
public:
    explicit CountedAllocations(std::size_t& count, std::size_t* bytes = nullptr);
    ~CountedAllocations();
    CountedAllocations(const CountedAllocations&) = delete;
    CountedAllocations& operator=(const CountedAllocations&) = delete;
};

}  // namespace quorvel::gtk
