/*
 * Sets up and checks whole runs under faults. PendingEvents writes numbered event keys under one
 * GUID key and later checks which keys are gone against the set the service accepted.
 * TestOnlyNvUtil swaps the installed NvUtil.dll for its test-only build for its lifetime, and
 * HeldDeletions and RecordedDeletions build on it with named events or a record file that build
 * uses. Kill ends a started program and waits for it. SuspendWhileWritingLog polls for the
 * program's log mutex and freezes the program's threads, found through a Toolhelp thread snapshot
 * by ForEachThread, at a moment the program owns that mutex.
 */
#include "tests/runs/run_faults.h"

#include "tests/runs/suite_registry.h"
#include "tests/standins/nvuicnt/launch_record_format.h"
#include "tests/standins/nvutil/nvutil_hold.h"
#include "tests/standins/nvutil/nvutil_record.h"
#include "tests/support/utf16_lines.h"

#include <gtest/gtest.h>
#include <tlhelp32.h>

namespace nvrun {
namespace {

// The program's file log mutex: its log name and the suite's fixed suffix.
constexpr wchar_t kProgramLogMutex[] = L"NvLMInstru_BEF7F93D59AC7993C4462A529A4460FB";
// Wine's SuspendThread returns before the thread has stopped; a thread stops
// well within this.
constexpr DWORD kSuspendSettleMs = 20;

// The name is "E" plus the index padded to three digits: 7 gives "E007", and 1234 gives "E1234",
// which still fits the 16-character buffer.
std::wstring EventName(size_t index) {
    wchar_t name[16];
    swprintf(name, 16, L"E%03zu", index);
    return name;
}

// Suspends (`suspend`) or resumes every thread of `processId`; the number touched.
size_t ForEachThread(DWORD processId, bool suspend) {
    // The snapshot covers every thread in the system, so the loop filters by owner. If no snapshot
    // can be made, 0 is returned, which SuspendWhileWritingLog treats as a failed attempt.
    const Plinth::UniqueFile snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
    if (!snapshot) return 0;
    THREADENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    size_t touched = 0;
    for (BOOL more = ::Thread32First(snapshot.Get(), &entry); more; more = ::Thread32Next(snapshot.Get(), &entry)) {
        if (entry.th32OwnerProcessID != processId) continue;
        // Threads that ended since the snapshot, or that cannot be opened, are skipped and not
        // counted.
        const Plinth::UniqueHandle thread(::OpenThread(THREAD_SUSPEND_RESUME, FALSE, entry.th32ThreadID));
        if (!thread) continue;
        const DWORD previous = suspend ? ::SuspendThread(thread.Get()) : ::ResumeThread(thread.Get());
        // Both calls return (DWORD)-1 on failure, so only threads actually suspended or resumed
        // are counted.
        if (previous != static_cast<DWORD>(-1)) ++touched;
    }
    return touched;
}

}  // namespace

// Event i gets the REG_DWORD value "n" = i, so a count of 3 writes E000, E001 and E002 with 0, 1
// and 2. A count of 0 writes nothing.
PendingEvents::PendingEvents(const std::wstring& guid, size_t count) : guid_(guid) {
    for (size_t i = 0; i < count; ++i) {
        names_.push_back(EventName(i));
        SetDword(EventKeyPath(guid_, names_.back()), L"n", static_cast<DWORD>(i));
    }
}

void PendingEvents::ExpectGoneExactly(const std::set<std::wstring>& accepted) const {
    // Each event key is expected to exist exactly when its name is not in `accepted`.
    for (const std::wstring& name : names_)
        EXPECT_EQ(accepted.count(name) == 0, KeyExists(EventKeyPath(guid_, name)))
            << "event " << std::string(name.begin(), name.end())
            << (accepted.count(name) != 0 ? " was accepted but is still there" : " was not accepted but is gone");
    // The GUID key is expected to remain whenever fewer events were accepted than written. For
    // example, with 2 of 3 accepted the key stays, and with 3 of 3 it is gone.
    EXPECT_EQ(accepted.size() != names_.size(), KeyExists(GuidKeyPath(guid_))) << "GUID key";
}

// Because these are ASSERT macros, a failure returns from Kill only, and the caller's test goes
// on. The termination result is not checked; the wait of up to 30 s is what confirms the end.
void Kill(ProgramProcess& program) {
    ASSERT_TRUE(program.Started());
    ::TerminateProcess(program.Handle(), 1);
    ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(program.Handle(), 30000)) << "the program did not end";
}

