/*
 * Checks single command-line arguments without touching the system: numbers, GUID key names, event
 * key names, registry paths and typed event values. Each parser writes its output only once the
 * whole argument has passed, so a refused argument leaves the caller's variable untouched.
 */
#include "instructl/argument_forms.h"

#include "instructl/text_case.h"

#include <cwctype>

namespace instructl {

namespace {

// The registry's limits on one key name and on a value name, in characters.
constexpr size_t kMaxKeyNameLength = 255;
constexpr size_t kMaxValueNameLength = 16383;

// Digit value of a hexadecimal character in either case, or -1 for any other.
int HexValue(wchar_t c) {
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    if (c >= L'A' && c <= L'F') return c - L'A' + 10;
    return -1;
}

}  // namespace

std::wstring ParseDword(const std::wstring& text, DWORD& value) {
    // Hex needs at least one digit after the prefix: "0x" alone has size 2, falls to decimal and
    // is refused at the 'x'.
    const bool hex = text.size() > 2 && text[0] == L'0' && (text[1] == L'x' || text[1] == L'X');
    const unsigned base = hex ? 16 : 10;
    const size_t first = hex ? 2 : 0;
    if (text.size() == first) return L"'" + text + L"' is not a number";
    unsigned long long number = 0;
    for (size_t i = first; i < text.size(); ++i) {
        const int digit = hex ? HexValue(text[i]) : (text[i] >= L'0' && text[i] <= L'9' ? text[i] - L'0' : -1);
        if (digit < 0) return L"'" + text + L"' is not a number";
        number = number * base + static_cast<unsigned>(digit);
        // Checked per digit, so the 64-bit total never wraps; "4294967296" is refused at its last
        // digit.
        if (number > 0xFFFFFFFFull) return L"'" + text + L"' is out of range (0 to 4294967295)";
    }
    value = static_cast<DWORD>(number);
    return std::wstring();
}

std::wstring ParseGuidKeyName(const std::wstring& text, std::wstring& key) {
    const std::wstring refusal =
        L"malformed GUID '" + text + L"' (expected {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX})";
    const bool braced = !text.empty() && text.front() == L'{';
    // Braces are stripped only as a pair; "{" alone fails here because its back is also '{'.
    if (braced && text.back() != L'}') return refusal;
    const std::wstring bare = braced ? text.substr(1, text.size() - 2) : text;
    static constexpr size_t kGroups[] = {8, 4, 4, 4, 12};
    size_t position = 0;
    // Walks the groups 8-4-4-4-12, demanding a '-' before every group but the first.
    for (size_t group = 0; group < std::size(kGroups); ++group) {
        if (group > 0) {
            if (position >= bare.size() || bare[position] != L'-') return refusal;
            ++position;
        }
        for (size_t i = 0; i < kGroups[group]; ++i, ++position) {
            if (position >= bare.size() || HexValue(bare[position]) < 0) return refusal;
        }
    }
    if (position != bare.size()) return refusal;
    // Braces are always added, so the bare and the braced form of a GUID give the same key.
    key = L"{" + bare + L"}";
    return std::wstring();
}

std::wstring CheckEventKeyName(const std::wstring& name) {
    if (name.empty()) return L"the event name is empty";
    if (name.size() > kMaxKeyNameLength) return L"the event name is longer than 255 characters";
    if (name.find(L'\\') != std::wstring::npos) return L"the event name '" + name + L"' holds a backslash";
    return std::wstring();
}

std::wstring ParseRegistryKeyPath(const std::wstring& text, HKEY& root, std::wstring& path) {
    static const struct {
        const wchar_t* name;
        HKEY root;
    } kRoots[] = {{L"HKLM", HKEY_LOCAL_MACHINE},
                  {L"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
                  {L"HKCU", HKEY_CURRENT_USER},
                  {L"HKEY_CURRENT_USER", HKEY_CURRENT_USER}};
    if (text.empty()) return L"the key is empty";
    const size_t separator = text.find(L'\\');
    const std::wstring first = text.substr(0, separator);
    for (const auto& entry : kRoots) {
        if (EqualsIgnoringCase(first, entry.name)) {
            root = entry.root;
            path = separator == std::wstring::npos ? std::wstring() : text.substr(separator + 1);
            return std::wstring();
        }
    }
    // Anything else starting with HK in either case, such as "HKU" or "hklm64", is taken as a
    // mistyped root rather than a key below HKLM.
    if (first.size() >= 2 && std::towlower(first[0]) == L'h' && std::towlower(first[1]) == L'k') {
        return L"unknown root '" + first + L"' (known: HKLM, HKEY_LOCAL_MACHINE, HKCU, HKEY_CURRENT_USER; " +
               L"a key without a root is below HKLM)";
    }
    root = HKEY_LOCAL_MACHINE;
    path = text;
    return std::wstring();
}

std::wstring ParseEventValue(const std::wstring& argument, EventValue& value) {
    // Split at the first '=', so a name can hold no '=' while the text may; "a=b=c" names a with
    // text "b=c".
    const size_t equals = argument.find(L'=');
    if (equals == std::wstring::npos) {
        return L"'" + argument + L"' has no '=' (expected name=value or name:dword=N)";
    }
    std::wstring name = argument.substr(0, equals);
    const std::wstring text = argument.substr(equals + 1);
    EventValue parsed;
    // The type follows the last ':' of the name: "x:y:dword=5" is value "x:y" set to 5.
    const size_t colon = name.rfind(L':');
    if (colon != std::wstring::npos) {
        const std::wstring type = name.substr(colon + 1);
        if (EqualsIgnoringCase(type, L"dword")) {
            parsed.type = REG_DWORD;
        } else if (!EqualsIgnoringCase(type, L"sz")) {
            return L"'" + argument + L"' names the unknown type '" + type + L"' (known: sz, dword)";
        }
        name.resize(colon);
    }
    if (name.empty()) return L"'" + argument + L"' has no value name";
    if (name.size() > kMaxValueNameLength) return L"a value name is longer than 16383 characters";
    parsed.name = name;
    // For dword the text goes through ParseDword, so "n:dword=0x10" stores 16 and an empty text is
    // refused.
    if (parsed.type == REG_DWORD) {
        const std::wstring refusal = ParseDword(text, parsed.number);
        if (!refusal.empty()) return L"value " + name + L": " + refusal;
    } else {
        parsed.text = text;
    }
    value = std::move(parsed);
    return std::wstring();
}

}  // namespace instructl
