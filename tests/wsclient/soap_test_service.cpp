/*
 * Gives the tests access to the loopback SOAP service: it reads the ports and test CA that the
 * service leaves in its state directory under the build tree and sends control requests to it.
 * ReadSoapServicePorts parses name=port lines, and TrustSoapServiceCa adds the DER certificate to
 * the local machine's ROOT store. SoapServiceControl's methods each send one plain HTTP request
 * through Call and report an unreachable service or a status other than 200 as a gtest failure.
 * HttpResponse builds the raw answers that Script queues.
 */
#include "soap_test_service.h"

#include "platform/unique_resource.h"
#include "wsclient/unique_internet.h"

#include <gtest/gtest.h>
#include <wincrypt.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace nvtest {
namespace {

struct CertStoreTraits {
    using Type = HCERTSTORE;
    static Type None() noexcept { return nullptr; }
    // CertCloseStore gets flags 0, so the store is closed without forcing certificate contexts
    // freed.
    static void Close(Type store) noexcept { ::CertCloseStore(store, 0); }
};
using UniqueCertStore = Plinth::UniqueResource<CertStoreTraits>;

// The build tree as a Windows path: Wine maps the Unix root to Z:.
std::wstring ServiceStateDir() {
    const char* build = std::getenv("NV_BUILD_DIR");
    // Without NV_BUILD_DIR the directory is empty, and the file names below are used as bare
    // relative paths.
    if (build == nullptr) return std::wstring();
    std::wstring path = L"Z:";
    for (const char* p = build; *p; ++p) path += (*p == '/') ? L'\\' : static_cast<wchar_t>(*p);
    return path + L"\\wsclient_service\\";
}

std::string ReadAll(const std::wstring& path) {
    // Binary mode keeps the DER bytes intact, and a file that cannot be opened yields an empty
    // string.
    std::ifstream in(path.c_str(), std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

}  // namespace

SoapServicePorts ReadSoapServicePorts() {
    SoapServicePorts ports;
    std::istringstream lines(ReadAll(ServiceStateDir() + L"ports"));
    std::string line;
    // Lines without '=' are skipped, and unknown names are ignored. A value atoi cannot read
    // becomes 0, so "control=8080" sets control to 8080 while "control=x" leaves 0.
    while (std::getline(lines, line)) {
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const auto port = static_cast<unsigned short>(std::atoi(line.c_str() + eq + 1));
        const std::string name = line.substr(0, eq);
        if (name == "trusted") ports.trusted = port;
        if (name == "untrusted") ports.untrusted = port;
        if (name == "control") ports.control = port;
        if (name == "plain") ports.plain = port;
        if (name == "silent") ports.silent = port;
        if (name == "blackhole") ports.blackhole = port;
    }
    return ports;
}

bool TrustSoapServiceCa() {
    const std::string der = ReadAll(ServiceStateDir() + L"ca.der");
    // A missing or empty certificate file fails before the store is opened.
    if (der.empty()) return false;
    // CERT_STORE_ADD_REPLACE_EXISTING lets repeated runs add the same CA again without failing.
    UniqueCertStore store(::CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"ROOT"));
    if (!store) return false;
    return ::CertAddEncodedCertificateToStore(store.Get(), X509_ASN_ENCODING,
                                              reinterpret_cast<const BYTE*>(der.data()),
                                              static_cast<DWORD>(der.size()), CERT_STORE_ADD_REPLACE_EXISTING,
                                              nullptr) != FALSE;
}

bool SoapServiceControl::Call(const wchar_t* verb, const std::wstring& path, const std::string& body,
                              std::string* reply) {
    // Each handle is opened only if the one before it exists, so a failure at any step leaves
    // request null and lands in the single report below.
    registration::UniqueInternet session(
        ::InternetOpenW(L"nvtest", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0));
    registration::UniqueInternet connection(session ? ::InternetConnectW(session.Get(), L"127.0.0.1", port_, nullptr,
                                                                         nullptr, INTERNET_SERVICE_HTTP, 0, 0)
                                                    : nullptr);
    registration::UniqueInternet request(
        connection ? ::HttpOpenRequestW(connection.Get(), verb, path.c_str(), nullptr, nullptr, nullptr,
                                        INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE, 0)
                   : nullptr);
    if (!request ||
        !::HttpSendRequestW(request.Get(), nullptr, 0, const_cast<char*>(body.data()),
                            static_cast<DWORD>(body.size()))) {
        ADD_FAILURE() << "soap service control not reachable on port " << port_ << " (error " << GetLastError()
                      << ")";
        return false;
    }
    DWORD status = 0;
    DWORD size = sizeof(status);
    ::HttpQueryInfoW(request.Get(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr);
    std::string data;
    char buffer[8192];
    DWORD got = 0;
    while (::InternetReadFile(request.Get(), buffer, sizeof(buffer), &got) && got > 0) data.append(buffer, got);
    // The body is handed back before the status check, so a caller also gets the text of a non-200
    // answer.
    if (reply != nullptr) *reply = data;
    if (status != 200) {
        ADD_FAILURE() << "soap service control answered " << status;
        return false;
    }
    return true;
}

bool SoapServiceControl::Reset() { return Call(L"POST", L"/reset", std::string(), nullptr); }

bool SoapServiceControl::Script(const std::string& rawResponse, int delayMs, int cut, int repeat) {
    // With the defaults the path is "/script?delay=0&repeat=1", and a cut of 10 appends "&cut=10".
    std::wstring path = L"/script?delay=" + std::to_wstring(delayMs) + L"&repeat=" + std::to_wstring(repeat);
    if (cut >= 0) path += L"&cut=" + std::to_wstring(cut);
    return Call(L"POST", path, rawResponse, nullptr);
}

bool SoapServiceControl::Script(const std::string& rawResponse, const std::wstring& options) {
    return Call(L"POST", L"/script?" + options, rawResponse, nullptr);
}

int SoapServiceControl::Count() {
    std::string reply;
    // An unreachable service or a non-200 answer gives -1, so it cannot be taken for a count of
    // zero.
    return Call(L"GET", L"/count", std::string(), &reply) ? std::atoi(reply.c_str()) : -1;
}

std::string SoapServiceControl::Request(int index) {
    std::string reply;
    // A failed call is already recorded as a test failure, and the caller then gets whatever body
    // was read, possibly empty.
    Call(L"GET", L"/request?index=" + std::to_wstring(index), std::string(), &reply);
    return reply;
}

std::string HttpResponse(int status, const std::string& body, const std::string& contentType) {
    // Only 200, 404 and 500 get their reason phrases, and any other status gets "Status". For
    // example, HttpResponse(404, "x") yields "HTTP/1.1 404 Not Found" with Content-Length: 1 and
    // the body "x".
    const char* reason = status == 200 ? "OK" : status == 404 ? "Not Found" : status == 500 ? "Internal Server Error"
                                                                                            : "Status";
    return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Type: " + contentType +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

}  // namespace nvtest
