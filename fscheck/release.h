// What tells the releases apart, beside the table in CMakeLists.txt that says which jobs each one
// carries. Code asks kRelease for a fact, never for a version number.
#pragma once

namespace fscheck {

// The defaults are those of release 1.6.
struct Release {
    unsigned versionMajor;
    unsigned versionMinor;

    // Asks RWFileSystem::m_Initialized, not m_Instance, whether the database is up.
    bool testsInitializedFlag = false;
    // Tells the time by vxAbsTicks, not by vxTicks.
    bool absoluteTicks = false;

    // `fileSysCheck help` gives the whole description.
    bool verboseHelp = true;
    bool mayRequestPanic = true;
    // Duplicate reports show block + 99 as the LBA; there is no getLBAFromBlockNum.
    bool fixedReportOffset = false;
    int dbAccessAssertionLine = 1018;
    // The Meta Data Test expects no size of type 37, and passes over all types without one.
    bool skipsUnsizedTypes = false;

    // The mirror check takes its drives from sstorGetDrives, in the host's order.
    bool drivesInHostOrder = false;
    // World wide names come from g_DriveMap, not from the drive manager.
    bool namesFromDriveMap = false;
    // Drive capacities are kept in 64 bits, which changes two texts as well.
    bool wideCapacity = false;
    bool boundedFormatting = false;

    // "%08lxis larger" and "Out of range".
    bool earlyWording = false;
    int printAssertionLineShift = 0;
};

// clang-format off
inline constexpr Release kRelease0_3     {.versionMajor = 0, .versionMinor = 3,
                                          .testsInitializedFlag = true, .fixedReportOffset = true,
                                          .drivesInHostOrder = true, .earlyWording = true,
                                          .printAssertionLineShift = 65};
inline constexpr Release kRelease1_5     {.versionMajor = 1, .versionMinor = 5, .verboseHelp = false};
inline constexpr Release kRelease1_6     {.versionMajor = 1, .versionMinor = 6};
inline constexpr Release kRelease1_6_wide{.versionMajor = 1, .versionMinor = 6, .wideCapacity = true};
inline constexpr Release kRelease1_7     {.versionMajor = 1, .versionMinor = 7,
                                          .dbAccessAssertionLine = 1025, .boundedFormatting = true};
inline constexpr Release kRelease3_2     {.versionMajor = 3, .versionMinor = 2,
                                          .testsInitializedFlag = true, .absoluteTicks = true,
                                          .mayRequestPanic = false, .fixedReportOffset = true,
                                          .skipsUnsizedTypes = true, .drivesInHostOrder = true,
                                          .namesFromDriveMap = true, .wideCapacity = true};
// clang-format on

inline constexpr Release kRelease = FSCHECK_RELEASE;

}  // namespace fscheck

// Names, signatures and the existence of a global are beyond a constant's reach, so the build's
// table switches these:
//   FSCHECK_SHARED_BLOCK_MAP   the task owns the block map, and the mirror check takes its keys
//   HOSTQ_DRIVE_MAP            g_DriveMap exists
//   FSCHECK_SUFFIXED_NAMES     the names below
#ifdef FSCHECK_SUFFIXED_NAMES
#define FSCHECK_SUFFIX "_Vexmar"
#define fileSysCheck fileSysCheck_Vexmar
#define fileSysCheckUsage fileSysCheckUsage_Vexmar
#define getFileSysCheckResult getFileSysCheckResult_Vexmar
#define dbmFSCheckSetMaxLBAsPerLoop dbmFSCheckSetMaxLBAsPerLoop_Vexmar
#define dbmFSCheckSetMaxIODepth dbmFSCheckSetMaxIODepth_Vexmar
#define dbmFSCheckSetMaxCompareCount dbmFSCheckSetMaxCompareCount_Vexmar
#define DbmBlockData DbmBlockData_Vexmar
#else
#define FSCHECK_SUFFIX ""
#endif
