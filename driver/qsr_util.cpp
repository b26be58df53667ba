#include "driver/qsr_util.h"

#include "logging/log_level.h"
#include "logging/process_logger.h"

#include "platform/query_registry_value.h"
#include "platform/win32.h"

#include <cwchar>
#include <vector>

namespace {

constexpr wchar_t kSourceFile[] = L"qsr_util";

// Reads a text value of the substitute key into a zeroed buffer of
// `bufferBytes` with `capacity` bytes offered to the read; the text is cut at
// its first zero character. False on any failed read.
bool ReadSubstituteText(const wchar_t* valueName, size_t bufferBytes, DWORD capacity, std::wstring& text) {
    std::vector<wchar_t> buffer(bufferBytes / sizeof(wchar_t), L'\0');
    DWORD type = 0;
    DWORD size = capacity;
    if (QueryRegistryValue(HKEY_LOCAL_MACHINE, CQSRUtil::kSubstituteKey, valueName, &type, buffer.data(),
                           &size, 0) != ERROR_SUCCESS)
        return false;
    // The buffer holds more zeroed units than the capacity offered, so the
    // text is always terminated within it.
    text.assign(buffer.data());
    return true;
}

}  // namespace

bool CQSRUtil::getAffIdBuildID(std::wstring& result) {
    std::wstring affid;
    if (!ReadSubstituteText(L"affid", 520, 260, affid)) {
        ETWLogging::LogIfEnabled(ETWLogging::kLevelNormal, kSourceFile, L"CQSRUtil::getAffIdBuildID", __LINE__,
                                 L"Failed to read the AffId from the registry!");
        return false;
    }
    std::wstring buildNumber;
    if (!ReadSubstituteText(L"buildnum", 520, 260, buildNumber)) {
        ETWLogging::LogIfEnabled(ETWLogging::kLevelNormal, kSourceFile, L"CQSRUtil::getAffIdBuildID", __LINE__,
                                 L"Failed to read the Build ID from the registry!");
        buildNumber = L"1";
    }
    result = ComposeAffIdBuildId(affid, buildNumber);
    ETWLogging::LogIfEnabled(ETWLogging::kLevelNormal, kSourceFile, L"CQSRUtil::getAffIdBuildID", __LINE__,
                             L"Affid-Buildid retrived is: %s!", result.c_str());
    return true;
}

bool CQSRUtil::getAffID_BuildID(std::wstring& affiliate, std::wstring& build) {
    std::wstring affid;
    if (!ReadSubstituteText(L"affid", 2048, 1024, affid)) {
        ETWLogging::LogIfEnabled(ETWLogging::kLevelNormal, kSourceFile, L"CQSRUtil::getAffID_BuildID", __LINE__,
                                 L"Failed to read the AffId from the registry!");
        return false;
    }
    SplitAffId(affid, affiliate, build);
    return true;
}

std::wstring CQSRUtil::ComposeAffIdBuildId(const std::wstring& affid, const std::wstring& buildNumber) {
    const size_t dash = affid.find(L'-');
    if (dash == std::wstring::npos) return affid + L"-" + buildNumber;
    return affid.substr(0, dash + 1) + buildNumber;
}

void CQSRUtil::SplitAffId(const std::wstring& affid, std::wstring& affiliate, std::wstring& build) {
    const size_t dash = affid.find(L'-');
    if (dash == std::wstring::npos) {
        affiliate = affid;
        build.clear();
        return;
    }
    affiliate = affid.substr(0, dash);
    build = affid.substr(dash + 1);
}
