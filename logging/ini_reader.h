#pragma once
// Readers of log.ini files. A reader loads a whole file once into a table
// keyed by section and key (both compared without regard to case), so the
// several settings of one log cost one file read:
//
//   Plinth::CObfuscatedIniReader ini;
//   if (ini.Load(path) == 0) { if (auto n = ini.ReadNumber(L"Config", L"MaxSize")) ...; }
//   Plinth::CObfuscatedIniReader::WriteNumber(path, L"Config", L"MaxSize", 262144);
#include "platform/win32.h"

#include <map>
#include <optional>
#include <string>
#include <utility>

namespace Plinth {

class CBaseIniReader {
public:
    CBaseIniReader() = default;
    virtual ~CBaseIniReader() = default;
    CBaseIniReader(const CBaseIniReader&) = delete;
    CBaseIniReader& operator=(const CBaseIniReader&) = delete;

    // Replaces the table with the content of `path` (UTF-16 with byte-order
    // mark, or 8-bit text in the system code page). Returns 0, or the system
    // error of opening or reading the file (the table is then empty).
    [[nodiscard]] DWORD Load(const std::wstring& path);
    // Same, from text already in memory.
    void Parse(const std::wstring& text);

    // The raw text of an entry, or null when the file has none.
    [[nodiscard]] const std::wstring* Find(const std::wstring& section, const std::wstring& key) const;

    static constexpr size_t kMaxLineLength = 1023;

private:
    std::map<std::pair<std::wstring, std::wstring>, std::wstring> entries_;
};

// Reads and writes numbers in the NVRG-headed, scrambled form.
class CObfuscatedIniReader : public CBaseIniReader {
public:
    // The number stored as key, or nothing when the pair is absent or is not
    // a number (a value without its header counts as absent).
    [[nodiscard]] std::optional<DWORD> ReadNumber(const std::wstring& section,
                                                  const std::wstring& key) const;

    // Writes `value` scrambled, with its header, through the profile-struct
    // function. Returns 0 or the system error of the write.
    [[nodiscard]] static DWORD WriteNumber(const std::wstring& path, const std::wstring& section,
                                           const std::wstring& key, DWORD value);
};

// The library's direct read of one number through the profile-string
// function (no table); same answers as CObfuscatedIniReader::ReadNumber.
[[nodiscard]] std::optional<DWORD> ReadIniNumberDirect(const std::wstring& path,
                                                       const std::wstring& section,
                                                       const std::wstring& key);

}  // namespace Plinth
