/*
 * Calls glibc's malloc_trim, asking for no spare room at the heap's top.
 */
#include "platform/Memory.hpp"

#include <malloc.h>

namespace quorvel::memory {

void giveBack() {
    ::malloc_trim(0);
}

}  // namespace quorvel::memory
