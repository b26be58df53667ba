#pragma once
#include "platform/unique_resource.h"
#include "wsclient/send_instru_result.h"

#include <string>

namespace instrumentation {

// Binds the web-service library NvInstru.dll at run time, after the module
// trust check accepted it, and calls its export SendInstrumentData with COM
// initialised around each call. A library that is refused, does not load or
// lacks the export turns every call into the preset result (succeeded true,
// completed false, code 0), which the pass counts as a failure.
class CInstrumentHelper {
public:
    static constexpr const wchar_t* kLibraryName = L"NvInstru.dll";

    // `directory` is put in front of the library's file name as it stands (no
    // separator added); empty names the library by its bare file name, which
    // the restricted search finds in the System folder.
    explicit CInstrumentHelper(std::wstring directory = std::wstring());
    ~CInstrumentHelper();
    CInstrumentHelper(const CInstrumentHelper&) = delete;
    CInstrumentHelper& operator=(const CInstrumentHelper&) = delete;

    // (Re)binds: frees a library held, asks the trust check, loads, looks the
    // export up. Each failure is logged; the helper stays unbound (or loaded
    // without the export).
    void BeginInstrument();

    // One report. Retries the binding first when no export is bound; returns
    // the export's record, or the preset when it could not be called. An
    // exception out of the export passes on, and the library is then never
    // freed (its exception may still need its code).
    [[nodiscard]] SendInstruResult Instrument(std::wstring eventCode, std::wstring affIdBuildId,
                                              std::wstring localeIdentifier, std::wstring parameters);

    // Frees the library (the end of the pass); later calls bind afresh.
    void EndInstrument() noexcept;

    [[nodiscard]] bool IsBound() const noexcept { return m_send != nullptr; }

    // The result of a call that could not be made.
    static constexpr SendInstruResult kPreset{true, false, 0};

private:
    Plinth::UniqueModule m_library;
    std::wstring m_directory;
    SendInstrumentDataFunction m_send = nullptr;
};

}  // namespace instrumentation
