#pragma once

#include <filesystem>

#include "sim/dbm/fileSystem.h"
#include "sim/kernel/locks.h"
#include "sim/shell/module.h"
#include "sim/shell/shell.h"
#include "sim/storage/bufferPool.h"
#include "sim/storage/driveManager.h"
#include "sim/storage/ioScheduler.h"
#include "sim/storage/storage.h"

namespace sim {

// The whole stand-in, booted on one array. A process has one at a time, and waits for its tasks
// before it destroys it. The module comes first, so that it is unloaded last.
struct Controller {
    Controller(const std::filesystem::path& array, const std::filesystem::path& moduleFile,
               const CompletionPlan& completions = {})
        : module(moduleFile),
          storage(array),
          driveManager(storage),
          scheduler(storage, completions),
          fileSystem(storage),
          shell(module) {}

    Module module;
    LockManager locks;
    Storage storage;
    DriveManager driveManager;
    BufferPool pool;
    IoScheduler scheduler;
    FileSystem fileSystem;
    Shell shell;
};

}  // namespace sim
