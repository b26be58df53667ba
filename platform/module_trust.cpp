#include "platform/module_trust.h"

#include "platform/directory.h"
#include "platform/last_error.h"
#include "platform/library_loader.h"
#include "platform/module_identity.h"

#include <softpub.h>
#include <wincrypt.h>

#include <cstring>
#include <vector>

namespace Plinth {

namespace {

// The DOS stub and the NT headers of every image we ship lie well inside
// this; a header pointer beyond it is refused rather than chased.
constexpr DWORD kHeaderReadLimit = 64 * 1024;
constexpr DWORD kDefaultExtensionLength = 4;  // ".dll"

struct CertContextTraits {
    using Type = PCCERT_CONTEXT;
    static Type None() noexcept { return nullptr; }
    static void Close(Type context) noexcept { ::CertFreeCertificateContext(context); }
};
struct CertStoreTraits {
    using Type = HCERTSTORE;
    static Type None() noexcept { return nullptr; }
    static void Close(Type store) noexcept { ::CertCloseStore(store, 0); }
};
struct CryptMsgTraits {
    using Type = HCRYPTMSG;
    static Type None() noexcept { return nullptr; }
    static void Close(Type message) noexcept { ::CryptMsgClose(message); }
};
using UniqueCertContext = UniqueResource<CertContextTraits>;
using UniqueCertStore = UniqueResource<CertStoreTraits>;
using UniqueCryptMsg = UniqueResource<CryptMsgTraits>;

// Subject and issuer of the certificate that made a file's signature, as
// encoded names: the identity two of the suite's files must share.
struct Signer {
    std::vector<BYTE> subject;
    std::vector<BYTE> issuer;
    bool operator==(const Signer& other) const { return subject == other.subject && issuer == other.issuer; }
};

// What the program's own image asks of every module.
struct ProgramPolicy {
    std::wstring imagePath;
    DWORD result = ERROR_SUCCESS;  // non-zero: the policy could not be read
    bool isSigned = false;
    Signer signer;
};

// A name the loader looks up in its search order, not a path.
bool IsBareName(const std::wstring& path) noexcept {
    return !path.empty() && path.find_first_of(L"\\/:") == std::wstring::npos;
}

// The path of a loaded module that the loader would hand out for `name`.
std::wstring LoadedModulePath(const std::wstring& name) {
    const HMODULE loaded = ::GetModuleHandleW(name.c_str());
    return loaded != nullptr ? GetModuleFileNameString(loaded) : std::wstring();
}

// Opens a module file for reading with read sharing alone, so that it cannot
// change while open.
[[nodiscard]] DWORD OpenModuleFile(const std::wstring& path, UniqueFile& file) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = LastErrorOr(ERROR_FILE_NOT_FOUND);
        return error == ERROR_PATH_NOT_FOUND ? ERROR_FILE_NOT_FOUND : error;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return ERROR_ACCESS_DENIED;

    file.Reset(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                             nullptr));
    if (!file) return LastErrorOr(ERROR_OPEN_FAILED);
    // A name such as "CON" or a pipe opens fine but is no file to map.
    if (::GetFileType(file.Get()) != FILE_TYPE_DISK) {
        file.Reset();
        return ERROR_ACCESS_DENIED;
    }
    return ERROR_SUCCESS;
}

[[nodiscard]] DWORD ReadImageHeaders(HANDLE file, detail::ImageHeaderFacts& facts) {
    std::vector<unsigned char> headers(kHeaderReadLimit);
    DWORD total = 0;
    OVERLAPPED at = {};  // from the start, whatever the handle's position
    while (total < kHeaderReadLimit) {
        DWORD read = 0;
        at.Offset = total;
        if (!::ReadFile(file, headers.data() + total, kHeaderReadLimit - total, &read, &at)) {
            if (::GetLastError() == ERROR_HANDLE_EOF) break;
            return LastErrorOr(ERROR_READ_FAULT);
        }
        if (read == 0) break;
        total += read;
    }
    facts = detail::CheckImageHeaders(headers.data(), total);
    return ERROR_SUCCESS;
}

[[nodiscard]] DWORD ReadImageHeaders(const std::wstring& path, detail::ImageHeaderFacts& facts) {
    UniqueFile file;
    const DWORD result = OpenModuleFile(path, file);
    return result != ERROR_SUCCESS ? result : ReadImageHeaders(file.Get(), facts);
}

