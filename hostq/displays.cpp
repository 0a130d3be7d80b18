// The super block and the root directory, as the print tool shows them.

#include "host/Application/Orbisk/dbmRWFileSystem.h"
#include "host/vki.h"

namespace dbm {

// Prints the super block's fields and the root directory's header and entries through _vkiPrintf;
// both routines only read, and the entries come from the view's own image, so changes not yet
// written show up too.
void SuperBlock::show() const {
    // The precisions bound the reads: neither text need be terminated, so at most 8 and 4
    // characters are taken.
    _vkiPrintf("%8.8s:%4.4s - %s\n", m_Name.data(), m_Version.data(),
               m_Validity != 0 ? "Not Valid" : "Valid");
    _vkiPrintf("\tNumRoots = %d, BlocksPerRoot = %d\n", int(NumRoots), int(BlocksPerRoot));
    _vkiPrintf("\tNumDirBlockPointers = %d, NumDirBlocks = %d\n", int(NumDirBlockPointers),
               int(NumDirBlocks));
    _vkiPrintf("\tDirEntrySize = %d, NumDirEntriesPerBlk = %d\n", int(DirEntrySize),
               int(NumDirEntriesPerBlk));
    _vkiPrintf("\tNumRecBlocks = %d, BlocksPerRecord = %d\n", int(NumRecBlocks),
               int(BlocksPerRecord));
    _vkiPrintf("\tFSSize = %d, BlockSize = %d\n", int(FSSize), int(BlockSize));
}

void RootDirectory::show() const {
    constexpr int kEntriesPerLine = 8;

    const RootHeader& root = header();
    _vkiPrintf("\tSequence: %u, Timestamp: %u, ControllerID: %d, \n"
               "\tLastRecNum: %u, LastBlockNum: %u, CRC: %u\n",
               root.Sequence, root.Timestamp, root.ControllerID, root.LastRecNum.value(),
               root.LastBlockNum.value(), root.CRC);

    const int count = int(m_FileSystem->m_SuperBlock->NumDirBlocks);
    for (int shown = 1; shown <= count; ++shown) {
        _vkiPrintf("%6.6x ", entries()[shown - 1].value());
        // Ends full lines and the last one, without doubling: 10 entries break after 8 and 10, 16
        // after 8 and 16.
        if (shown % kEntriesPerLine == 0 || shown == count) {
            _vkiPrintf("\n");
        }
    }
}

}  // namespace dbm
