#pragma once

#include "tests/support/controllerTest.h"

class MirrorTest : public ControllerTest {
protected:
    // In kSmallArray: the super block, 2 root blocks, 2 directory blocks, 68 meta data records, and
    // 4 records with 2 index records each.
    static constexpr uint32_t kLbasInUse = 85;

    // As the formatter labels its drives.
    static uint32_t devnum(uint32_t drive) { return 0x10000 + drive; }
    static uint32_t driveLba(uint32_t drive, uint32_t lba) { return 64 + 8 * drive + 1 + lba; }

    static std::string mismatchLine(uint32_t drive, uint32_t reference, uint32_t lba, int count) {
        return text("    Drive 0x%x (ref drive 0x%x) at LBA %011x SSTOR LBA %011x #Mismatch %d\n",
                    devnum(drive), devnum(reference), driveLba(drive, lba), lba, count);
    }

    void formatWithDrives(uint32_t drives) {
        format({.drives = drives, .records = kSmallArray.records, .geometry = kSmall});
    }

    // Changes the block's last byte on one drive.
    void spoil(uint32_t lba, uint32_t drive) { image.setBytes({lba, 511}, "?", drive); }

    int checkWithMirrors() {
        shell("dbmEnableConsistencyCheck = 1");
        return check();
    }
};
