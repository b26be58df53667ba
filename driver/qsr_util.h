#pragma once
#include <string>

// The affiliate and build identity that the suite's installer leaves below
// HKEY_LOCAL_MACHINE\SOFTWARE\Norvane\QSR\AppInfo\Substitute (values "affid"
// and "buildnum"). Holds no state.
class CQSRUtil {
public:
    static constexpr const wchar_t* kSubstituteKey = L"SOFTWARE\\Norvane\\QSR\\AppInfo\\Substitute";

    // result = affiliate + "-" + build number, where a "-" part already in
    // "affid" is replaced by "buildnum" ("1" when that cannot be read).
    // False, result untouched, when "affid" cannot be read.
    [[nodiscard]] static bool getAffIdBuildID(std::wstring& result);

    // Splits "affid" at its first "-" into affiliate and build (build empty
    // when there is no "-"). False, both untouched, when "affid" cannot be read.
    [[nodiscard]] static bool getAffID_BuildID(std::wstring& affiliate, std::wstring& build);

    // The string getAffIdBuildID composes from the two values read.
    [[nodiscard]] static std::wstring ComposeAffIdBuildId(const std::wstring& affid, const std::wstring& buildNumber);
    // The split getAffID_BuildID makes of the affid text.
    static void SplitAffId(const std::wstring& affid, std::wstring& affiliate, std::wstring& build);
};
