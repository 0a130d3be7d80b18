// The Meta Data Test and the Read Test.

#include "tests/support/controllerTest.h"

namespace {

// Damages single words of a drive image, runs the check and compares the exact findings of the
// Meta Data Test and the Read Test. The damage goes in before the check, through setMeta for a
// field of a type's meta data or directly into directory words. Where the image alone cannot cause
// a condition, inject makes a service fail and watch observes its calls.
constexpr uint32_t kNumRecBlocks = 640;
constexpr uint32_t kNone = 0xFFFFFFFF;
const std::string kCorrupt = "    Corruption detected. ";
// The failure line of the single test is followed at once by that of the whole check, so text
// ending like this also shows that no further test ran.
const std::string kFailed =
    "    Failed (0 seconds)\nFile System Check Done:    Failed (0 seconds)\n";

class RecordTests : public ControllerTest {
protected:
    void setMeta(uint32_t type, meta::Field field, uint32_t value) {
        image.setWord(image.record(type) + field, value);
    }

    // Pins everything from the heading to the end of the output, so an extra, missing or reordered
    // finding fails too.
    void expectMetaDataFindings(const std::string& findings) {
        EXPECT_EQ(check(), FSC_FAILED);
        EXPECT_THAT(shown, EndsWith("Meta Data Test\n" + findings + kFailed));
    }
};

TEST_F(RecordTests, ReportsEveryWrongFieldInOrderAndStillScansTheRoot) {
    setMeta(3, meta::Version, 2);
    setMeta(3, meta::ControllerID, 0x80000000);
    // Values are printed as signed numbers: this one as -2147483648, and kNone below as -1.
    setMeta(3, meta::RecordCount, 2);
    setMeta(3, meta::Size, 41);
    setMeta(3, meta::ConversionInProcess, 2);
    setMeta(3, meta::RecType, 4);
    setMeta(3, meta::IsFixedRecordSet, kNone);
    // Byte 508 starts the last word of a 512-byte record, so the scan has to reach the end of the
    // root directory even after all the wrong fields.
    image.setWord(image.record(image.rootRecordOf(3)) + 508, kNumRecBlocks);
    // A count is reported when it exceeds the highest record number plus one: 1 is more than -1 +
    // 1 here, as 2 is more than 0 + 1 for type 3.
    setMeta(75, meta::RecordCount, 1);

    expectMetaDataFindings(kCorrupt + "RecordType: 3 Field: Version 2\n" +                 //
                           kCorrupt + "RecordType: 3 Field: ControllerID -2147483648\n" +  //
                           kCorrupt + "RecordType: 3 RecordCount: 2 Max Record: 0\n" +     //
                           kCorrupt + "RecordType: 3 Field: Size 41 != 40\n" +             //
                           kCorrupt + "RecordType: 3 Field: ConversionInProcess 2\n" +     //
                           kCorrupt + "Recordtypes don't match: 3 and 4\n" +               //
                           kCorrupt + "Recordtype: 3 Field: m_IsFixedRecordSet -1\n" +     //
                           kCorrupt + "Record 3 root directory has invalid Record Number: 640\n" +
                           kCorrupt + "RecordType: 75 RecordCount: 1 Max Record: -1\n");
}

TEST_F(RecordTests, ReportsEveryBrokenLink) {
    const uint32_t root = image.rootRecordOf(1);
    image.setWord(image.directoryEntry(root) + 4, 9);
    image.setWord(image.record(image.rootRecordOf(3)) + 4, kNumRecBlocks - 1);
    const Place directory = image.record(image.directoryRecordOf(4));
    // 639 is the last record number in range and 640 the first beyond it, so these two words try
    // both sides of the limit. Only 640 is reported as invalid.
    image.setWord(directory + 4, kNumRecBlocks - 1);
    image.setWord(directory + 508, kNumRecBlocks);
    image.setWord(image.directoryEntry(6), kNone);
    image.setWord(image.directoryEntry(7) + 4, 8);

    expectMetaDataFindings(
        kCorrupt + text("Could not open record's (1) root block. Record number: %u\n", root) +
        kCorrupt + "Could not open directory entry. Record number: 639\n" +  //
        kCorrupt + "Record directory has invalid Record Number: 640\n" +     //
        kCorrupt + "RecordType: 6 has no Cursor\n" +                         //
        kCorrupt + "RecordType: 7 has no MetaData\n");
}

TEST_F(RecordTests, EndsTheMetaDataTestAtAnException) {
    // This fault would be reported if the test reached type 9. Its absence from the findings shows
    // that the exception ended the test first.
    setMeta(9, meta::Version, 2);
    inject(Service::FetchCursor, Outcome::Throw, 8);
    expectMetaDataFindings("    Exception: injected fault");
}

TEST_F(RecordTests, FailsBeforeReadingRecordsThatWouldNotFitItsBuffers) {
    // Two blocks of 512 bytes make the 1024 in the finding.
    image.setSuperField(super::BlocksPerRecord, 2);
    watch(Service::OpenCursor, [](const Call&) { ADD_FAILURE() << "a record was asked for"; });
    expectMetaDataFindings(kCorrupt + "Record size 1024 is larger than 600 bytes\n");
}

TEST_F(RecordTests, FailsWithoutAFileSystem) {
    controller();
    dbm::RWFileSystem::m_Instance = nullptr;
    // Called directly and not through check, so the output holds this test's lines alone and can
    // be compared whole.
    EXPECT_EQ(valueOf("checkSubRecStructures"), -1);
    EXPECT_EQ(shown, "Meta Data Test\n    No filesystem\n    Failed\n");
    EXPECT_THAT(errors(), HasSubstr("m_Instance != 0"));
}

TEST_F(RecordTests, ReadsTypesWhoseMetaDataItDoesNotExamine) {
    image.setWord(image.directoryEntry(image.firstRecordOf(4)), kNone);
    // A wrong size is a finding for type 3 but not for type 77, so the Meta Data Test still
    // passes. The count of 2 fits the highest number 1, which leaves no gap, and the Read Test
    // tries both records.
    setMeta(77, meta::Size, 1);
    setMeta(77, meta::RecordCount, 2);
    setMeta(77, meta::MaxRecord, 1);

    EXPECT_EQ(check(), FSC_FAILED);
    EXPECT_THAT(shown, EndsWith("Meta Data Test\n    Passed (0 seconds)\nRead Test\n"
                                "    Could not read Record Number 0 of Type 4 (2)"
                                "    Could not read Record Number 0 of Type 77 (2)"
                                "    Could not read Record Number 1 of Type 77 (2)" +
                                kFailed));
}

TEST_F(RecordTests, ReadsThroughEveryDirectoryRecordOfALargeType) {
    format({.drives = 1, .records = 48 * 130});
    // A directory record holds 512 / 4 = 128 numbers. The root's second word leads to the second
    // directory, whose second word is therefore record 128 + 1 = 129.
    const uint32_t secondDirectory = image.word(image.record(image.rootRecordOf(1)) + 4);
    // The entry stays in place and only its second word is wrong, which gives error 22 and not the
    // 2 of a missing entry.
    image.setWord(image.directoryEntry(image.word(image.record(secondDirectory) + 4)) + 4, 3);
    EXPECT_EQ(check(), FSC_FAILED);
    EXPECT_THAT(shown, EndsWith("Read Test\n    Could not read Record Number 129 of Type 1 (22)" +
                                kFailed));
}

TEST_F(RecordTests, PassesOverTypesThatHaveGapsOrWillNotOpen) {
    // Both types have lost a record, which alone would fail the Read Test. Type 3 is passed over
    // because its highest number, 5, no longer fits its count, and type 4 because opening it
    // throws.
    image.setWord(image.directoryEntry(image.firstRecordOf(3)), kNone);
    image.setWord(image.directoryEntry(image.firstRecordOf(4)), kNone);
    setMeta(3, meta::MaxRecord, 5);
    inject(Service::OpenSubRecord, Outcome::ThrowForeign, 4);
    EXPECT_EQ(check(), FSC_PASSED);
}

TEST_F(RecordTests, GivesUpOnATypeThatClaimsMoreRecordsThanCanExist) {
    // The count is exactly the highest number plus one, so neither the Meta Data Test nor the
    // search for gaps stops this type. The last finding names record 640, the number of record
    // blocks, which shows that the reading ends there and does not go through four billion
    // numbers.
    setMeta(3, meta::RecordCount, 0xFFFFFFFF);
    setMeta(3, meta::MaxRecord, 0xFFFFFFFE);
    EXPECT_EQ(check(), FSC_FAILED);
    EXPECT_THAT(shown, EndsWith("Could not read Record Number 640 of Type 3 (2)" + kFailed));
}

}  // namespace
