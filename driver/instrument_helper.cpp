#include "driver/instrument_helper.h"

#include "driver/low_byte_text.h"
#include "logging/log_level.h"
#include "logging/log_stream.h"
#include "platform/com_ptr.h"
#include "platform/library_loader.h"
#include "platform/module_trust.h"

using ETWLogging::LogStreamRecord;

namespace instrumentation {

namespace {

constexpr wchar_t kSourceFile[] = L"InstrumentHelper";
constexpr wchar_t kBeginFunction[] = L"instrumentation::CInstrumentHelper::BeginInstrument";

}  // namespace

CInstrumentHelper::CInstrumentHelper(std::wstring directory) : m_directory(std::move(directory)) {}

CInstrumentHelper::~CInstrumentHelper() { EndInstrument(); }

void CInstrumentHelper::BeginInstrument() {
    EndInstrument();
    const std::wstring path = m_directory + kLibraryName;
    // The checked file stays held until it is loaded by its full path: the
    // bare name never reaches a search that could find another file.
    Plinth::ModuleFileHold checked;
    if (NvValidateModule(path, checked) != ERROR_SUCCESS) {
        LogStreamRecord(ETWLogging::kLevelError, kSourceFile, kBeginFunction, __LINE__)
            << L"NvValidateModule failed for : " << path;
        return;
    }
    LogStreamRecord(ETWLogging::kLevelNormal, kSourceFile, kBeginFunction, __LINE__)
        << L"CInstrumentHelper:: Attempting to load the library : " << LowByteText(path).c_str();
    m_library = checked.Load();
    if (!m_library) {
        const DWORD error = ::GetLastError();
        LogStreamRecord(ETWLogging::kLevelWarning, kSourceFile, kBeginFunction, __LINE__)
            << L"CInstrumentHelper:: Failed to load the library " << kLibraryName << L"Error: " << error;
        return;
    }
    m_send = Plinth::GetEntryPoint<SendInstrumentDataFunction>(m_library.Get(), kSendInstrumentDataExportName);
    if (m_send == nullptr) {
        const DWORD error = ::GetLastError();
        LogStreamRecord(ETWLogging::kLevelWarning, kSourceFile, kBeginFunction, __LINE__)
            << L"CInstrumentHelper:: GetProcAddress failed! Error: " << error;
    }
}

SendInstruResult CInstrumentHelper::Instrument(std::wstring eventCode, std::wstring affIdBuildId,
                                               std::wstring localeIdentifier, std::wstring parameters) {
    SendInstruResult result = kPreset;
    if (m_send == nullptr) BeginInstrument();
    if (m_send != nullptr) {
        // The export creates COM objects on this thread; this initialisation
        // nests inside the program's own.
        const Plinth::ComInitScope com(COINIT_APARTMENTTHREADED);
        try {
            result = m_send(eventCode, affIdBuildId, localeIdentifier, parameters);
        } catch (...) {
            // The exception object and its destructor may belong to the
            // library's own runtime, and the program's handler ends it only
            // after this object is gone: the library stays loaded for the
            // rest of the process rather than being freed under it.
            static_cast<void>(m_library.Release());
            m_send = nullptr;
            throw;
        }
    }
    return result;
}

void CInstrumentHelper::EndInstrument() noexcept {
    m_send = nullptr;
    m_library.Reset();
}

}  // namespace instrumentation