// The held build is copied over the NvUtil.dll beside the program here, and the destructor copies
// the shipped build back, so the swap lasts exactly as long as the object.
TestOnlyNvUtil::TestOnlyNvUtil(InstalledSuite& suite) : suite_(suite) {
    suite_.Put(L"NvUtil_held.dll", SuitePaths::NvUtilBesideProgram());
}

TestOnlyNvUtil::~TestOnlyNvUtil() { suite_.Put(L"NvUtil.dll", SuitePaths::NvUtilBesideProgram()); }

// Both events are manual-reset and start unsignalled. They are created in the initializer list
// before nvutil_, which is declared last, so they exist by name before the test-only build is
// installed.
HeldDeletions::HeldDeletions(InstalledSuite& suite)
    : hold_(::CreateEventW(nullptr, TRUE, FALSE, kNvUtilHoldEvent)),
      entered_(::CreateEventW(nullptr, TRUE, FALSE, kNvUtilEnteredEvent)),
      nvutil_(suite) {
    EXPECT_TRUE(hold_ && entered_) << "hold events not made, error " << ::GetLastError();
}

bool HeldDeletions::WaitUntilEntered(DWORD timeoutMs) const {
    // This is false when the entered event could not be created, as well as on timeout or a failed
    // wait.
    return entered_ && ::WaitForSingleObject(entered_.Get(), timeoutMs) == WAIT_OBJECT_0;
}

// The record file is emptied before any run, so Paths() reports only deletions made while this
// object lives.
RecordedDeletions::RecordedDeletions(InstalledSuite& suite)
    : suite_(suite), nvutil_(suite), record_(SuitePaths::ProgramFolder() + L"\\" + kDeletionRecordFileName) {
    suite_.PutBytes(std::string(), record_);
}

RecordedDeletions::~RecordedDeletions() { suite_.Remove(record_); }

std::vector<std::wstring> RecordedDeletions::Paths() const {
    const std::wstring field = kDeletionPathField;
    std::vector<std::wstring> paths;
    // Each line is either the null marker, which gives "<null>", or the path field prefix followed
    // by an escaped path, which is unescaped. Any other line fails the test and is left out of the
    // result.
    for (const std::wstring& line : nvtest::ReadUtf16Lines(record_, "the deletion record")) {
        if (line == kDeletionNullLine) {
            paths.push_back(L"<null>");
        } else if (line.compare(0, field.size(), field) == 0) {
            paths.push_back(nvstandin::UnescapeCommandLine(line.substr(field.size())));
        } else {
            ADD_FAILURE() << "not a deletion record line: " << std::string(line.begin(), line.end());
        }
    }
    return paths;
}

bool SuspendWhileWritingLog(ProgramProcess& program, DWORD timeoutMs) {
    const DWORD processId = ::GetProcessId(program.Handle());
    // The deadline is on the 64-bit tick count, so it does not wrap during a run.
    const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
    Plinth::UniqueHandle mutex;
    while (::GetTickCount64() < deadline) {
        if (::WaitForSingleObject(program.Handle(), 0) == WAIT_OBJECT_0) return false;  // ended first
        // The mutex is opened once and then reused. Until the program's first log record creates
        // it, the loop retries every millisecond.
        if (!mutex) {
            // Made by the program's first record.
            mutex.Reset(::OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, kProgramLogMutex));
            if (!mutex) {
                ::Sleep(1);
                continue;
            }
        }
        // If not a single thread could be suspended, the program is not in a state this can catch,
        // so the attempt gives up.
        if (ForEachThread(processId, true) == 0) return false;
        ::Sleep(kSuspendSettleMs);
        // With the program frozen, a zero-timeout wait that times out means another owner, the
        // suspended program, holds the mutex. The function then returns with the threads left
        // suspended.
        const DWORD wait = ::WaitForSingleObject(mutex.Get(), 0);
        if (wait == WAIT_TIMEOUT) return true;  // held by the stopped program
        // If this thread got the mutex instead, it is released at once; otherwise the resumed
        // program would block on its next record.
        if (wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED) ::ReleaseMutex(mutex.Get());
        ForEachThread(processId, false);
        ::Sleep(static_cast<DWORD>(::GetTickCount64() % 3));
    }
    return false;
}

}  // namespace nvrun
