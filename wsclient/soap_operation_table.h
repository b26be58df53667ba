#pragma once
// Static description of a SOAP operation as the proxy carries it: what the
// request writer walks and what the response parser maps elements onto.
#include <cstddef>
#include <cstdint>

namespace registration {

enum class SoapType { String, Boolean };

// Field flags.
inline constexpr unsigned kSoapIn = 0x1;
inline constexpr unsigned kSoapOut = 0x2;
inline constexpr unsigned kSoapNullable = 0x4;
inline constexpr unsigned kSoapNotMarshalled = 0x8;

// Operation style flags.
inline constexpr unsigned kSoapDocument = 0x1;
inline constexpr unsigned kSoapLiteral = 0x2;
inline constexpr unsigned kSoapWrapped = 0x4;

// One parameter (or header) element; a table ends with an entry whose nameW is null.
struct SoapFieldEntry {
    const char* nameA;
    const wchar_t* nameW;
    int nameLength;
    std::uint32_t hash;
    SoapType type;
    unsigned flags;
    std::size_t offset;  // of the member in the parameter record
};

struct SoapFunctionEntry {
    const char* requestName;
    int requestNameLength;
    const wchar_t* responseName;
    int responseNameLength;
    std::uint32_t responseHash;
    std::size_t recordSize;
    int expectedElements;
    unsigned style;
    const char* namespaceA;
    const wchar_t* namespaceW;
    int namespaceLength;
    const SoapFieldEntry* fields;
};

// Header elements of one operation (same layout as parameters).
struct SoapHeaderEntry {
    const SoapFieldEntry* fields;
    int expectedElements;
};

// A client receives the members marked out, or not marked in.
inline bool ClientReceives(const SoapFieldEntry& entry) noexcept {
    return (entry.flags & kSoapOut) != 0 || (entry.flags & kSoapIn) == 0;
}

}  // namespace registration
