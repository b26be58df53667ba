#include "wsclient/nv_ws_instrumentation.h"

#include "platform/com_ptr.h"
#include "wsclient/registration_proxy.h"
#include "wsclient/service_endpoint.h"
#include "wsclient/soap_wininet_client.h"

namespace {

// SysAllocString stops at the first NUL, as the request should.
Plinth::UniqueBstr MakeBstr(const std::wstring& text) {
    Plinth::UniqueBstr value(::SysAllocString(text.c_str()));
    if (!value.Get()) throw SendInstruAllocationError{E_OUTOFMEMORY};
    return value;
}

}  // namespace

SendInstruResult CNvWSInstrumentation::SendInstruData() {
    // LOG level 1, line 24: "Send Instrumentation data call - Start"
    const SendInstruResult result = callWSIntruAPI();
    if (!result.bSucceeded) return SendInstruResult{false, false, result.hResult};
    // LOG level 1, line 32: "Send Instrumentation data call - End"
    return SendInstruResult{true, true, S_OK};
}

SendInstruResult CNvWSInstrumentation::callWSIntruAPI() {
    const Plinth::UniqueBstr eventCode = MakeBstr(eventCode_);
    const Plinth::UniqueBstr affid = MakeBstr(affid_);
    const Plinth::UniqueBstr lcid = MakeBstr(lcid_);
    const Plinth::UniqueBstr queryParam = MakeBstr(queryParam_);

    // LOG stream level 1, line 45: "Event code :" code " Affid:" affid " LCID:" lcid " QueryParam:" param

    // Read at every call, so a staging endpoint takes effect without a restart.
    const registration::EndpointChoice endpoint = registration::ReadEndpoint();
    if (endpoint.source == registration::EndpointSource::Unusable) return SendInstruResult{false, false, E_FAIL};

    registration::CregistrationT<registration::CSoapWininetClient> proxy(endpoint.url.c_str());
    // An URL that does not split leaves the transport without an endpoint, so
    // the send below fails with E_FAIL instead of reaching another host.
    (void)proxy.SetUrl((endpoint.url + L"?WSDL").c_str());

    // LOG level 1, line 56: "Invoking secure method with CSoapWininet client"
    bool bResult = false;
    const HRESULT hr = proxy.RorurerurevorizOD(eventCode.Get(), affid.Get(), lcid.Get(), queryParam.Get(), &bResult);
    proxy.ReleaseParseState();

    // LOG level 3, line 60: "callWSIntruAPI: hResult" hr (signed decimal) " bResult :" bResult (1/0)
    if (hr != S_OK) return SendInstruResult{false, false, hr};
    return SendInstruResult{true, true, S_OK};
}
