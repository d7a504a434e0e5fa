// The mix that makes a temporary's tag from the clock, the process id and a
// count, on both hosts: its low bits also decide the rare clean-up.
#pragma once

#include <cstdint>

namespace kestrin::platform {

// splitmix64's finaliser: every input bit moves about half the output bits.
inline std::uint64_t mixedTag(std::uint64_t x) {
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9u;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBu;
    return x ^ (x >> 31);
}

}  // namespace kestrin::platform
