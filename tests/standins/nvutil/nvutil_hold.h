#pragma once
// A test's hold on the NvUtil.dll stand-in's deletions. While the event
// kHoldEvent exists, NvRegDeleteKeyW sets kEnteredEvent and never returns:
// a whole-run test stops the program at a known point, after a report was
// accepted and before its key was deleted.
inline constexpr wchar_t kNvUtilHoldEvent[] = L"NvUtilStandin_HoldDeletions";
inline constexpr wchar_t kNvUtilEnteredEvent[] = L"NvUtilStandin_DeletionEntered";
