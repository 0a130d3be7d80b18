#pragma once

#include <cstdint>
#include <filesystem>

namespace sim {

struct Geometry {
    uint32_t roots = 7;
    uint32_t blocksPerRoot = 14;
    uint32_t directoryBlocks = 2048;
    uint32_t regionBlocks = 0x28001;
};

struct ArrayPlan {
    uint32_t drives = 4;
    uint32_t records = 2000;  // data records; meta data and index records come on top
    Geometry geometry = {};
};

// Makes a sample array in the folder, the same every time. It refuses a folder that holds drives,
// leaves none behind when it fails, and throws an error that is fit to be shown to the user.
void formatArray(const std::filesystem::path& folder, const ArrayPlan& plan);

}  // namespace sim
