#pragma once
// What the bytes of an answer must be before the XML reader is given them.
// Pure.
#include "platform/win32.h"

#include <string>

namespace registration {

// S_OK when `answer` may go to the reader; otherwise the first reason not:
// kHrAnswerEncodingRefused when it is neither UTF-8 without a NUL byte nor
// UTF-16 behind its byte-order mark in whole code units;
// kHrDocumentTypeRefused when it carries a document type declaration;
// kHrAnswerMarkupTooLong when a run of name characters (ASCII letters and
// digits, '-', '.', '_', ':', anything outside ASCII) is longer than
// kMaxNameLength code units, or a tag (from a '<' to the next '>') longer
// than kMaxTagBytes in UTF-8.
[[nodiscard]] HRESULT ScreenAnswer(const std::string& answer);

}  // namespace registration
