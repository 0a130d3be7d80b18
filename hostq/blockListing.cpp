// Every block that the file system uses: the super block, the current root copy, the directory
// blocks and the records. No pointer is tested against any bound.

#include "host/dbmLayout.h"

namespace dbm {

void ROFileSystem::getFileSysBlocks(txn::Transaction* transaction, SstorLbaSet* blocks) {
    blocks->insert(kSuperBlockLba);

    const RootDirectory& root = *getRoot(transaction);
    const SuperBlock& superBlock = requireSuperBlock(*this);
    const uint32_t firstRootLba = rootCopyLba(superBlock, root.header().Sequence);
    for (uint32_t i = 0; i < superBlock.BlocksPerRoot; ++i) {
        blocks->insert(firstRootLba + i);
    }

    for (RootWalk entries(root); const auto entry = entries.next();) {
        blocks->insert(lbaOfBlock(superBlock, entry->blockNum));
        const DirectoryBlock directory(this, entry->recNum, entry->blockNum);
        for (const CursorRecord& record : recordsOf(directory)) {
            blocks->insert(lbaOfBlock(superBlock, record.blockNum));
        }
    }
}

}  // namespace dbm
