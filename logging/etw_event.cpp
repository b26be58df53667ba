/*
 * Builds the bytes of one ETW event. EtwByteBuffer grows from inline storage to the heap.
 * SerializeEtwRecord writes the record fields into such a buffer as little-endian integers and
 * counted UTF-16 strings. BuildEtwEvent then points the event's two MOF fields at that buffer and
 * at the UTF-8 message. The event holds only pointers, so both must stay alive until the event has
 * been traced.
 */
#include "logging/etw_event.h"

#include <cstring>
#include <cwchar>

namespace ETWLogging {

namespace {
// The suite's trace readers expect type 1 on every record.
constexpr UCHAR kEventType = 1;
}  // namespace

// Growth example: with capacity 512 and 500 bytes held, appending 30 needs 530, so the larger 768
// is taken. Appending 1000 to an empty buffer needs more than 768, so exactly 1000 is taken.
void EtwByteBuffer::Append(const void* data, size_t size) {
    if (size_ + size > capacity_) {
        const size_t grown = capacity_ + capacity_ / 2;
        const size_t capacity = grown > size_ + size ? grown : size_ + size;
        std::unique_ptr<BYTE[]> bigger(new BYTE[capacity]);
        // The old bytes are copied through Data() before heap_ is replaced, because Data() may
        // still point at the inline array or at the old heap block.
        std::memcpy(bigger.get(), Data(), size_);
        heap_ = std::move(bigger);
        capacity_ = capacity;
    }
    // The target is chosen again after any growth, since the growth step may just have moved the
    // bytes to the heap.
    std::memcpy((heap_ ? heap_.get() : inline_) + size_, data, size);
    size_ += size;
}

namespace {

void AppendU32(EtwByteBuffer& out, std::uint32_t value) {
    BYTE bytes[4];
    // Bytes are written low first, so the wire order does not depend on the host.
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<BYTE>(value >> (8 * i));
    out.Append(bytes, 4);
}

void AppendString(EtwByteBuffer& out, const wchar_t* text) {
    size_t length = text ? std::wcslen(text) : 0;
    // The count field has 16 bits, so longer text is cut to 65535 units. Null text is written as
    // count 0 with no units.
    if (length > 0xFFFF) length = 0xFFFF;
    const std::uint16_t count = static_cast<std::uint16_t>(length);
    // For "ab" the bytes are 02 00, then 61 00 62 00.
    const BYTE countBytes[2] = {static_cast<BYTE>(count), static_cast<BYTE>(count >> 8)};
    out.Append(countBytes, 2);
    // wchar_t is UTF-16 little-endian on this platform.
    if (length > 0) out.Append(text, length * sizeof(wchar_t));
}

}  // namespace

// The buffer is cleared first, so one buffer can serve record after record.
void SerializeEtwRecord(const EtwRecordFields& f, std::uint64_t messageBytes, EtwByteBuffer& out) {
    out.Clear();
    AppendU32(out, f.processId);
    AppendU32(out, f.threadId);
    AppendString(out, f.exeName);
    AppendString(out, f.file);
    AppendString(out, f.function);
    AppendU32(out, static_cast<std::uint32_t>(f.line));
    AppendString(out, f.moduleFolder);
    AppendString(out, f.fileVersion);
    AppendString(out, f.group);
    // The 64-bit message size is written as two 32-bit halves, low half first.
    AppendU32(out, static_cast<std::uint32_t>(messageBytes));
    AppendU32(out, static_cast<std::uint32_t>(messageBytes >> 32));
}

void BuildEtwEvent(const GUID& eventClass, DWORD level, const EtwByteBuffer& record, const char* message,
                   size_t messageBytes, EtwEvent& event) {
    // Zeroing first leaves every header field not set below at 0.
    std::memset(&event, 0, sizeof(event));
    // The header's Size covers the header and both MOF fields, 80 bytes.
    event.header.Size = sizeof(EtwEvent);
    event.header.Class.Type = kEventType;
    event.header.Class.Level = EtwLevelFor(level);
    event.header.Class.Version = 2;
    event.header.Guid = eventClass;
    event.header.Flags = WNODE_FLAG_TRACED_GUID | WNODE_FLAG_USE_MOF_PTR;
    // With WNODE_FLAG_USE_MOF_PTR the fields carry addresses and lengths; the data is not copied
    // into the event.
    event.fields[0].DataPtr = reinterpret_cast<ULONG64>(record.Data());
    event.fields[0].Length = static_cast<ULONG>(record.Size());
    event.fields[1].DataPtr = reinterpret_cast<ULONG64>(message);
    event.fields[1].Length = static_cast<ULONG>(messageBytes);
}

}  // namespace ETWLogging
