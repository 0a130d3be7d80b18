#pragma once

#include <atomic>

#include "host/iop.h"

namespace sim {

// A finite number of read buffers; the host's instance while it lives.
class BufferPool final : public psm::PoolServiceManager {
public:
    BufferPool();
    ~BufferPool();

    // More than the depth rule ever has in flight on an array that the formatter makes.
    std::atomic<int> available = 2048;
};

}  // namespace sim
