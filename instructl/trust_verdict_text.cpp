/*
 * Turns a verdict code from the module trust check into a short sentence for support staff. A
 * fixed table maps the known system error codes and signature-check HRESULTs to texts. Codes
 * outside the table fall into one of two general answers, chosen by the code's top bit.
 */
#include "instructl/trust_verdict_text.h"

#include "platform/module_trust.h"

#include <cwchar>

namespace instructl {

// The table is searched in order and the first equal code wins. Some texts appear twice because
// two codes mean the same to a reader, for example both "not found" errors give "no such file".
std::wstring TrustVerdictText(DWORD verdict) {
    // The table is static and const, so it is built once and shared by every call.
    static const struct {
        DWORD code;
        const wchar_t* text;
    } kVerdicts[] = {
        {ERROR_FILE_NOT_FOUND, L"no such file"},
        {ERROR_PATH_NOT_FOUND, L"no such file"},
        {ERROR_ACCESS_DENIED, L"a folder or device, not a regular file, or the file may not be read"},
        {ERROR_SHARING_VIOLATION, L"the file is held open by another program"},
        {ERROR_INVALID_PARAMETER, L"not an absolute path"},
        {ERROR_BAD_EXE_FORMAT, L"not a 64-bit DLL (PE32+ image)"},
        {ERROR_EXE_MACHINE_TYPE_MISMATCH, L"a DLL for another machine than x86-64"},
        {ERROR_PROC_NOT_FOUND, L"the signature check is not available"},
        {ERROR_NOT_ENOUGH_MEMORY, L"out of memory"},
        {static_cast<DWORD>(TRUST_E_NOSIGNATURE), L"not signed, but the program is"},
        {static_cast<DWORD>(TRUST_E_BAD_DIGEST), L"the file was changed after it was signed"},
        {static_cast<DWORD>(TRUST_E_EXPLICIT_DISTRUST), L"its signer is explicitly distrusted"},
        {static_cast<DWORD>(TRUST_E_SUBJECT_NOT_TRUSTED), L"its signature is not trusted"},
        {static_cast<DWORD>(TRUST_E_SUBJECT_FORM_UNKNOWN), L"the signature check does not know this kind of file"},
        {static_cast<DWORD>(TRUST_E_PROVIDER_UNKNOWN), L"the signature check has no provider for this file"},
        {static_cast<DWORD>(TRUST_E_CERT_SIGNATURE), L"its certificate's signature is invalid"},
        {static_cast<DWORD>(CERT_E_UNTRUSTEDROOT), L"signed under a root certificate the machine does not trust"},
        {static_cast<DWORD>(CERT_E_CHAINING), L"its certificate chain does not reach a trusted root"},
        {static_cast<DWORD>(CERT_E_EXPIRED), L"its certificate has expired"},
        {static_cast<DWORD>(CERT_E_REVOKED), L"its certificate has been revoked"},
        {static_cast<DWORD>(CRYPT_E_REVOKED), L"its certificate has been revoked"},
        {static_cast<DWORD>(CERT_E_WRONG_USAGE), L"its certificate is not for code signing"},
        {static_cast<DWORD>(CRYPT_E_NOT_FOUND), L"its signing certificate cannot be found"},
        {Plinth::kModuleSignerMismatch, L"signed by another signer than the program"},
    };
    // Success is checked before the table, so a verdict of 0 always gives an empty string and
    // never reaches the general answers.
    if (verdict == ERROR_SUCCESS) return std::wstring();
    for (const auto& entry : kVerdicts) {
        if (entry.code == verdict) return entry.text;
    }
    // HRESULTs come from the signature check; anything else from opening or
    // reading the file.
    if ((verdict & 0x80000000u) != 0) {
        // "0x" plus eight digits plus the terminating zero takes 11 characters, so 16 is enough
        // for any DWORD.
        wchar_t hex[16];
        // %08lX gives uppercase digits padded with zeros, so a code with few significant digits
        // still shows all eight.
        std::swprintf(hex, std::size(hex), L"0x%08lX", static_cast<unsigned long>(verdict));
        return std::wstring(L"the signature check refused it (") + hex + L")";
    }
    // This is reached by any code without the top bit that the table does not list, whatever its
    // cause.
    return L"the file could not be opened or read";
}

}  // namespace instructl
