// The size of the host's stable-storage block cache.

#include "fscheck/support.h"

using namespace fscheck;

extern "C" {

// Looks the storage instance up at each call and reports an error if there is none, so it may be
// called before the storage exists.
int dbmResizeDatabaseCache(uint32_t blocks) {
    sstor::NativeStableStorage* storage = sstor::NativeStableStorage::m_Instance;
    if (storage == nullptr) {
        _vkiPrintf("Cannot resize cache, no Native StableStorage instance exists\n");
        return kError;
    }
    storage->resizeCache(blocks);
    _vkiPrintf("SSTOR cache was successfully resized to %u blocks\n", blocks);
    return kOk;
}

// Sets the fixed size below; a different size in use before dbmDisableDatabaseCache is not brought
// back.
int dbmEnableDatabaseCache() {
    constexpr uint32_t kUsualBlocks = 112;
    return dbmResizeDatabaseCache(kUsualBlocks);
}

int dbmDisableDatabaseCache() {
    return dbmResizeDatabaseCache(0);
}

}  // extern "C"