[[nodiscard]] DWORD ReadSigner(const std::wstring& path, Signer& signer) {
    DWORD encoding = 0;
    DWORD contentType = 0;
    DWORD formatType = 0;
    UniqueCertStore store;
    UniqueCryptMsg message;
    if (!::CryptQueryObject(CERT_QUERY_OBJECT_FILE, path.c_str(), CERT_QUERY_CONTENT_FLAG_PKCS7_SIGNED_EMBED,
                            CERT_QUERY_FORMAT_FLAG_BINARY, 0, &encoding, &contentType, &formatType,
                            store.Receive(), message.Receive(), nullptr))
        return LastErrorOr(static_cast<DWORD>(TRUST_E_NOSIGNATURE));

    DWORD size = 0;
    if (!::CryptMsgGetParam(message.Get(), CMSG_SIGNER_CERT_INFO_PARAM, 0, nullptr, &size) || size == 0)
        return LastErrorOr(static_cast<DWORD>(TRUST_E_NOSIGNATURE));
    // CERT_INFO holds pointers: the buffer must be aligned for them.
    std::vector<ULONGLONG> buffer((size + sizeof(ULONGLONG) - 1) / sizeof(ULONGLONG));
    if (!::CryptMsgGetParam(message.Get(), CMSG_SIGNER_CERT_INFO_PARAM, 0, buffer.data(), &size))
        return LastErrorOr(static_cast<DWORD>(TRUST_E_NOSIGNATURE));
    const UniqueCertContext certificate(::CertGetSubjectCertificateFromStore(
        store.Get(), encoding, reinterpret_cast<PCERT_INFO>(buffer.data())));
    if (!certificate) return LastErrorOr(static_cast<DWORD>(CRYPT_E_NOT_FOUND));

    const CERT_INFO& info = *certificate.Get()->pCertInfo;
    signer.subject.assign(info.Subject.pbData, info.Subject.pbData + info.Subject.cbData);
    signer.issuer.assign(info.Issuer.pbData, info.Issuer.pbData + info.Issuer.cbData);
    return ERROR_SUCCESS;
}

ProgramPolicy ReadProgramPolicy(const std::wstring& imagePath) {
    ProgramPolicy policy;
    policy.imagePath = imagePath;
    detail::ImageHeaderFacts facts;
    if (imagePath.empty()) {
        policy.result = LastErrorOr(ERROR_FILE_NOT_FOUND);
    } else if ((policy.result = ReadImageHeaders(imagePath, facts)) == ERROR_SUCCESS) {
        policy.isSigned = facts.securitySize != 0;
        if (policy.isSigned) policy.result = ReadSigner(imagePath, policy.signer);
    }
    return policy;
}

// The program's image does not change while it runs: read it once (again
// only when a test points the check at another image). Main thread only.
const ProgramPolicy& CurrentProgramPolicy() {
    static ProgramPolicy policy;
    static bool known = false;
    const ModuleTrustSystem& system = GetModuleTrustSystem();
    const std::wstring imagePath =
        system.programImagePath != nullptr ? system.programImagePath() : GetModuleFileNameString(nullptr);
    if (!known || imagePath != policy.imagePath) {
        policy = ReadProgramPolicy(imagePath);
        known = true;
    }
    return policy;
}

decltype(&::WinVerifyTrust) SystemWinVerifyTrust() {
    static const UniqueModule library = LoadSystemLibrary(L"wintrust.dll");
    static const auto entry =
        library ? GetEntryPoint<decltype(&::WinVerifyTrust)>(library.Get(), "WinVerifyTrust") : nullptr;
    return entry;
}

[[nodiscard]] DWORD VerifyEmbeddedSignature(const std::wstring& path) {
    const ModuleTrustSystem& system = GetModuleTrustSystem();
    const auto verify = system.winVerifyTrust != nullptr ? system.winVerifyTrust : SystemWinVerifyTrust();
    if (verify == nullptr) return LastErrorOr(ERROR_PROC_NOT_FOUND);

    WINTRUST_FILE_INFO file = {};
    file.cbStruct = sizeof(file);
    file.pcwszFilePath = path.c_str();
    WINTRUST_DATA data = {};
    data.cbStruct = sizeof(data);
    data.dwUIChoice = WTD_UI_NONE;
    // The program runs unattended and often offline: no revocation fetches.
    data.fdwRevocationChecks = WTD_REVOKE_NONE;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &file;
    data.dwStateAction = WTD_STATEACTION_IGNORE;
    data.dwProvFlags = WTD_CACHE_ONLY_URL_RETRIEVAL;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    return static_cast<DWORD>(verify(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data));
}

}  // namespace

