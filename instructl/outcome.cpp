/*
 * Builds each kind of Outcome and the Win32 failure line. Every error text is a single line that
 * starts with the tool's prefix and ends with a newline, and only Success fills standard output.
 */
#include "instructl/outcome.h"

#include "platform/hresult_code.h"
#include "platform/system_message.h"

namespace instructl {

namespace {
constexpr wchar_t kToolPrefix[] = L"NvInstruCtl: ";

// The message as one line: it may quote an argument, and an argument may
// hold line breaks or other control characters.
std::wstring OneLine(const std::wstring& message) {
    std::wstring line = message;
    for (wchar_t& c : line) {
        // Every character below a space, tab, CR and LF included, becomes U+FFFD, so "a\nb" prints
        // as one line with the replacement character between a and b.
        if (c < L' ') c = L'\xFFFD';
    }
    return line;
}
}  // namespace

Outcome Outcome::Success(std::wstring text) { return Outcome{kExitSuccess, std::move(text), std::wstring()}; }

Outcome Outcome::BadInput(const std::wstring& message) {
    return Outcome{kExitBadInput, std::wstring(), kToolPrefix + OneLine(message) + L"\n"};
}

Outcome Outcome::Failure(const std::wstring& message) {
    return Outcome{kExitFailure, std::wstring(), kToolPrefix + OneLine(message) + L"\n"};
}

Outcome Outcome::Win32Failure(const std::wstring& action, DWORD code) {
    return Outcome{kExitFailure, std::wstring(),
                   FormatWin32Failure(OneLine(action), code, Plinth::SystemMessageLine(code)) + L"\n"};
}

Outcome Outcome::HresultFailure(const std::wstring& action, HRESULT hr) {
    // An HRESULT that carries a Win32 code takes the Win32 path, so the code prints in decimal and
    // gets the administrator hint; any other prints in hex.
    if (const DWORD code = Plinth::Win32CodeOf(hr); code != 0) return Win32Failure(action, code);
    std::wstring line = kToolPrefix + OneLine(action) + L": error " + Plinth::HexHresult(hr);
    const std::wstring text = Plinth::SystemMessageText(hr);
    if (!text.empty()) line += L": " + OneLine(text);
    return Outcome{kExitFailure, std::wstring(), line + L"\n"};
}

std::wstring FormatWin32Failure(const std::wstring& action, DWORD code, const std::wstring& systemText) {
    // The action is not passed through OneLine here: Win32Failure has already made it one line.
    std::wstring line = kToolPrefix + action + L": error " + std::to_wstring(code);
    const std::wstring text = Plinth::MessageLine(systemText);
    if (!text.empty()) line += L": " + text;
    // The hint goes after the system text, at the end of the line.
    if (code == ERROR_ACCESS_DENIED) line += L" (an administrator must run NvInstruCtl.exe)";
    return line;
}

}  // namespace instructl
