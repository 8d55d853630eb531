#pragma once

namespace quorvel::memory {

// Hands the heap's free pages back to the system. The allocator keeps what
// a large job freed for the next, so a window that read and let go of
// hundreds of megabytes would go on holding them; call it off the main
// thread, after such a job.
void giveBack();

}  // namespace quorvel::memory
