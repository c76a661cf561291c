#pragma once
// How much memory a process holds in RAM, as the kernel counts it.

namespace platform {

// The resident memory of a process in kB (this one for pid 0), 0 when it cannot be read.
long ResidentKb(int pid = 0);

}  // namespace platform
