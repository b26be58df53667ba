#pragma once
// How long one call of the export may take and how much of an answer it
// takes in. The instrumentation pass calls the export once per pending event,
// one after the other, so these figures multiply by the number of events: a
// machine that was offline for weeks may hold a few hundred events, and a
// service that is unreachable or silent must not hold such a run for hours
// (the run keeps the single-instance guard, so every later scheduled run
// would exit without reporting anything). A call that runs out fails and its
// event stays in the registry for the next run, so a short figure costs one
// retry later while a long one costs the whole run.
#include "platform/win32.h"

#include <cstddef>

namespace registration {

// Per-operation WinINet time-outs. The real service answers a request of a
// few hundred bytes in well under a second; 5 s leaves room for TCP's first
// SYN retransmissions and for a TLS handshake over a poor link.
inline constexpr DWORD kConnectTimeoutMs = 5000;
inline constexpr DWORD kSendTimeoutMs = 5000;
inline constexpr DWORD kReceiveTimeoutMs = 5000;

// Hard bound on one exchange, from the moment the request is handed to
// WinINet to the last byte of the answer. WinINet does not honour every
// time-out (under Wine neither the connect time-out nor any time-out during
// the TLS handshake, and closing a handle does not abort a blocked call; on
// Windows name resolution is not covered), and a service that drips its
// answer defeats any per-read time-out; so the exchange runs on a helper
// thread that the call abandons when this deadline passes. With 8 s per call,
// 300 events against a silent service end within 40 minutes.
inline constexpr DWORD kCallDeadlineMs = 8000;

// A real answer, SOAP faults included, is a few hundred bytes and four
// elements deep (a fault's detail a few more); anything far beyond that is
// not the service and must not grow the process or keep the XML reader busy.
inline constexpr std::size_t kMaxAnswerBytes = 64 * 1024;
inline constexpr int kMaxElementDepth = 32;
// The longest run of name characters and the longest tag an answer may
// hold. A real answer's names are at most 25 characters, its texts short
// words and its longest tag (the envelope's, with its namespace
// declarations) under 250 bytes. Wine's reader formats the message of a
// parse error, which quotes names and attribute values, into a 1024-byte
// buffer on the stack and overruns it with long ones: two names of 128
// UTF-16 units take at most 768 bytes of UTF-8, one tag at most 512.
inline constexpr std::size_t kMaxNameLength = 128;
inline constexpr std::size_t kMaxTagBytes = 512;

// What a helper content handler may still open from the element that has
// just started at `depth` (counted as its first).
constexpr int ElementDepthLeft(int depth) noexcept { return kMaxElementDepth - depth + 1; }

struct CallLimits {
    DWORD connectTimeoutMs;
    DWORD sendTimeoutMs;
    DWORD receiveTimeoutMs;
    DWORD callDeadlineMs;
    std::size_t maxAnswerBytes;
};

inline constexpr CallLimits kDefaultCallLimits = {kConnectTimeoutMs, kSendTimeoutMs, kReceiveTimeoutMs,
                                                  kCallDeadlineMs, kMaxAnswerBytes};

}  // namespace registration
