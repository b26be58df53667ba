/*
 * Forwards the exported C entry point to the no-throw sender; the assertion holds its type to the
 * shared pointer type.
 */
#include "wsclient/send_instru_result.h"

#include "wsclient/nv_ws_instrumentation.h"

static_assert(std::is_same_v<SendInstrumentDataFunction, SendInstruResult (*)(const std::wstring&, const std::wstring&,
                                                                              const std::wstring&, const std::wstring&)>,
              "the export's type is shared with NvLMInstru");

extern "C" SendInstruResult SendInstrumentData(const std::wstring& eventCode, const std::wstring& affid,
                                               const std::wstring& lcid, const std::wstring& queryParam) {
    return SendInstrumentDataNoThrow(eventCode, affid, lcid, queryParam);
}
