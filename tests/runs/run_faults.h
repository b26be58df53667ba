#pragma once
// Helpers for whole runs under faults: the pending events a run starts with
// and the check that it deleted exactly those the service accepted, and ways
// to stop the program at a known point of its run.
#include "platform/unique_resource.h"
#include "tests/runs/installed_suite.h"
#include "tests/runs/program_run.h"

#include <set>
#include <string>
#include <vector>

namespace nvrun {

// Ordinary events below one GUID key, written before a run: "E000", "E001"...
// each with one REG_DWORD value.
class PendingEvents {
public:
    PendingEvents(const std::wstring& guid, size_t count);

    [[nodiscard]] const std::vector<std::wstring>& Names() const { return names_; }
    [[nodiscard]] const std::wstring& Guid() const { return guid_; }
    // The invariant of every run: an event key is gone if and only if the
    // service accepted it (`accepted`), and the GUID key is gone only with all
    // of them. Failures name the offending keys.
    void ExpectGoneExactly(const std::set<std::wstring>& accepted) const;
    void ExpectAllKept() const { ExpectGoneExactly({}); }
    void ExpectAllGone() const { ExpectGoneExactly({names_.begin(), names_.end()}); }

private:
    std::wstring guid_;
    std::vector<std::wstring> names_;
};

// Terminates the program and waits until it has gone (its guard closed).
void Kill(ProgramProcess& program);

// While this object lives, the installed NvUtil.dll is its test-only build
// (NvUtil_held.dll, which holds or records deletions as its named events and
// record file ask); the shipped build is put back afterwards.
class TestOnlyNvUtil {
public:
    explicit TestOnlyNvUtil(InstalledSuite& suite);
    ~TestOnlyNvUtil();
    TestOnlyNvUtil(const TestOnlyNvUtil&) = delete;
    TestOnlyNvUtil& operator=(const TestOnlyNvUtil&) = delete;

private:
    InstalledSuite& suite_;
};

// While this object lives, the installed NvUtil.dll is the test-only build
// that holds every deletion: it signals that one has begun and never
// returns, so the test can kill the program after the service accepted an
// event and before its key was deleted.
class HeldDeletions {
public:
    explicit HeldDeletions(InstalledSuite& suite);
    // True once the program is inside a deletion (waits at most `timeoutMs`).
    [[nodiscard]] bool WaitUntilEntered(DWORD timeoutMs) const;

private:
    Plinth::UniqueHandle hold_;
    Plinth::UniqueHandle entered_;
    TestOnlyNvUtil nvutil_;  // after the events, which the build finds by name
};

// While this object lives, the installed NvUtil.dll is the test-only build
// with its deletion record on: it deletes as the shipped build does and
// records every path handed to its NvRegDeleteKeyW.
class RecordedDeletions {
public:
    explicit RecordedDeletions(InstalledSuite& suite);
    ~RecordedDeletions();  // removes the record
    RecordedDeletions(const RecordedDeletions&) = delete;
    RecordedDeletions& operator=(const RecordedDeletions&) = delete;
    // The paths asked for so far, in the order asked, exactly as received
    // ("<null>" for a null path).
    [[nodiscard]] std::vector<std::wstring> Paths() const;

private:
    InstalledSuite& suite_;
    TestOnlyNvUtil nvutil_;
    std::wstring record_;
};

// Suspends every thread of the program at a moment when it owns the mutex of
// its file log, i.e. while it writes a record; false when that did not happen
// within `timeoutMs`. The program stays suspended (Kill ends it).
[[nodiscard]] bool SuspendWhileWritingLog(ProgramProcess& program, DWORD timeoutMs);

}  // namespace nvrun
