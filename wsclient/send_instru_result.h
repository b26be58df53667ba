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

// Raised out of the export when a parameter BSTR cannot be allocated; it is
// the only thing that leaves the export other than a result record.
struct SendInstruAllocationError {
    HRESULT hResult;
};

#ifdef NVINSTRU_BUILDING_DLL
#define NVINSTRU_EXPORT __attribute__((dllexport))
#else
#define NVINSTRU_EXPORT
#endif

// Arguments: event code, affiliate id, LCID, query parameter. They are only
// read; the caller keeps owning them.
extern "C" NVINSTRU_EXPORT SendInstruResult SendInstrumentData(const std::wstring& eventCode,
                                                              const std::wstring& affid,
                                                              const std::wstring& lcid,
                                                              const std::wstring& queryParam);

using SendInstrumentDataFunction = decltype(&SendInstrumentData);
inline constexpr char kSendInstrumentDataExportName[] = "SendInstrumentData";
