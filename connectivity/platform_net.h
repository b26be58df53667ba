#pragma once
// The connectivity module's process-wide state: the network libraries it
// loaded, the entry points bound from them, the OS class, two named events
// and the lock around initialisation.
#include "connectivity/check_deadline.h"
#include "connectivity/network_slots.h"
#include "connectivity/shared_event.h"

#include <cstdint>
#include <mutex>
#include <string>

namespace connectivity {

class PlatformNet {
public:
    // Everything empty, OS class -1, the exit event name formatted from the
    // current process id.
    explicit PlatformNet(const NetworkSystemCalls& calls = SystemNetworkCalls());
    // Shutdown, unless it already ran.
    ~PlatformNet();
    PlatformNet(const PlatformNet&) = delete;
    PlatformNet& operator=(const PlatformNet&) = delete;

    // Loads and binds the libraries, creates the events, starts Winsock 1.1.
    // 0 with the initialised flag set; 10002 when already initialised; 0
    // with the flag clear when ws2_32/wsock32 or iphlpapi yields no handle
    // without an error (what was bound stays, the next call starts over);
    // any other code after releasing everything (OS class -1, no slot
    // bound, no library loaded, no created event open).
    [[nodiscard]] DWORD Initialize();
    [[nodiscard]] bool IsInitialised();
    // 0 when every socket-level slot is bound, else the code of the first
    // empty one.
    [[nodiscard]] DWORD EnsureSocketFunctions() const;
    // What every probe asks first: 10001 unless initialised, else
    // EnsureSocketFunctions.
    [[nodiscard]] DWORD RequireSocketFunctions();
    // Cleans up Winsock, frees the libraries, clears the slots and the OS
    // class, closes the created events. The initialised flag stays.
    void ReleaseLibraries();
    // Releases the libraries and closes both holders; runs once.
    void Shutdown();

    [[nodiscard]] int32_t OsClass() const noexcept { return osClass_; }
    [[nodiscard]] const std::string& ExitEventName() const noexcept { return exitEventName_; }
    [[nodiscard]] const NetworkSystemCalls& Calls() const noexcept { return calls_; }
    [[nodiscard]] const NetworkSlots& Slots() const noexcept { return slots_; }
    [[nodiscard]] bool HoldsLibrary() const noexcept { return winsock_ || ras_ || ipHelper_; }
    [[nodiscard]] const CheckLimits& Limits() const noexcept { return limits_; }

    // Seams for tests: slots and system calls to replace after (or before)
    // initialisation, to produce what the system under test cannot.
    [[nodiscard]] NetworkSlots& MutableSlots() noexcept { return slots_; }
    [[nodiscard]] NetworkSystemCalls& MutableCalls() noexcept { return calls_; }
    [[nodiscard]] CheckLimits& MutableLimits() noexcept { return limits_; }

private:
    [[nodiscard]] DWORD InitializeLocked();
    [[nodiscard]] DWORD LoadWinsock();
    [[nodiscard]] DWORD BindWinsock();
    [[nodiscard]] DWORD LoadAndBindRas();
    [[nodiscard]] DWORD StartWinsock();

    std::mutex lock_;
    bool initialised_ = false;
    // WSACleanup only balances a WSAStartup that succeeded: another one would
    // take away the reference some other user of Winsock in this process
    // (WinINet, for the web-service calls) holds.
    bool winsockStarted_ = false;
    int32_t osClass_;
    NetworkSystemCalls calls_;
    Plinth::UniqueModule winsock_;
    Plinth::UniqueModule ras_;
    Plinth::UniqueModule ipHelper_;
    NetworkSlots slots_;
    CheckLimits limits_;
    Plinth::UniqueHandle lingerEvent_;
    Plinth::UniqueHandle exitEvent_;
    std::string exitEventName_;
    LingerHolder lingerHolder_;
    ExitHolder exitHolder_;
};

// The one instance of the program, constructed at start and shut down at exit.
[[nodiscard]] PlatformNet& ThePlatformNet() noexcept;

inline constexpr char kLingerEventName[] = "NvPlatformNetLingerEvent";
inline constexpr char kExitEventPrefix[] = "NvPlatformNetExitEvent";

}  // namespace connectivity

// The process instance's operations, as the presence check calls them.
[[nodiscard]] DWORD PlatformNetInitialize();
[[nodiscard]] DWORD EnsureSocketFunctions();
[[nodiscard]] bool IsPlatformNetInitialised();
void PlatformNetReleaseLibraries();
void PlatformNetShutdown();
