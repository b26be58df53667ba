#pragma once
// What crosses between NvLMInstru and NvInstru.dll: the record the export
// returns, the export's type and its name. Both deliverables include this one
// header (and are built with the same compiler and standard library, because
// std::wstring crosses the boundary).
#include "platform/win32.h"

#include <string>
#include <type_traits>

struct SendInstruResult {
    bool bSucceeded;  // the SOAP call returned exactly S_OK
    bool bCompleted;  // true together with bSucceeded, false on every failure
    HRESULT hResult;  // 0 on success, the failing HRESULT otherwise
};

#ifdef NVINSTRU_BUILDING_DLL
#define NVINSTRU_EXPORT __attribute__((dllexport))
#else
#define NVINSTRU_EXPORT
#endif

// Arguments: event code, affiliate id, LCID, query parameter. They are only
// read; the caller keeps owning them. Nothing but the record leaves the
// export: a failure inside it, allocation failures included, comes back as
// { false, false, failing HRESULT }, so the caller's CoUninitialize always runs.
extern "C" NVINSTRU_EXPORT SendInstruResult SendInstrumentData(const std::wstring& eventCode,
                                                              const std::wstring& affid,
                                                              const std::wstring& lcid,
                                                              const std::wstring& queryParam);

using SendInstrumentDataFunction = decltype(&SendInstrumentData);
inline constexpr char kSendInstrumentDataExportName[] = "SendInstrumentData";
