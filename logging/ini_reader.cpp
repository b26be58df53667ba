/*
 * Parses small ini files into a table keyed by upper-cased (section, key), and reads and writes
 * numbers stored as a header entry plus a scrambled value entry. Load reads the whole file,
 * decodes UTF-16 with a byte-order mark or system code-page text, and passes it to Parse. Find and
 * ReadNumber then query that table without touching the disk. WriteNumber and ReadIniNumberDirect
 * go through the Windows profile functions instead, and share the decoding in ini_value_codec.
 */
#include "logging/ini_reader.h"

#include "logging/ini_value_codec.h"
#include "platform/unique_resource.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>
#include <vector>

namespace Plinth {

namespace {

std::wstring Upper(std::wstring text) {
    // Both stored and looked-up names pass through here, which is what makes lookups
    // case-insensitive.
    if (!text.empty()) ::CharUpperBuffW(text.data(), static_cast<DWORD>(text.size()));
    return text;
}

// Leading space and tab are stripped, and trailing \r as well, so CRLF endings leave no \r behind.
// An all-blank line gives an empty string.
std::wstring Trim(const std::wstring& text) {
    const size_t first = text.find_first_not_of(L" \t");
    if (first == std::wstring::npos) return std::wstring();
    const size_t last = text.find_last_not_of(L" \t\r");
    return text.substr(first, last - first + 1);
}

std::wstring DecodeFileText(const std::vector<char>& bytes) {
    // An FF FE mark means little-endian UTF-16, and an odd trailing byte is dropped. For example,
    // 7 bytes give (7-2)/2 = 2 characters.
    if (bytes.size() >= 2 && static_cast<BYTE>(bytes[0]) == 0xFF && static_cast<BYTE>(bytes[1]) == 0xFE) {
        std::wstring text((bytes.size() - 2) / 2, L'\0');
        if (!text.empty()) std::memcpy(text.data(), bytes.data() + 2, text.size() * 2);
        return text;
    }
    if (bytes.empty()) return std::wstring();
    // Everything else, including UTF-16 without a mark, is converted from the system ANSI code
    // page. The first call measures the length and the second converts.
    const int length = ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring text(static_cast<size_t>(length > 0 ? length : 0), L'\0');
    if (length > 0) {
        ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(), length);
    }
    return text;
}

}  // namespace

DWORD CBaseIniReader::Load(const std::wstring& path) {
    // The table is cleared first, so any failure below leaves it empty.
    entries_.clear();
    UniqueFile file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return ::GetLastError();
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file.Get(), &size)) return ::GetLastError();
    // log.ini files are small; anything huge is not ours to parse.
    if (size.QuadPart > 1024 * 1024) return ERROR_FILE_TOO_LARGE;
    std::vector<char> bytes(static_cast<size_t>(size.QuadPart));
    DWORD read = 0;
    // An empty file skips ReadFile and parses to an empty table.
    if (!bytes.empty() && !::ReadFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr)) {
        return ::GetLastError();
    }
    // Keeps only the bytes actually read, in case the file shrank after its size was taken.
    bytes.resize(read);
    Parse(DecodeFileText(bytes));
    return ERROR_SUCCESS;
}

void CBaseIniReader::Parse(const std::wstring& text) {
    entries_.clear();
    std::wstring section;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(L'\n', start);
        if (end == std::wstring::npos) end = text.size();
        // Each line is cut to kMaxLineLength (1023) characters before trimming; the rest of a
        // longer line is ignored.
        std::wstring line = Trim(text.substr(start, std::min(end - start, kMaxLineLength)));
        // For a last line with no newline, start becomes size+1, which ends the loop.
        start = end + 1;
        if (line.empty() || line[0] == L';') continue;
        if (line[0] == L'[') {
            const size_t close = line.find(L']');
            // Without a ']', the rest of the line after '[' is taken as the section name. For
            // example, "[ config ]" becomes "CONFIG".
            section = Upper(Trim(line.substr(1, close == std::wstring::npos ? std::wstring::npos : close - 1)));
            continue;
        }
        const size_t equals = line.find(L'=');
        // Lines with no '=' (other than section headers) are ignored.
        if (equals == std::wstring::npos) continue;
        const std::wstring key = Upper(Trim(line.substr(0, equals)));
        // The profile functions keep the first of two equal keys.
        entries_.emplace(std::make_pair(section, key), Trim(line.substr(equals + 1)));
    }
}

