#pragma once
// The tests' side of the loopback SOAP service (tests/wsclient/service):
// where it listens, what it recorded, what it answers next. Every call fails
// the running test (gtest ADD_FAILURE) when the service cannot be reached, so
// a test never passes on a set-up that did not happen.
#include <string>

namespace nvtest {

struct SoapServicePorts {
    unsigned short trusted = 0;    // certificate for localhost from the imported test CA
    unsigned short untrusted = 0;  // certificate for localhost from a CA nobody trusts
    unsigned short control = 0;    // plain HTTP control endpoint
    unsigned short plain = 0;      // like trusted, in clear text (same scripts, same record)
    unsigned short silent = 0;     // accepts connections and never sends a byte
    unsigned short blackhole = 0;  // never accepts a connection
};

// Reads <build>/wsclient_service/ports; all zero when the service is not up.
SoapServicePorts ReadSoapServicePorts();

// Adds the test root CA (<build>/wsclient_service/ca.der) to the machine's
// ROOT store of the prefix. True when it is there.
bool TrustSoapServiceCa();

class SoapServiceControl {
public:
    explicit SoapServiceControl(unsigned short controlPort) : port_(controlPort) {}

    bool Reset();
    // Queues a raw HTTP response; cut >= 0 closes the connection after that many bytes.
    bool Script(const std::string& rawResponse, int delayMs = 0, int cut = -1, int repeat = 1);
    // Queues a raw HTTP response with the service's script options as a query
    // ("trickle=MS", "endless=N", "reset=1", "delay=MS", ...).
    bool Script(const std::string& rawResponse, const std::wstring& options);
    int Count();
    // Raw bytes of request `index` (negative counts from the end).
    std::string Request(int index = -1);

private:
    bool Call(const wchar_t* verb, const std::wstring& path, const std::string& body, std::string* reply);
    unsigned short port_;
};

// A complete HTTP/1.1 response with Content-Length and "Connection: close".
std::string HttpResponse(int status, const std::string& body, const std::string& contentType = "text/xml; charset=utf-8");

}  // namespace nvtest
