#pragma once

#include "host/drives.h"
#include "sim/storage/storage.h"

namespace sim {

// Answers from the drives' labels; the host's instance while it lives.
class DriveManager final : public ssm::DriveManagement {
public:
    explicit DriveManager(const Storage& storage);
    ~DriveManager();

    bool findWWN(uint32_t devnum, dev::WWN& wwn) override;

private:
    const Storage& m_Storage;
};

}  // namespace sim
