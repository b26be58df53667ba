/*
 * Maps levels 1..6 to printed names; 6 shares "Information" with 3, and any other level gives
 * null.
 */
#include "logging/log_level.h"

namespace ETWLogging {

const wchar_t* LevelName(DWORD level) noexcept {
    static const wchar_t* const kNames[] = {L"Normal", L"Warning",  L"Information",
                                            L"Error",  L"Critical", L"Information"};
    return level >= 1 && level <= 6 ? kNames[level - 1] : nullptr;
}

}  // namespace ETWLogging
