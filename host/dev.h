// Device names.
#pragma once

#include <array>
#include <cstdint>

namespace dev {

// A drive's world wide name.
struct WWN {
    std::array<uint8_t, 8> m_Bytes{};

    bool operator==(const WWN&) const = default;
};

}  // namespace dev
