#pragma once
#include "platform/unique_resource.h"
#include "platform/win32.h"

#include <wintrust.h>

#include <string>
#include <utility>

// Asked before the program loads one of the suite's libraries: 0 accepts the
// file, any other value refuses it and nothing may be loaded.
//
// A bare file name is checked where the loader will take it from once the
// default search is limited to the System folder: a module of that name
// already loaded in the process, else the System folder. Other paths must be
// absolute. Refusals:
//   ERROR_INVALID_PARAMETER (87)        empty, or a relative path that is not a bare name
//   ERROR_FILE_NOT_FOUND (2)            no such file (or folder on its way)
//   ERROR_ACCESS_DENIED (5)             a folder or device, not a regular file
//   ERROR_BAD_EXE_FORMAT (193)          not a PE32+ image, or an image that is not a DLL
//   ERROR_EXE_MACHINE_TYPE_MISMATCH (216) an image for another machine than x86-64
//   any other system error of opening or reading the file
// When the program's own image carries an Authenticode signature, the module
// must carry one that WinVerifyTrust accepts (its answer, an HRESULT such as
// TRUST_E_NOSIGNATURE, is passed on) made by the same signer (subject and
// issuer of the signing certificate; kModuleSignerMismatch otherwise).
// When the program's signer cannot be read, every module is refused with the
// reason. An unsigned program (a development build) applies the structural
// checks alone. Main thread only (the program's signer is read once).
[[nodiscard]] DWORD NvValidateModule(const std::wstring& path);

namespace Plinth {
class ModuleFileHold;
}

// The same check for a file that is to be loaded: the file is opened before
// it is read and, when accepted, stays open in `hold` (see ModuleFileHold) so
// that the file loaded is the file judged. On refusal nothing is held.
[[nodiscard]] DWORD NvValidateModule(const std::wstring& path, Plinth::ModuleFileHold& hold);

namespace Plinth {

// A module file the trust check accepted, open for reading with read sharing
// alone: while it is held nobody can write, replace, rename or delete it.
// Taken before the check reads the file and given up once the loader has
// mapped it, so the checked file and the loaded one cannot differ, whatever
// the search order and whoever can write to the file's folder. The folders
// on the way are not held: they are guarded by their own access rights (the
// System folder and the suite's folders are writable by administrators only).
class ModuleFileHold {
public:
    ModuleFileHold() = default;
    ModuleFileHold(std::wstring path, UniqueFile file) noexcept : path_(std::move(path)), file_(std::move(file)) {}

    // Full path of the held file; empty when nothing is held.
    [[nodiscard]] const std::wstring& Path() const noexcept { return path_; }
    [[nodiscard]] bool IsHeld() const noexcept { return file_.IsValid(); }

    // Loads the held file by its full path, never by a search; the module's
    // own imports come from the System folder alone. The hold ends with the
    // load. Empty owner when the load fails (the loader's last error), or
    // when nothing is held (ERROR_INVALID_HANDLE).
    [[nodiscard]] UniqueModule Load();

    void Release() noexcept;

private:
    std::wstring path_;
    UniqueFile file_;
};

// Refusal for a module signed by someone other than the program's signer
// ("cannot find the original signer"): a code WinVerifyTrust does not answer
// for a file, so a log tells the two refusals apart.
constexpr DWORD kModuleSignerMismatch = static_cast<DWORD>(CRYPT_E_SIGNER_NOT_FOUND);

// The system entry points and facts the check depends on. Tests replace them
// where Wine cannot produce a situation (a revoked certificate, a program
// image that is signed); a null entry means the system's own.
struct ModuleTrustSystem {
    // Full path of the image whose signature sets the policy (the program).
    std::wstring (*programImagePath)() = nullptr;
    // WinVerifyTrust of wintrust.dll, bound from the System folder on first use.
    decltype(&::WinVerifyTrust) winVerifyTrust = nullptr;
};

// The table NvValidateModule uses; a test may overwrite entries and must put
// the previous table back.
[[nodiscard]] ModuleTrustSystem& GetModuleTrustSystem() noexcept;

namespace detail {

// Where the structural check of a PE image stops.
struct ImageHeaderFacts {
    DWORD result = ERROR_BAD_EXE_FORMAT;  // 0, 193 or 216 as NvValidateModule
    DWORD securityOffset = 0;             // file offset of the certificate table
    DWORD securitySize = 0;               // 0: the image carries no signature
};

// Checks the first `size` bytes of a file (they must hold the DOS header and
// the NT headers) for a PE32+ x86-64 DLL. No side effects.
[[nodiscard]] ImageHeaderFacts CheckImageHeaders(const unsigned char* data, size_t size) noexcept;

// The path NvValidateModule checks for `path`: a bare name becomes
// `loadedPath` when that is not empty (a module of that name is already
// loaded), else `systemFolder` + "\" + name; an absolute path stays as it is;
// empty for anything else.
[[nodiscard]] std::wstring ResolveModulePath(const std::wstring& path, const std::wstring& systemFolder,
                                             const std::wstring& loadedPath);

}  // namespace detail

}  // namespace Plinth
