// Kiv::EntityId: the 64-bit id under which an entity's state machine is known
// on one attribute-log connection, held as two 32-bit words, low word first.
//
//   Kiv::EntityId orphan{1, 0};                  // low 1, high 0
//   Kiv::EntityId id(0x0000000200000001ull);     // the same as {1, 2}
//   unsigned char bytes[Kiv::EntityId::wireSize];
//   id.bytesWrite(bytes);                        // 01 00 00 00 02 00 00 00 on x86
//
// On the wire an id is its two words, low word first, each in the machine's
// byte order (little-endian on the platform). bytesWrite and bytesRead are
// the one encoder and decoder of that form: the stream writer and an in-place
// overwrite of a received id both go through them.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace Kiv {

class EntityId {
public:
    static constexpr unsigned wireSize = 8;

    constexpr EntityId() noexcept = default;
    constexpr EntityId(std::uint32_t low, std::uint32_t high) noexcept : low_(low), high_(high) {}
    constexpr explicit EntityId(std::uint64_t value) noexcept
        : low_(static_cast<std::uint32_t>(value)), high_(static_cast<std::uint32_t>(value >> 32)) {}

    constexpr std::uint32_t low() const noexcept { return low_; }
    constexpr std::uint32_t high() const noexcept { return high_; }
    constexpr std::uint64_t value() const noexcept { return (std::uint64_t{high_} << 32) | low_; }
    constexpr bool isNull() const noexcept { return low_ == 0 && high_ == 0; }

    constexpr bool operator==(EntityId const&) const noexcept = default;

    // The wire form into/from wireSize bytes: the two words as they lie
    // here, one move.
    void bytesWrite(unsigned char* to) const noexcept { std::memcpy(to, this, wireSize); }
    static EntityId bytesRead(unsigned char const* from) noexcept {
        EntityId id;
        std::memcpy(&id, from, wireSize);
        return id;
    }

private:
    std::uint32_t low_ = 0;
    std::uint32_t high_ = 0;
};
// The low word, then the high word, nothing between or after them.
static_assert(sizeof(EntityId) == EntityId::wireSize && std::is_trivially_copyable_v<EntityId>);

}  // namespace Kiv
