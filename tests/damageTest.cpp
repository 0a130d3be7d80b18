// Damage on the drives, field by field and at random. The checksums are made good again, so that
// the damage reaches the module.

#include <map>
#include <random>
#include <set>

#include "tests/support/mirrorTest.h"

namespace {

// Kept small, because sweep formats the array anew for each value that it tries.
constexpr sim::ArrayPlan kTinyArray{.drives = 2, .records = 4, .geometry = {3, 2, 3, 220}};
constexpr uint32_t kFSSize = 202;
constexpr uint32_t kOnes = 0xFFFFFFFF;

// Whether a field with that value breaks one of the check's rules.
using Rule = std::function<bool(uint32_t value)>;

bool never(uint32_t /*value*/) {
    return false;
}

bool always(uint32_t /*value*/) {
    return true;
}

// The bound itself keeps the rule: above(202) is broken from 203 on.
Rule above(uint32_t highest) {
    return [=](uint32_t value) { return value > highest; };
}

Rule below(uint32_t lowest) {
    return [=](uint32_t value) { return value < lowest; };
}

class Damage : public MirrorTest {
protected:
    // The tests read original values from the image before sweep formats anything.
    Damage() { format(kTinyArray); }

    // Everything ends, and nothing is written. Returns the check's result.
    int survive() {
        const size_t before = image.fingerprint();
        for (const char* line :
             {"checkMirrorConsistency", "g_PrintLevel = 4; fsPrintTask", "fsPrint -1"}) {
            EXPECT_THAT(shell(line), HasSubstr(" seconds"));
        }
        const int result = checkWithMirrors();
        EXPECT_THAT(shown, HasSubstr("File System Check Done:"));
        const std::string log = errors();
        // Equal counts mean that every assertion in the log is the sstorRegionCapacity one, the
        // only kind that damage may cause.
        EXPECT_EQ(countOf(log, "ASSERT"), countOf(log, "ASSERT: sstorRegionCapacity")) << log;
        EXPECT_EQ(image.fingerprint(), before);
        return result;
    }

    // With `exact`, a value that breaks no rule must pass.
    void sweep(uint32_t original, int bits, const std::function<void(uint32_t)>& store,
               const Rule& breaksARule, bool exact) {
        // The shift is valid for 1 to 32 bits; 24 gives 0xFFFFFF.
        const uint32_t ones = kOnes >> (32 - bits);
        // The extremes, the lowest and the highest bit flipped, and both neighbours, wrapped to
        // the width. For an original of 1 in 32 bits the set comes down to 0, 2, 0x80000001 and
        // 0xFFFFFFFF.
        std::set values{0U,
                        ones,
                        original ^ 1,
                        original ^ (1U << (bits - 1)),
                        (original + 1) & ones,
                        (original - 1) & ones};
        // An original of 0 or all ones is among the values. Storing it would be no damage, and a
        // rule such as always would still expect a failure.
        values.erase(original);
        for (const uint32_t value : values) {
            SCOPED_TRACE(text("0x%x in place of 0x%x", value, original));
            format(kTinyArray);
            store(value);
            const int result = survive();
            // Without `exact`, a value that keeps the rule may give either result and just has to
            // be survived.
            if (exact || breaksARule(value)) {
                EXPECT_EQ(result, breaksARule(value) ? FSC_FAILED : FSC_PASSED);
            }
        }
        // The next caller takes its original from the image, which still holds the last damaged
        // value.
        format(kTinyArray);
    }

