/*
 * Derives the 16-bit key from a seed by an XOR, a 16-bit left rotation by 5, and an addition.
 */
#include "core/link/key_transform.h"

namespace velsetup {

std::uint16_t SeedToKey(std::uint16_t seed) {
    std::uint16_t x = static_cast<std::uint16_t>(seed ^ 0x5A3C);
    x = static_cast<std::uint16_t>((x << 5) | (x >> 11));
    return static_cast<std::uint16_t>(x + 0x1B27);
}

}  // namespace velsetup
