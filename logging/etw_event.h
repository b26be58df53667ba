#pragma once
// The layout of one ETW event as the suite's trace tools read it: an 80-byte
// header (event trace header and two MOF fields), field 1 the binary record,
// field 2 the message in UTF-8. Pure; the ETW log fills and sends it.
#include "platform/win32.h"

#include <evntrace.h>

#include <cstdint>
#include <memory>

namespace ETWLogging {

struct EtwRecordFields {
    DWORD processId = 0;
    DWORD threadId = 0;
    const wchar_t* exeName = L"";
    const wchar_t* file = L"";
    const wchar_t* function = L"";
    int line = 0;
    const wchar_t* moduleFolder = nullptr;
    const wchar_t* fileVersion = L"";
    const wchar_t* group = L"";
};

// Bytes held inline up to 512, on the heap beyond (grown to the larger of
// the need and one and a half times the capacity). An installed program's
// record (its name, "C:\Program Files\Norvane\Instrumentation\", version,
// source and function names) takes 260 to 330 bytes, so 256 would send most
// records to the heap; 512 leaves room for a longer install folder.
class EtwByteBuffer {
public:
    static constexpr size_t kInline = 512;
    void Clear() noexcept { size_ = 0; }
    void Append(const void* data, size_t size);
    [[nodiscard]] const BYTE* Data() const noexcept { return heap_ ? heap_.get() : inline_; }
    [[nodiscard]] size_t Size() const noexcept { return size_; }
    [[nodiscard]] bool OnHeap() const noexcept { return heap_ != nullptr; }

private:
    BYTE inline_[kInline];
    std::unique_ptr<BYTE[]> heap_;
    size_t capacity_ = kInline;
    size_t size_ = 0;
};

// Field 1: pid, tid, exe, file, function, line, module folder, file
// version, group, message byte count; each string a u16 count of UTF-16
// units and the units, little-endian.
void SerializeEtwRecord(const EtwRecordFields& fields, std::uint64_t messageBytes, EtwByteBuffer& out);

struct EtwEvent {
    EVENT_TRACE_HEADER header;
    MOF_FIELD fields[2];
};
static_assert(sizeof(EtwEvent) == 80, "the event header is 80 bytes on the wire");

// Event level for a record level: 6 and anything outside 1..5 become 3.
[[nodiscard]] constexpr UCHAR EtwLevelFor(DWORD level) noexcept {
    return level >= 1 && level <= 5 ? static_cast<UCHAR>(level) : 3;
}

// Fills the header and the two MOF fields.
void BuildEtwEvent(const GUID& eventClass, DWORD level, const EtwByteBuffer& record, const char* message,
                   size_t messageBytes, EtwEvent& event);

}  // namespace ETWLogging
