// Benchmark: N records through the program's file log against a bare
// open / append / close of the same bytes, in the same run and the same
// folder. Usage: log_bench [records] [rounds]
#include "logging/common_app_data.h"
#include "logging/file_logging.h"
#include "logging/ini_reader.h"
#include "logging/log_line.h"
#include "platform/unique_resource.h"

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

double Seconds(LARGE_INTEGER from, LARGE_INTEGER to) {
    LARGE_INTEGER frequency;
    ::QueryPerformanceFrequency(&frequency);
    return static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// Reads the high-resolution counter. It is called once before and once after each timed loop, so
// setup work falls outside the measurement.
LARGE_INTEGER Now() {
    LARGE_INTEGER t;
    ::QueryPerformanceCounter(&t);
    return t;
}

// The same message goes to every writer in every round, so all three timings cover equal text.
const wchar_t kText[] = L"GetSubKeys - {6F3E1A2B-1C4D-4E5F-8A9B-0C1D2E3F4A5B} reported, deleting event key";

// Times `records` calls to LogText on a freshly initialised file log. It returns -1 if
// initialisation or any single record fails, and wmain treats a negative value as a failed round.
double RunFileLog(int records) {
    ETWLogging::CLogging log;
    if (log.Initialize(L"NvLumoAct", nullptr, nullptr) != 0) return -1;
    // 10485760 is the largest size SetMaxSize keeps, since larger values clamp to it. A large
    // limit means fewer rotations during the timed loop.
    log.SetMaxSize(10485760);
    const LARGE_INTEGER start = Now();
    for (int i = 0; i < records; ++i) {
        if (log.LogText(L"NvLMInstrumentation", L"CNvLMInstrumentation::SendInstruData", 120, 4, kText) != 0) {
            return -1;
        }
    }
    return Seconds(start, Now());
}

// `mutex` non-null: the bare write also takes and releases a named mutex,
// the least any writer shared between processes pays.
double RunBare(const std::wstring& path, int records, HANDLE mutex) {
    // The same line the log writes, composed once: the baseline pays only the
    // file calls.
    ETWLogging::LogLineFields fields;
    // Only the executable name, level, text and time are filled in. The line is composed once,
    // before the clock starts, so the baseline measures nothing but the file calls.
    fields.exeName = L"log_bench.exe";
    fields.level = 4;
    fields.text = kText;
    ::GetLocalTime(&fields.time);
    std::wstring line;
    (void)ETWLogging::ComposeLogLine(fields, line);
    const LARGE_INTEGER start = Now();
    for (int i = 0; i < records; ++i) {
        // With a mutex, each append is serialised the way a writer shared between processes must
        // be. The mutex is released only after the handle is closed.
        if (mutex != nullptr) ::WaitForSingleObject(mutex, INFINITE);
        // The file is opened, moved to its end, written and closed once per record. OPEN_ALWAYS
        // creates the file on the first pass, and the share flags let other handles open the file
        // alongside.
        Plinth::UniqueFile file(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                              FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) return -1;
        LARGE_INTEGER zero{};
        ::SetFilePointerEx(file.Get(), zero, nullptr, FILE_END);
        DWORD written = 0;
        // The byte count is line.size() * 2 because each wchar_t is two bytes on Windows. A failed
        // write makes the whole run return -1.
        if (!::WriteFile(file.Get(), line.data(), static_cast<DWORD>(line.size() * 2), &written, nullptr)) return -1;
        // Closes the file before ReleaseMutex, so the whole open-append-close sequence stays
        // inside the lock.
        file.Reset();
        if (mutex != nullptr) ::ReleaseMutex(mutex);
    }
    return Seconds(start, Now());
}

}  // namespace

int wmain(int argc, wchar_t* argv[]) {
    // The defaults are 2000 records and 3 rounds. _wtoi returns 0 for text that is not a number,
    // which gives zero records.
    const int records = argc > 1 ? _wtoi(argv[1]) : 2000;
    const int rounds = argc > 2 ? _wtoi(argv[2]) : 3;
    wchar_t temp[MAX_PATH];
    ::GetTempPathW(MAX_PATH, temp);
    // The folder name includes the process ID to keep concurrent runs apart. The override then
    // points the log's common application data at this folder.
    const std::wstring base = std::wstring(temp) + L"nvlogbench" + std::to_wstring(::GetCurrentProcessId());
    ::CreateDirectoryW(base.c_str(), nullptr);
    ETWLogging::SetCommonAppDataOverrideForTesting(base);
    // The folder where the log writes for this executable. The bare files go in the same folder so
    // all three writers hit the same disk.
    const std::wstring folder = base + L"\\Norvane\\NVLOGS\\NvLumoAct\\log_bench";
    // A configured log, as on a support machine: log.ini present and read per record.
    {
        // A warm-up record creates the folder and the first file. Then log.ini gets its values, so
        // every timed record reads a configured ini.
        ETWLogging::CLogging warmUp;
        (void)warmUp.Initialize(L"NvLumoAct", nullptr, nullptr);
        (void)warmUp.LogText(L"f", L"fn", 1, 4, L"warm up");
        (void)Plinth::CObfuscatedIniReader::WriteNumber(folder + L"\\log.ini", L"Config", L"Options", 16);
        (void)Plinth::CObfuscatedIniReader::WriteNumber(folder + L"\\log.ini", L"Config", L"LastLogIdx", 0);
    }
    // The mutex is created once and passed to every bare+mutex run.
    Plinth::UniqueHandle mutex(::CreateMutexW(nullptr, FALSE, L"log_bench_floor"));
    std::vector<double> logTimes, bareTimes, floorTimes;
    // Each round runs the log, the bare writer and the bare+mutex writer in that order, and
    // records all three times.
    for (int round = 0; round < rounds; ++round) {
        const double log = RunFileLog(records);
        const double bare = RunBare(folder + L"\\bare.log", records, nullptr);
        const double floor = RunBare(folder + L"\\floor.log", records, mutex.Get());
        // A negative time from any writer stops the benchmark with exit code 1.
        if (log < 0 || bare < 0 || floor < 0) {
            std::fwprintf(stderr, L"round %d failed\n", round);
            return 1;
        }
        logTimes.push_back(log);
        bareTimes.push_back(bare);
        floorTimes.push_back(floor);
        std::wprintf(L"round %d: file log %.3f s, bare %.3f s, bare+mutex %.3f s, ratio %.2f\n", round, log, bare,
                     floor, log / bare);
    }
    // Each median is taken by sorting and picking the middle element. With 3 rounds that is index
    // 1; with 4 rounds it is index 2, the upper of the two middle values.
    std::sort(logTimes.begin(), logTimes.end());
    std::sort(bareTimes.begin(), bareTimes.end());
    const double log = logTimes[logTimes.size() / 2];
    std::sort(floorTimes.begin(), floorTimes.end());
    const double bare = bareTimes[bareTimes.size() / 2];
    const double floor = floorTimes[floorTimes.size() / 2];
    // Per-record time is seconds * 1e6 / records. For example, 0.05 s over 2000 records prints
    // 25.0 us.
    std::wprintf(L"records %d, median per record: file log %.1f us, bare %.1f us, bare+mutex %.1f us; "
                 L"ratio to bare %.2f, to bare+mutex %.2f\n",
                 records, log * 1e6 / records, bare * 1e6 / records, floor * 1e6 / records, log / bare, log / floor);
    return 0;
}