    void sweepWord(Place place, const Rule& breaksARule, bool exact) {
        SCOPED_TRACE(text("LBA %u, offset %u", place.lba, place.offset));
        sweep(
            image.word(place), 32, [&](uint32_t value) { image.setWord(place, value); },
            breaksARule, exact);
    }
};

TEST_F(Damage, ToEachFieldOfTheSuperBlock) {
    const std::map<uint32_t, Rule> rules = {
        {super::NumRoots, below(1)},      {super::BlocksPerRoot, below(1)},
        {super::NumDirBlocks, always},    {super::NumDirEntriesPerBlk, always},
        {super::NumRecBlocks, below(90)}, {super::BlocksPerRecord, always},
        {super::FSSize, below(86)}};
    // Fields without a rule only have to be survived, as never is broken by nothing and exact is
    // false.
    for (uint32_t offset = 0; offset < super::Crc; offset += 4) {
        SCOPED_TRACE(offset);
        sweep(
            image.word({0, offset}), 32,
            [&](uint32_t value) { image.setSuperField(offset, value); },
            rules.contains(offset) ? rules.at(offset) : never, false);
    }
    sweepWord({0, super::Crc}, always, true);
}

TEST_F(Damage, ToEachFieldOfTheRoot) {
    const struct {
        uint32_t offset;
        int bits;
        uint32_t original;
    } header[] = {{4, 32, 1}, {8, 32, 0}, {12, 24, 89}, {15, 24, 87}, {18, 16, 0}};
    for (const auto& [offset, bits, original] : header) {
        SCOPED_TRACE(offset);
        const auto store = [&](uint32_t value) {
            image.setRootBytes(
                offset, bits == 24 ? bigEndian24(value) : littleEndian(value, size_t(bits / 8)));
        };
        // With never and exact together, the check has to pass whichever of the values these
        // fields hold.
        sweep(original, bits, store, never, true);
    }
    // The first two entries hold the meta data, and the third is empty.
    for (uint32_t index = 0; index < 3; ++index) {
        SCOPED_TRACE(index);
        sweep(
            image.rootEntry(index), 24, [&](uint32_t value) { image.setRootEntry(index, value); },
            index < 2 ? always : above(kFSSize), false);
    }
    sweepWord(image.rootImage() + root::Crc, always, true);
}

TEST_F(Damage, ToEachFieldOfADirectoryEntryOrAnIndexRecord) {
    for (const uint32_t recNum :
         {3U, image.rootRecordOf(3), image.directoryRecordOf(3), image.firstRecordOf(3)}) {
        // The first word must fail only above 202, and smaller values are left open; any change to
        // the second word must fail.
        sweepWord(image.directoryEntry(recNum), above(kFSSize), false);
        sweepWord(image.directoryEntry(recNum) + 4, always, true);
    }
    sweepWord(image.record(image.rootRecordOf(3)), always, true);
    sweepWord(image.record(image.directoryRecordOf(3)), always, true);
}

TEST_F(Damage, ToEachFieldOfAMetaDataRecord) {
    const std::map<uint32_t, Rule> rules = {{meta::Version, above(1)},
                                            {meta::ControllerID, above(1)},
                                            {meta::RecordCount, above(1)},
                                            {meta::MaxRecord, above(kOnes - 1)},
                                            {meta::RootRecNum, always},
                                            {meta::RecType, always},
                                            {meta::Size, always},
                                            {meta::ConversionInProcess, above(1)},
                                            {meta::IsFixedRecordSet, above(1)}};
    // The end is inclusive, as the last field is swept too. With exact set the rules work both
    // ways: a Version of 0 keeps above(1) and must pass, while 0xFFFFFFFF must fail.
    for (uint32_t offset = 0; offset <= meta::IsFixedRecordSet; offset += 4) {
        sweepWord(image.record(3) + offset, rules.contains(offset) ? rules.at(offset) : never,
                  true);
    }
}

TEST_F(Damage, ToLabelsAndToTheLengthOfTheFiles) {
    for (const label::Field field : {label::Devnum, label::Wwn, label::Start, label::Capacity}) {
        for (const uint64_t value : {uint64_t(0), uint64_t(1) << 62, ~uint64_t(0)}) {
            format(kTinyArray);
            image.setLabel(0, field, value);
            // The result is not looked at, since a check of such a label may end either way.
            survive();
        }
    }
    for (const uint32_t lba : {0U, 1U, 4U, 50U, 93U}) {
        format(kTinyArray);
        // Both drives are cut at the same block, so neither can stand in for the other.
        image.truncate(0, lba);
        image.truncate(1, lba);
        EXPECT_EQ(survive(), FSC_FAILED) << lba;
    }
}

TEST_F(Damage, AtRandomInTheBlocksInUse) {
    for (uint32_t seed = 1; seed <= 30; ++seed) {
        // The seed in the trace is enough to repeat a failing round with the same build.
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        const auto pick = [&](uint32_t count) { return uint32_t(random() % count); };
        format(kTinyArray);
        for (int hits = 0; hits < 12; ++hits) {
            // About half of the hits fall on blocks 92 and 93, the rest on 7 to 91.
            const uint32_t lba = pick(2) == 0 ? 92 + pick(2) : 7 + pick(85);
            // The word lies in the first 128 bytes of the block. About half of the values stay
            // below 202, and the others range over nearly all 32 bits.
            image.setWord({lba, 4 * pick(32)}, pick(2) == 0 ? pick(kFSSize) : pick(kOnes));
        }
        survive();
    }
}

}  // namespace