UniqueModule ModuleFileHold::Load() {
    if (!IsHeld()) {
        ::SetLastError(ERROR_INVALID_HANDLE);
        return UniqueModule();
    }
    // A full path with the System folder as the only search place: the file
    // itself comes from that path (the hold keeps it what was checked), its
    // imports from the System folder, never from the program's folder or
    // the module's own, whether or not the process could restrict its default
    // search.
    UniqueModule module(::LoadLibraryExW(path_.c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
    Release();
    return module;
}

void ModuleFileHold::Release() noexcept {
    file_.Reset();
    path_.clear();
}

ModuleTrustSystem& GetModuleTrustSystem() noexcept {
    static ModuleTrustSystem system;
    return system;
}

namespace detail {

ImageHeaderFacts CheckImageHeaders(const unsigned char* data, size_t size) noexcept {
    ImageHeaderFacts facts;
    IMAGE_DOS_HEADER dos;
    if (data == nullptr || size < sizeof(dos)) return facts;
    std::memcpy(&dos, data, sizeof(dos));
    if (dos.e_magic != IMAGE_DOS_SIGNATURE || dos.e_lfanew < 0) return facts;

    const size_t signatureAt = static_cast<size_t>(dos.e_lfanew);
    const size_t fileHeaderAt = signatureAt + sizeof(DWORD);
    const size_t optionalAt = fileHeaderAt + sizeof(IMAGE_FILE_HEADER);
    // Everything up to and including the certificate table's directory entry.
    constexpr size_t kOptionalNeeded = offsetof(IMAGE_OPTIONAL_HEADER64, DataDirectory) +
                                       (IMAGE_DIRECTORY_ENTRY_SECURITY + 1) * sizeof(IMAGE_DATA_DIRECTORY);
    if (signatureAt > size || size - signatureAt < sizeof(DWORD) + sizeof(IMAGE_FILE_HEADER)) return facts;

    DWORD signature = 0;
    std::memcpy(&signature, data + signatureAt, sizeof(signature));
    if (signature != IMAGE_NT_SIGNATURE) return facts;
    IMAGE_FILE_HEADER file;
    std::memcpy(&file, data + fileHeaderAt, sizeof(file));
    if (file.Machine != IMAGE_FILE_MACHINE_AMD64) {
        facts.result = ERROR_EXE_MACHINE_TYPE_MISMATCH;
        return facts;
    }
    if (file.SizeOfOptionalHeader < kOptionalNeeded || size - optionalAt < kOptionalNeeded) return facts;

    IMAGE_OPTIONAL_HEADER64 optional = {};
    std::memcpy(&optional, data + optionalAt, kOptionalNeeded);
    if (optional.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC) return facts;
    if (optional.NumberOfRvaAndSizes > IMAGE_DIRECTORY_ENTRY_SECURITY) {
        // The one directory entry that holds a file offset, not an address.
        facts.securityOffset = optional.DataDirectory[IMAGE_DIRECTORY_ENTRY_SECURITY].VirtualAddress;
        facts.securitySize = optional.DataDirectory[IMAGE_DIRECTORY_ENTRY_SECURITY].Size;
    }
    constexpr WORD kDllImage = IMAGE_FILE_DLL | IMAGE_FILE_EXECUTABLE_IMAGE;
    if ((file.Characteristics & kDllImage) != kDllImage) return facts;
    facts.result = ERROR_SUCCESS;
    return facts;
}

std::wstring ResolveModulePath(const std::wstring& path, const std::wstring& systemFolder,
                               const std::wstring& loadedPath) {
    if (path.empty()) return {};
    if (!IsBareName(path)) return IsAbsolutePath(path) ? path : std::wstring();
    if (!loadedPath.empty()) return loadedPath;
    if (systemFolder.empty()) return {};
    // The loader's own naming rule: no extension means ".dll", and a
    // trailing dot means the name has none.
    std::wstring name = path;
    if (name.back() == L'.') {
        name.pop_back();
        if (name.empty()) return {};
    } else if (name.find(L'.') == std::wstring::npos) {
        name.reserve(name.size() + kDefaultExtensionLength);
        name += L".dll";
    }
    return systemFolder + L"\\" + name;
}

}  // namespace detail

}  // namespace Plinth

DWORD NvValidateModule(const std::wstring& path) {
    Plinth::ModuleFileHold hold;
    return NvValidateModule(path, hold);
}

DWORD NvValidateModule(const std::wstring& path, Plinth::ModuleFileHold& hold) {
    using namespace Plinth;
    hold.Release();
    try {
        const bool bare = IsBareName(path);
        const std::wstring resolved =
            detail::ResolveModulePath(path, bare ? GetSystemDirectoryString() : std::wstring(),
                                      bare ? LoadedModulePath(path) : std::wstring());
        if (resolved.empty()) return ERROR_INVALID_PARAMETER;

        // Held from before the first read: every answer below is about the
        // file that will be loaded.
        UniqueFile file;
        DWORD result = OpenModuleFile(resolved, file);
        if (result != ERROR_SUCCESS) return result;
        detail::ImageHeaderFacts facts;
        if ((result = ReadImageHeaders(file.Get(), facts)) != ERROR_SUCCESS) return result;
        if (facts.result != ERROR_SUCCESS) return facts.result;

        const ProgramPolicy& policy = CurrentProgramPolicy();
        if (policy.result != ERROR_SUCCESS) return policy.result;
        if (policy.isSigned) {
            if ((result = VerifyEmbeddedSignature(resolved)) != ERROR_SUCCESS) return result;
            Signer signer;
            if ((result = ReadSigner(resolved, signer)) != ERROR_SUCCESS) return result;
            if (!(signer == policy.signer)) return kModuleSignerMismatch;
        }
        hold = ModuleFileHold(resolved, std::move(file));
        return ERROR_SUCCESS;
    } catch (...) {
        // Only allocation can throw here; a check that cannot run refuses.
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}
