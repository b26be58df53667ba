#pragma once
// A test's hold on the deletions of the test-only build NvUtil_held.dll
// (the shipped NvUtil.dll has no hold). While the event kNvUtilHoldEvent
// exists, its NvRegDeleteKeyW sets kNvUtilEnteredEvent and never returns: a
// whole-run test that installs it as NvUtil.dll stops the program at a known
// point, after a report was accepted and before its key was deleted.
inline constexpr wchar_t kNvUtilHoldEvent[] = L"NvUtilStandin_HoldDeletions";
inline constexpr wchar_t kNvUtilEnteredEvent[] = L"NvUtilStandin_DeletionEntered";
