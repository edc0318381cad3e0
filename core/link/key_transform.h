// The seed-to-key transform that opens the unit's memory for writing.
#pragma once

#include <cstdint>

namespace velsetup {

// The unit hands out a 16-bit seed; the tool answers with the key computed here, and the unit
// (and the simulated unit) computes the same key to check it:
//   1. x := seed XOR 0x5A3C
//   2. x := x rotated left by 5 bits (16-bit rotation)
//   3. key := (x + 0x1B27) modulo 65536
// Every step is a bijection, so each seed has exactly one key and distinct seeds give distinct
// keys.
std::uint16_t SeedToKey(std::uint16_t seed);

}  // namespace velsetup
