#pragma once
// The record of the deletions asked of the test-only build NvUtil_held.dll
// (the shipped NvUtil.dll keeps none). While a file named
// kDeletionRecordFileName lies beside the library (a test made it), every
// call of its NvRegDeleteKeyW appends one UTF-16LE line to that file, in one
// write and before anything else is done with the path:
//
//   path=<the path exactly as received>\r\n      or, for a null path,   null\r\n
//
// with '%', CR and LF in the path written as %25, %0D and %0A (as the UI
// container stand-in writes its command line).
inline constexpr wchar_t kDeletionRecordFileName[] = L"NvUtil.deletions.txt";
inline constexpr wchar_t kDeletionPathField[] = L"path=";
inline constexpr wchar_t kDeletionNullLine[] = L"null";
