// The database check: its commands, its settings and the tests that its task runs.
#pragma once

#include <atomic>
#include <cstdint>

#include "fscheck/dbmBlockMap.h"
#include "fscheck/release.h"
#include "host/shell.h"

enum FileSysCheckResult { FSC_PASSED, FSC_FAILED, FSC_IN_PROGRESS, FSC_NOT_STARTED };

extern "C" {

// The shell may assign any of these any value at any moment, past the setters' bounds.
extern std::atomic<int> g_FileSysCheckResult;
extern std::atomic<uint32_t> g_MaxLBAs;
extern std::atomic<uint32_t> g_MaxDepth;
extern std::atomic<uint32_t> g_MaxCompareCount;
extern std::atomic<int> dbmEnableConsistencyCheck;

extern const char* const fscResultNames[];

// 0 when the task was started or the usage printed, -2 while a check runs, -3 without a task.
// An argument of 1 asks for a panic if the check fails.
int fileSysCheck(int arg);
int fileSysCheckUsage(bool verbose);
int getFileSysCheckResult(int silent);
int runFileSysCheck(int arg);

// The setters and showResult have nothing to tell. They give 0, as the shell shows every value.
int dbmFSCheckSetMaxLBAsPerLoop(uint32_t count);

// Closes a test with its Passed or Failed line.
int showResult(int failed, uint32_t startTicks);

// The tests: 0 when passed, -1 when failed. The mirror check gives -2 for an incomplete pass when
// a retry is allowed.
int checkSubRecStructures();
#ifdef FSCHECK_SHARED_BLOCK_MAP
NOT_FOR_SHELL int checkFileSystemStructures(DbmBlockMap& blockMap);
NOT_FOR_SHELL int checkMirrorConsistency(const DbmBlockMap& blockMap, bool retryAllowed);
#else
int checkFileSystemStructures();
int checkMirrorConsistency(bool retryAllowed);
#endif

}  // extern "C"

// These two are exported under their typed names.
int dbmFSCheckSetMaxIODepth(unsigned long depth);
int dbmFSCheckSetMaxCompareCount(unsigned long count);