const std::wstring* CBaseIniReader::Find(const std::wstring& section, const std::wstring& key) const {
    // Both parts are upper-cased, so L"Config" finds the entries stored under "CONFIG".
    const auto it = entries_.find(std::make_pair(Upper(section), Upper(key)));
    return it == entries_.end() ? nullptr : &it->second;
}

std::optional<DWORD> CObfuscatedIniReader::ReadNumber(const std::wstring& section, const std::wstring& key) const {
    // The "_" + key header entry is checked first; a value without a valid header counts as
    // absent.
    const std::wstring* header = Find(section, L"_" + key);
    if (header == nullptr || !LooksLikeIniHeaderText(*header)) return std::nullopt;
    const std::wstring* value = Find(section, key);
    if (value == nullptr) return std::nullopt;
    // Only the quick length-and-magic check is done here; DecodeIniNumber checks the checksum and
    // the type and unscrambles.
    return DecodeIniNumber(*header, *value);
}

DWORD CObfuscatedIniReader::WriteNumber(const std::wstring& path, const std::wstring& section,
                                        const std::wstring& key, DWORD value) {
    // The shared counter gives two writes of the same value in the same tick different seeds.
    static std::atomic<std::uint32_t> counter{0};
    const std::uint32_t seed = ::GetTickCount() ^ (::GetCurrentProcessId() << 16) ^ value ^
                               (counter.fetch_add(1) * 0x9E3779B9u);
    // The seed changes only the stored bytes; any seed reads back as the same value.
    ScrambledIniNumber stored = ScrambleIniNumber(value, seed);
    const std::wstring headerKey = L"_" + key;
    // The header is written before the value, so if the value write fails, the new header is
    // already on disk.
    if (!::WritePrivateProfileStructW(section.c_str(), headerKey.c_str(), stored.header.data(),
                                      static_cast<UINT>(stored.header.size()), path.c_str()) ||
        !::WritePrivateProfileStructW(section.c_str(), key.c_str(), stored.value.data(),
                                      static_cast<UINT>(stored.value.size()), path.c_str())) {
        const DWORD error = ::GetLastError();
        // A failed write with no recorded error is reported as ERROR_WRITE_FAULT.
        return error != ERROR_SUCCESS ? error : ERROR_WRITE_FAULT;
    }
    return ERROR_SUCCESS;
}

std::optional<DWORD> ReadIniNumberDirect(const std::wstring& path, const std::wstring& section,
                                         const std::wstring& key) {
    // The buffer has two characters beyond the 74-character header. A longer entry is truncated to
    // 75 characters and fails the length check, instead of passing as a 74-character prefix.
    wchar_t header[kIniHeaderTextLength + 2];
    const std::wstring headerKey = L"_" + key;
    const DWORD headerLength = ::GetPrivateProfileStringW(section.c_str(), headerKey.c_str(), L"", header,
                                                          static_cast<DWORD>(std::size(header)), path.c_str());
    // A missing entry yields the empty default (length 0) and is rejected here as well.
    if (headerLength != kIniHeaderTextLength) return std::nullopt;
    wchar_t value[32];
    // 32 characters hold the 10-character struct text of four bytes, or up to 19 decimal digits.
    const DWORD valueLength = ::GetPrivateProfileStringW(section.c_str(), key.c_str(), L"", value,
                                                         static_cast<DWORD>(std::size(value)), path.c_str());
    return DecodeIniNumber(std::wstring_view(header, headerLength), std::wstring_view(value, valueLength));
}

}  // namespace Plinth
