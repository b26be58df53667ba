#pragma once
// The record files our test-only stand-ins write: UTF-16 text, one entry a
// line, each line ended by CR LF as soon as it is written.
#include <string>
#include <vector>

namespace nvtest {

// The lines of the file at `path` without their CR LF; none when it is
// missing or empty. A file cut inside a character or a last line without its
// end (a torn write) fails the running test, which names `what`.
std::vector<std::wstring> ReadUtf16Lines(const std::wstring& path, const char* what);

}  // namespace nvtest
