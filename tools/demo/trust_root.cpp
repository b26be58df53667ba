// nv_trust_root.exe <certificate.der>: adds a certificate to the local
// machine's ROOT store of the prefix it runs in, so that the demo's prefix
// trusts the local test service. 0 on success, 1 otherwise.
#include "platform/unique_resource.h"
#include "platform/win32.h"

#include <wincrypt.h>

#include <cwchar>
#include <vector>

namespace {

struct CertStoreTraits {
    using Type = HCERTSTORE;
    static Type None() noexcept { return nullptr; }
    static void Close(Type store) noexcept { ::CertCloseStore(store, 0); }
};
using UniqueCertStore = Plinth::UniqueResource<CertStoreTraits>;

}  // namespace

int wmain(int argc, wchar_t* argv[]) {
    if (argc != 2) {
        std::fputws(L"usage: nv_trust_root <certificate.der>\n", stderr);
        return 1;
    }
    Plinth::UniqueFile file(::CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                          FILE_ATTRIBUTE_NORMAL, nullptr));
    std::vector<BYTE> der(64 * 1024);
    DWORD read = 0;
    if (!file || !::ReadFile(file.Get(), der.data(), static_cast<DWORD>(der.size()), &read, nullptr) || read == 0) {
        std::fwprintf(stderr, L"nv_trust_root: cannot read %ls: error %lu\n", argv[1], ::GetLastError());
        return 1;
    }
    UniqueCertStore store(::CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"ROOT"));
    if (!store || !::CertAddEncodedCertificateToStore(store.Get(), X509_ASN_ENCODING, der.data(), read,
                                                      CERT_STORE_ADD_REPLACE_EXISTING, nullptr)) {
        std::fwprintf(stderr, L"nv_trust_root: cannot add the certificate: error %lu\n", ::GetLastError());
        return 1;
    }
    return 0;
}
