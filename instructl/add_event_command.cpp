#include "instructl/commands.h"

#include "driver/nv_lm_instrumentation.h"
#include "platform/registry/reg_key.h"
#include "driver/registry_enum.h"

namespace instructl {

namespace {

// The program reads the event-codes key through a literal with a doubled
// backslash and a trailing one; the registry sees the same key through
// single separators, which is the form keys are created with.
std::wstring EventCodesKeyPath() {
    std::wstring path;
    for (const wchar_t* c = CNvLMInstrumentation::kEventCodesKey; *c != L'\0'; ++c) {
        if (*c == L'\\' && (path.empty() || path.back() == L'\\')) continue;
        path.push_back(*c);
    }
    if (!path.empty() && path.back() == L'\\') path.pop_back();
    return path;
}

// Keys this command created, deleted again (deepest first) unless the
// command completes: a failure leaves the registry as it was.
class CreatedKeys {
public:
    CreatedKeys() = default;
    CreatedKeys(const CreatedKeys&) = delete;
    CreatedKeys& operator=(const CreatedKeys&) = delete;
    ~CreatedKeys() {
        for (auto it = paths_.rbegin(); it != paths_.rend(); ++it) {
            ::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, it->c_str(), KEY_WOW64_64KEY, 0);
        }
    }
    void Add(const std::wstring& path) { paths_.push_back(path); }
    void Keep() { paths_.clear(); }

private:
    std::vector<std::wstring> paths_;
};

// The bytes a value is stored as.
struct StoredBytes {
    const BYTE* data;
    DWORD size;
};
StoredBytes BytesOf(const EventValue& value) {
    if (value.type == REG_DWORD) return {reinterpret_cast<const BYTE*>(&value.number), sizeof(value.number)};
    return {reinterpret_cast<const BYTE*>(value.text.c_str()),
            static_cast<DWORD>((value.text.size() + 1) * sizeof(wchar_t))};
}

}  // namespace

detail::AddEventCalls& detail::ActiveAddEventCalls() {
    static AddEventCalls calls;
    return calls;
}

Outcome RunAddEvent(const Command& command) {
    const std::wstring guidPath = EventCodesKeyPath() + L"\\" + command.guidKey;
    const std::wstring eventPath = guidPath + L"\\" + command.eventName;
    const std::wstring where = L"HKLM\\" + eventPath;

    CreatedKeys created;
    Plinth::CRegKey key;
    // Level by level, so that exactly the levels made here are undone.
    for (size_t end = eventPath.find(L'\\');; end = eventPath.find(L'\\', end + 1)) {
        const std::wstring level = eventPath.substr(0, end);
        DWORD disposition = 0;
        const DWORD result = key.Create(HKEY_LOCAL_MACHINE, level.c_str(), nullptr, REG_OPTION_NON_VOLATILE,
                                        KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_WOW64_64KEY,
                                        nullptr, &disposition);
        if (result != ERROR_SUCCESS) return Outcome::Win32Failure(L"cannot create HKLM\\" + level, result);
        if (disposition == REG_CREATED_NEW_KEY) {
            created.Add(level);
        } else if (end == std::wstring::npos) {
            // Values added to a pending event would be reported with it as
            // one event: refuse rather than change it.
            return Outcome::BadInput(L"add-event: " + where + L" is already pending; nothing changed");
        }
        if (end == std::wstring::npos) break;
    }

    RegistryValueMap parameters;
    for (const EventValue& value : command.values) {
        const StoredBytes bytes = BytesOf(value);
        const DWORD result = static_cast<DWORD>(detail::ActiveAddEventCalls().setValue(
            key.Handle(), value.name.c_str(), 0, value.type, bytes.data, bytes.size));
        if (result != ERROR_SUCCESS) {
            (void)key.Close();
            return Outcome::Win32Failure(L"cannot write " + where + L" \"" + value.name + L"\"", result);
        }
        // As the program will read it back.
        if (std::optional<std::wstring> text = CNvRegistryEnum::ValueText(value.type, bytes.data, bytes.size)) {
            parameters[value.name] = std::move(*text);
        }
    }
    const DWORD flushed = key.Flush();
    if (flushed != ERROR_SUCCESS) {
        (void)key.Close();
        return Outcome::Win32Failure(L"cannot flush " + where, flushed);
    }
    created.Keep();

    std::wstring out = L"pending event " + where + L"\n";
    const std::wstring list = CNvRegistryEnum::FormatValueList(parameters);
    out += list.empty() ? L"no named values: the program reports nothing for it\n"
                        : L"parameters: " + list + L"\n";
    return Outcome::Success(out);
}

}  // namespace instructl
