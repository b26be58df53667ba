/*
 * Tests the module trust check layer by layer. CheckImageHeaders is fed small synthetic PE headers
 * built by MakeImage. ResolveModulePath maps a requested name to the file the loader would take.
 * NvValidateModule combines that resolution with the header check and, when the program image is
 * signed, with a signature check that requires the module's signer to match the program's.
 * ModuleFileHold keeps the checked file open from the check until Load, so no other file can take
 * its place, and Load takes the module's imports from the System folder only. The signature tests
 * replace entries of the shared ModuleTrustSystem table and restore them through TrustSystemScope,
 * and the suite adds a test root to the local machine ROOT store for its duration.
 */
#include "platform/module_trust.h"

#include "platform/library_loader.h"
#include "platform/module_identity.h"
#include "tests/support/module_swap.h"
#include "tests/support/test_env.h"

#include <gtest/gtest.h>
#include <softpub.h>
#include <wincrypt.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Plinth::detail::CheckImageHeaders;
using Plinth::detail::ResolveModulePath;

// Headers of a small image, with the fields the check looks at as parameters.
struct ImageShape {
    // The defaults describe a valid PE32+ x86-64 DLL, and each test case changes a single field.
    WORD machine = IMAGE_FILE_MACHINE_AMD64;
    WORD magic = IMAGE_NT_OPTIONAL_HDR64_MAGIC;
    WORD characteristics = IMAGE_FILE_DLL | IMAGE_FILE_EXECUTABLE_IMAGE;
    // At 0x80 the NT headers sit just past the 64-byte DOS header.
    LONG ntOffset = 0x80;
    DWORD signature = IMAGE_NT_SIGNATURE;
    WORD optionalSize = sizeof(IMAGE_OPTIONAL_HEADER64);
    // A full directory table makes sure the security entry lies inside it.
    DWORD directoryCount = IMAGE_NUMBEROF_DIRECTORY_ENTRIES;
    DWORD securityOffset = 0;
    DWORD securitySize = 0;
    // 0x400 bytes hold the DOS header plus the 264-byte IMAGE_NT_HEADERS64 at 0x80, with room to
    // spare.
    size_t fileSize = 0x400;
};

// Writes the DOS header and then the NT headers into a zero-filled buffer, cutting each copy at
// the buffer's end. A short fileSize or an out-of-range ntOffset therefore yields a truncated
// image rather than a write past the end.
std::vector<unsigned char> MakeImage(const ImageShape& shape) {
    std::vector<unsigned char> bytes(shape.fileSize);
    IMAGE_DOS_HEADER dos = {};
    dos.e_magic = IMAGE_DOS_SIGNATURE;
    dos.e_lfanew = shape.ntOffset;
    std::memcpy(bytes.data(), &dos, std::min(sizeof(dos), bytes.size()));
    IMAGE_NT_HEADERS64 nt = {};
    nt.Signature = shape.signature;
    nt.FileHeader.Machine = shape.machine;
    nt.FileHeader.SizeOfOptionalHeader = shape.optionalSize;
    nt.FileHeader.Characteristics = shape.characteristics;
    nt.OptionalHeader.Magic = shape.magic;
    nt.OptionalHeader.NumberOfRvaAndSizes = shape.directoryCount;
    // The security entry is written whatever directoryCount says, so the check itself must consult
    // NumberOfRvaAndSizes before trusting it.
    nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_SECURITY] = {shape.securityOffset, shape.securitySize};
    // A negative offset such as -8 becomes a huge size_t, so the NT headers are simply not
    // written.
    const size_t at = static_cast<size_t>(shape.ntOffset);
    if (at < bytes.size()) std::memcpy(bytes.data() + at, &nt, std::min(sizeof(nt), bytes.size() - at));
    return bytes;
}

TEST(CheckImageHeaders, AcceptsOnlyAPe32PlusX64Dll) {
    // Returns the default shape with the one change the lambda applies.
    const auto with = [](auto change) {
        ImageShape shape;
        change(shape);
        return shape;
    };
    // The "data ends inside the optional header" row uses 0x80 + 24 + 100: after the 4-byte
    // signature and the 20-byte file header, only 100 of the 240 bytes of the optional header
    // remain.
    const struct {
        const char* description;
        ImageShape shape;
        DWORD result;
    } cases[] = {
        {"PE32+ x86-64 DLL", ImageShape{}, ERROR_SUCCESS},
        {"x86 image", with([](ImageShape& s) { s.machine = IMAGE_FILE_MACHINE_I386; }), ERROR_EXE_MACHINE_TYPE_MISMATCH},
        {"ARM64 image", with([](ImageShape& s) { s.machine = 0xAA64; }), ERROR_EXE_MACHINE_TYPE_MISMATCH},
        {"PE32 optional header", with([](ImageShape& s) { s.magic = IMAGE_NT_OPTIONAL_HDR32_MAGIC; }),
         ERROR_BAD_EXE_FORMAT},
        {"program, not a DLL", with([](ImageShape& s) { s.characteristics = IMAGE_FILE_EXECUTABLE_IMAGE; }),
         ERROR_BAD_EXE_FORMAT},
        {"DLL not marked executable", with([](ImageShape& s) { s.characteristics = IMAGE_FILE_DLL; }),
         ERROR_BAD_EXE_FORMAT},
        {"NE signature, not PE", with([](ImageShape& s) { s.signature = 0x454E; }), ERROR_BAD_EXE_FORMAT},
        {"NT headers beyond the data", with([](ImageShape& s) { s.ntOffset = 0x1000; }), ERROR_BAD_EXE_FORMAT},
        {"negative NT header offset", with([](ImageShape& s) { s.ntOffset = -8; }), ERROR_BAD_EXE_FORMAT},
        {"optional header cut short", with([](ImageShape& s) { s.optionalSize = 64; }), ERROR_BAD_EXE_FORMAT},
        {"data ends inside the optional header", with([](ImageShape& s) { s.fileSize = 0x80 + 24 + 100; }),
         ERROR_BAD_EXE_FORMAT},
        {"DOS header only", with([](ImageShape& s) { s.fileSize = sizeof(IMAGE_DOS_HEADER); }), ERROR_BAD_EXE_FORMAT},
    };
    for (const auto& c : cases) {
        const std::vector<unsigned char> bytes = MakeImage(c.shape);
        EXPECT_EQ(CheckImageHeaders(bytes.data(), bytes.size()).result, c.result) << c.description;
    }
    // Text lacking the DOS signature is refused.
    const unsigned char text[] = "plain text, no image at all";
    EXPECT_EQ(CheckImageHeaders(text, sizeof(text)).result, DWORD{ERROR_BAD_EXE_FORMAT});
    // A null pointer with size zero is refused as well, not accepted.
    EXPECT_EQ(CheckImageHeaders(nullptr, 0).result, DWORD{ERROR_BAD_EXE_FORMAT});
}

// The image is refused as a program, yet the offset and size of its certificate table are still
// reported.
TEST(CheckImageHeaders, ReportsTheCertificateTableEvenOfAProgram) {
    ImageShape shape;
    shape.characteristics = IMAGE_FILE_EXECUTABLE_IMAGE;
    shape.securityOffset = 0x2000;
    shape.securitySize = 0x640;
    std::vector<unsigned char> bytes = MakeImage(shape);
    auto facts = CheckImageHeaders(bytes.data(), bytes.size());
    EXPECT_EQ(facts.result, DWORD{ERROR_BAD_EXE_FORMAT});
    EXPECT_EQ(facts.securityOffset, 0x2000u);
    EXPECT_EQ(facts.securitySize, 0x640u);

    // A table that stops before the certificate entry has no signature.
    shape.directoryCount = IMAGE_DIRECTORY_ENTRY_SECURITY;
    bytes = MakeImage(shape);
    // With four directory entries, indexes 0 to 3 exist and the security entry at index 4 lies
    // outside the table. Its size is therefore reported as 0 even though MakeImage wrote 0x640.
    EXPECT_EQ(CheckImageHeaders(bytes.data(), bytes.size()).securitySize, 0u);
}

// A bare name resolves to the path of an already loaded module of that name if there is one, and
// otherwise to the System folder. A name without an extension gets ".dll", while a trailing dot is
// dropped and adds nothing. Drive and server paths are used as they are, even when a module of
// that name is loaded. Relative, drive-relative and rooted-without-drive paths, empty text and "."
// all resolve to empty text, meaning the name is refused.
TEST(ResolveModulePath, FollowsTheLoadersRuleForBareNames) {
    const std::wstring system = L"C:\\windows\\system32";
    const struct {
        const char* description;
        std::wstring path;
        std::wstring loaded;
        std::wstring expected;
    } cases[] = {
        {"bare name", L"NvInstru.dll", L"", L"C:\\windows\\system32\\NvInstru.dll"},
        {"bare name already loaded elsewhere", L"NvInstru.dll", L"D:\\x\\NvInstru.dll", L"D:\\x\\NvInstru.dll"},
        {"no extension gets .dll", L"NvInstru", L"", L"C:\\windows\\system32\\NvInstru.dll"},
        {"trailing dot means no extension", L"NvInstru.", L"", L"C:\\windows\\system32\\NvInstru"},
        {"absolute path as it is", L"D:\\Suite\\NvUtil.dll", L"", L"D:\\Suite\\NvUtil.dll"},
        {"absolute path ignores a loaded module", L"D:\\Suite\\NvUtil.dll", L"E:\\NvUtil.dll",
         L"D:\\Suite\\NvUtil.dll"},
        {"server path", L"\\\\server\\share\\NvUtil.dll", L"", L"\\\\server\\share\\NvUtil.dll"},
        {"relative path", L"sub\\NvUtil.dll", L"", L""},
        {"parent-relative path", L"..\\NvUtil.dll", L"", L""},
        {"drive-relative path", L"C:NvUtil.dll", L"", L""},
        {"rooted path without drive", L"\\Suite\\NvUtil.dll", L"", L""},
        {"empty", L"", L"", L""},
        {"a dot alone", L".", L"", L""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ResolveModulePath(c.path, system, c.loaded), c.expected) << c.description;
    // With the System folder unknown, even a bare name resolves to empty text.
    EXPECT_EQ(ResolveModulePath(L"NvInstru.dll", L"", L""), L"") << "System folder unknown";
}

std::wstring BuiltModule() { return nvtest::BinDir() + L"NvUtil.dll"; }

// A copy of the built module with its machine field changed.
std::wstring CopyForMachine(WORD machine) {
    // Reads e_lfanew from the DOS header and writes the machine word just after the 4-byte PE
    // signature, where IMAGE_FILE_HEADER.Machine lies. All other bytes are left unchanged.
    std::string bytes = nvtest::ReadFileBytes(BuiltModule());
    EXPECT_GT(bytes.size(), 0x200u);
    LONG ntOffset = 0;
    std::memcpy(&ntOffset, bytes.data() + offsetof(IMAGE_DOS_HEADER, e_lfanew), sizeof(ntOffset));
    std::memcpy(&bytes[static_cast<size_t>(ntOffset) + sizeof(DWORD)], &machine, sizeof(machine));
    const std::wstring path = nvtest::ScratchDirectory(L"machine") + L"\\NvUtil.dll";
    nvtest::InstallFile(path, bytes);
    return path;
}

// Each failure maps to its own Win32 code. Missing file or folder gives ERROR_FILE_NOT_FOUND, a
// directory gives ERROR_ACCESS_DENIED, text or a program gives ERROR_BAD_EXE_FORMAT, an x86 copy
// gives a machine mismatch, and relative or empty paths give ERROR_INVALID_PARAMETER.
TEST(NvValidateModule, UnsignedProgramAppliesTheStructuralChecks) {
    const std::wstring scratch = nvtest::ScratchDirectory(L"trust");
    nvtest::InstallFile(scratch + L"\\notes.dll", "not an image");
    // The folder's name ends in ".dll", so a name check alone would not refuse it.
    nvtest::EnsureDirectory(scratch + L"\\folder.dll");
    const struct {
        const char* description;
        std::wstring path;
        DWORD result;
    } cases[] = {
        {"our x86-64 DLL", BuiltModule(), ERROR_SUCCESS},
        {"missing file", scratch + L"\\missing.dll", ERROR_FILE_NOT_FOUND},
        {"missing folder on the way", scratch + L"\\missing\\NvUtil.dll", ERROR_FILE_NOT_FOUND},
        {"a folder", scratch + L"\\folder.dll", ERROR_ACCESS_DENIED},
        {"a text file", scratch + L"\\notes.dll", ERROR_BAD_EXE_FORMAT},
        {"a program", nvtest::BinDir() + L"module_trust_tests.exe", ERROR_BAD_EXE_FORMAT},
        {"an x86 image", CopyForMachine(IMAGE_FILE_MACHINE_I386), ERROR_EXE_MACHINE_TYPE_MISMATCH},
        {"relative path", L"tests\\NvUtil.dll", ERROR_INVALID_PARAMETER},
        {"empty", L"", ERROR_INVALID_PARAMETER},
        {"system library by bare name", L"kernel32.dll", ERROR_SUCCESS},
        {"bare name missing from the System folder", L"NvUtil.dll", ERROR_FILE_NOT_FOUND},
    };
    for (const auto& c : cases) EXPECT_EQ(NvValidateModule(c.path), c.result) << c.description;
}

TEST(NvValidateModule, BareNameOfALoadedModuleChecksTheLoadedFile) {
    const std::wstring copy = nvtest::ScratchDirectory(L"loaded") + L"\\NvUtil.dll";
    nvtest::InstallCopy(BuiltModule(), copy);
    // Before the load, the bare name finds nothing in the System folder.
    ASSERT_EQ(NvValidateModule(L"NvUtil.dll"), DWORD{ERROR_FILE_NOT_FOUND});
    const Plinth::UniqueModule loaded = Plinth::LoadLibraryAbsolute(copy.c_str());
    ASSERT_TRUE(loaded);
    // The loader hands out the loaded module for its bare name: that is the
    // file to judge.
    EXPECT_EQ(NvValidateModule(L"NvUtil.dll"), DWORD{ERROR_SUCCESS});
}

// ---- The checked file is the loaded file ----------------------------------

// Another DLL to put in the checked file's place: it lacks NvUtil's exports.
std::wstring OtherModule() { return nvtest::BinDir() + L"NvStartup.dll"; }
// Only NvUtil exports NvRegDeleteKeyW, and NvStartup, the swap source, does not, so this tells the
// two apart.
bool IsNvUtil(HMODULE module) { return ::GetProcAddress(module, "NvRegDeleteKeyW") != nullptr; }

// NvValidateModule fills the hold with the resolved path. While the hold is open, every swap
// attempt is refused. Load uses up the hold, and the module it returns is the checked file.
TEST(ModuleFileHold, TheCheckedFileCannotBeSwappedBeforeItIsLoaded) {
    const std::wstring checked = nvtest::ScratchDirectory(L"hold") + L"\\NvUtil.dll";
    nvtest::InstallCopy(BuiltModule(), checked);
    Plinth::ModuleFileHold hold;
    ASSERT_EQ(NvValidateModule(checked, hold), DWORD{ERROR_SUCCESS});
    EXPECT_EQ(hold.Path(), checked);

    nvtest::ExpectEverySwapRefused(nvtest::TrySwapModule(checked, OtherModule()));

    const Plinth::UniqueModule module = hold.Load();
    ASSERT_TRUE(module) << ::GetLastError();
    EXPECT_FALSE(hold.IsHeld());
    EXPECT_EQ(Plinth::GetModuleFileNameString(module.Get()), checked);
    EXPECT_TRUE(IsNvUtil(module.Get())) << "the loaded module is not the checked file";
}

// A refused check leaves the hold empty and the file closed, which is why DeleteFileW succeeds.
// Load on an empty hold returns null with ERROR_INVALID_HANDLE.
TEST(ModuleFileHold, ARefusedFileIsNotHeldAndNothingLoads) {
    const std::wstring folder = nvtest::ScratchDirectory(L"refused");
    nvtest::InstallFile(folder + L"\\notes.dll", "not an image");
    Plinth::ModuleFileHold hold;
    EXPECT_EQ(NvValidateModule(folder + L"\\notes.dll", hold), DWORD{ERROR_BAD_EXE_FORMAT});
    EXPECT_FALSE(hold.IsHeld());
    EXPECT_TRUE(::DeleteFileW((folder + L"\\notes.dll").c_str())) << "the refused file is still open";
    EXPECT_FALSE(hold.Load());
    EXPECT_EQ(::GetLastError(), DWORD{ERROR_INVALID_HANDLE});

    // A bare name is held, and loaded, where the check found it.
    ASSERT_EQ(NvValidateModule(L"kernel32.dll", hold), DWORD{ERROR_SUCCESS});
    // The same hold is reused: a bare name is held at the resolved kernel32 path, and Load returns
    // the handle already in the process.
    EXPECT_EQ(hold.Path(), Plinth::GetModuleFileNameString(::GetModuleHandleW(L"kernel32.dll")));
    const Plinth::UniqueModule kernel32 = hold.Load();
    EXPECT_EQ(kernel32.Get(), ::GetModuleHandleW(L"kernel32.dll"));
}

// The loaded module's own imports come from the System folder alone: a
// dependency lying beside the program (this test program) is not taken,
// although a plain load by full path finds it there.
TEST(ModuleFileHold, TheModulesImportsComeFromTheSystemFolderOnly) {
    // The probe moves to a scratch folder while its dependency stays beside the test program.
    const std::wstring probe = nvtest::ScratchDirectory(L"imports") + L"\\import_probe.dll";
    nvtest::InstallCopy(nvtest::BinDir() + L"import_probe.dll", probe);
    // An already loaded dependency would satisfy the import whatever the search order, so the test
    // makes sure it is not loaded.
    ASSERT_EQ(::GetModuleHandleW(L"import_probe_dependency.dll"), nullptr);

    Plinth::ModuleFileHold hold;
    ASSERT_EQ(NvValidateModule(probe, hold), DWORD{ERROR_SUCCESS});
    const Plinth::UniqueModule held = hold.Load();
    EXPECT_FALSE(held) << "loaded with its import from beside the program";
    // ERROR_MOD_NOT_FOUND shows the dependency was looked for only where it does not lie.
    EXPECT_EQ(::GetLastError(), DWORD{ERROR_MOD_NOT_FOUND});

    // A plain load does search the program folder and succeeds, which proves the probe itself is
    // loadable.
    const Plinth::UniqueModule plain(::LoadLibraryW(probe.c_str()));
    EXPECT_TRUE(plain) << "the probe does not load even with its import found: " << ::GetLastError();
}

// ---- Signature rule --------------------------------------------------------

// Puts the check's system table back after a test changed it.
class TrustSystemScope {
public:
    // Copies the table that GetModuleTrustSystem returns by reference, and assigns the copy back
    // on destruction. Copying the scope is deleted so that only one restore happens.
    TrustSystemScope() : saved_(Plinth::GetModuleTrustSystem()) {}
    ~TrustSystemScope() { Plinth::GetModuleTrustSystem() = saved_; }
    TrustSystemScope(const TrustSystemScope&) = delete;
    TrustSystemScope& operator=(const TrustSystemScope&) = delete;

private:
    Plinth::ModuleTrustSystem saved_;
};

// ProgramImage is a plain function pointer without captures, so this global supplies the path, and
// tests change it between checks.
std::wstring g_programImage;
std::wstring ProgramImage() { return g_programImage; }

std::wstring Signed(const wchar_t* name) { return nvtest::BinDir() + L"signing\\" + name; }

struct CertContextTraits {
    using Type = PCCERT_CONTEXT;
    // A null context is the empty value, and Close frees a context.
    static Type None() noexcept { return nullptr; }
    static void Close(Type context) noexcept { ::CertFreeCertificateContext(context); }
};
using UniqueCertContext = Plinth::UniqueResource<CertContextTraits>;

// Files signed at test time (make-signed-modules.sh) and their root made
// trusted in the prefix for the length of the suite.
class SignedModules : public ::testing::Test {
protected:
    // Adds the test root from its DER file to the local machine ROOT store, replacing any copy
    // already there, and keeps the added context in root_ so TearDownTestSuite can remove it. The
    // store is closed before the assertion, so it is closed on failure too.
    static void SetUpTestSuite() {
        const std::string der = nvtest::ReadFileBytes(Signed(L"ca.der"));
        ASSERT_FALSE(der.empty()) << "signed modules missing: the signed_modules fixture did not run";
        HCERTSTORE store = ::CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"ROOT");
        ASSERT_NE(store, nullptr);
        PCCERT_CONTEXT added = nullptr;
        const BOOL ok = ::CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING,
                                                           reinterpret_cast<const BYTE*>(der.data()),
                                                           static_cast<DWORD>(der.size()),
                                                           CERT_STORE_ADD_REPLACE_EXISTING, &added);
        root_.Reset(added);
        ::CertCloseStore(store, 0);
        ASSERT_TRUE(ok) << "the test root could not be added to the ROOT store";
    }
    static void TearDownTestSuite() {
        // Deleting frees the context, so it leaves the owner first.
        if (root_) ::CertDeleteCertificateFromStore(root_.Release());
    }
    void SetUp() override {
        // A fatal failure already recorded stops the test before anything is set up.
        ASSERT_FALSE(HasFatalFailure());
        // Every test starts with signed-a.dll as the program image, so the same-signer rule
        // applies. scope_ was built before SetUp ran, so it saved the table from before this
        // change.
        g_programImage = Signed(L"signed-a.dll");
        Plinth::GetModuleTrustSystem().programImagePath = &ProgramImage;
    }

    TrustSystemScope scope_;
    static UniqueCertContext root_;
};
UniqueCertContext SignedModules::root_;

// signed-a2 shares signed-a's signer. signed-b has another signer under the same root, so it fails
// with kModuleSignerMismatch. A program fails the header check before any signature work is done.
TEST_F(SignedModules, SignedProgramAcceptsOnlyModulesOfItsOwnSigner) {
    const struct {
        const char* description;
        std::wstring path;
        DWORD result;
    } cases[] = {
        {"same signer, other file", Signed(L"signed-a2.dll"), ERROR_SUCCESS},
        {"same file", Signed(L"signed-a.dll"), ERROR_SUCCESS},
        {"other signer under the same root", Signed(L"signed-b.dll"), Plinth::kModuleSignerMismatch},
        {"unsigned", Signed(L"unsigned.dll"), static_cast<DWORD>(TRUST_E_NOSIGNATURE)},
        {"code changed after signing", Signed(L"tampered.dll"), static_cast<DWORD>(TRUST_E_BAD_DIGEST)},
        {"structure still comes first", nvtest::BinDir() + L"module_trust_tests.exe", ERROR_BAD_EXE_FORMAT},
    };
    // The second call runs only on failure, and only to print the code in hex.
    for (const auto& c : cases)
        EXPECT_EQ(NvValidateModule(c.path), c.result) << c.description << " (0x" << std::hex
                                                      << NvValidateModule(c.path) << ")";

    // Windows refuses this chain with CERT_E_UNTRUSTEDROOT; Wine 8's
    // WinVerifyTrust accepts chains to any root, and the issuer comparison
    // refuses it instead. Either way it must not load.
    EXPECT_NE(NvValidateModule(Signed(L"untrusted.dll")), DWORD{ERROR_SUCCESS}) << "same subject, untrusted root";
}

// A program signature that cannot be read refuses every module, unsigned ones included. A missing
// program image fails with ERROR_FILE_NOT_FOUND.
TEST_F(SignedModules, UnreadableProgramSignatureRefusesEveryModule) {
    g_programImage = Signed(L"broken.dll");
    EXPECT_NE(NvValidateModule(Signed(L"signed-a2.dll")), DWORD{ERROR_SUCCESS});
    EXPECT_NE(NvValidateModule(Signed(L"unsigned.dll")), DWORD{ERROR_SUCCESS});
    g_programImage = Signed(L"missing.exe");
    EXPECT_EQ(NvValidateModule(Signed(L"signed-a2.dll")), DWORD{ERROR_FILE_NOT_FOUND});
}

// An unsigned program image turns the signer rule off, so even a module chained to an untrusted
// root is accepted.
TEST_F(SignedModules, UnsignedProgramTakesSignedAndUnsignedModulesAlike) {
    g_programImage = Signed(L"unsigned.dll");
    EXPECT_EQ(NvValidateModule(Signed(L"unsigned.dll")), DWORD{ERROR_SUCCESS});
    EXPECT_EQ(NvValidateModule(Signed(L"signed-b.dll")), DWORD{ERROR_SUCCESS});
    EXPECT_EQ(NvValidateModule(Signed(L"untrusted.dll")), DWORD{ERROR_SUCCESS});
}

// What Wine cannot produce: a certificate revoked or expired since signing.
// The check passes WinVerifyTrust's verdict on as it is, asks about the
// resolved file without any user interface, and still insists on the signer.
std::wstring g_verifiedPath;
DWORD g_verifiedUi = 0;
LONG g_verdict = 0;
// Records the path and UI choice the check passed in, then returns g_verdict. A wrong action GUID
// or a non-file request returns TRUST_E_PROVIDER_UNKNOWN, which the test sees as a mismatch.
LONG WINAPI FakeWinVerifyTrust(HWND, GUID* action, LPVOID data) {
    const auto* trust = static_cast<const WINTRUST_DATA*>(data);
    const GUID expected = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    if (action == nullptr || !IsEqualGUID(*action, expected) || trust->dwUnionChoice != WTD_CHOICE_FILE)
        return TRUST_E_PROVIDER_UNKNOWN;
    g_verifiedPath = trust->pFile->pcwszFilePath;
    g_verifiedUi = trust->dwUIChoice;
    return g_verdict;
}

// Each verdict comes back as the DWORD of the LONG returned. After an accepted verdict the signers
// are still compared, so signed-b fails.
TEST_F(SignedModules, PassesTheVerdictOfWinVerifyTrustOn) {
    Plinth::GetModuleTrustSystem().winVerifyTrust = &FakeWinVerifyTrust;
    for (const LONG verdict : {CERT_E_REVOKED, CERT_E_EXPIRED, TRUST_E_BAD_DIGEST}) {
        g_verdict = verdict;
        EXPECT_EQ(NvValidateModule(Signed(L"signed-a2.dll")), static_cast<DWORD>(verdict));
        EXPECT_EQ(g_verifiedPath, Signed(L"signed-a2.dll"));
        EXPECT_EQ(g_verifiedUi, DWORD{WTD_UI_NONE});
    }
    g_verdict = ERROR_SUCCESS;
    EXPECT_EQ(NvValidateModule(Signed(L"signed-a2.dll")), DWORD{ERROR_SUCCESS});
    EXPECT_EQ(NvValidateModule(Signed(L"signed-b.dll")), Plinth::kModuleSignerMismatch)
        << "an accepted signature of another signer";
    // As on Windows, CryptQueryObject finds no embedded signature to read.
    EXPECT_EQ(NvValidateModule(Signed(L"unsigned.dll")), static_cast<DWORD>(CRYPT_E_NO_MATCH))
        << "no signer to compare";
}

// The swap tried from inside the check, through its WinVerifyTrust entry:
// the file is held from before the check reads it, not only after.
std::vector<nvtest::SwapAttempt> g_swapsDuringCheck;
// Attempts the swap from inside the verify call, then reports success so the check goes on to
// accept the file.
LONG WINAPI SwappingWinVerifyTrust(HWND, GUID*, LPVOID data) {
    const auto* trust = static_cast<const WINTRUST_DATA*>(data);
    g_swapsDuringCheck = nvtest::TrySwapModule(trust->pFile->pcwszFilePath, OtherModule());
    return ERROR_SUCCESS;
}

// The copy has signed-a's signer, so it passes under the program image that SetUp chose. The swaps
// tried during the check and the swaps tried after it must all be refused.
TEST_F(SignedModules, TheCheckedFileCannotBeSwappedWhileItIsChecked) {
    const std::wstring checked = nvtest::ScratchDirectory(L"hold-signed") + L"\\NvUtil.dll";
    nvtest::InstallCopy(Signed(L"signed-a2.dll"), checked);
    Plinth::GetModuleTrustSystem().winVerifyTrust = &SwappingWinVerifyTrust;
    g_swapsDuringCheck.clear();

    Plinth::ModuleFileHold hold;
    ASSERT_EQ(NvValidateModule(checked, hold), DWORD{ERROR_SUCCESS});
    nvtest::ExpectEverySwapRefused(g_swapsDuringCheck);
    nvtest::ExpectEverySwapRefused(nvtest::TrySwapModule(checked, OtherModule()));

    const Plinth::UniqueModule module = hold.Load();
    ASSERT_TRUE(module) << ::GetLastError();
    EXPECT_TRUE(IsNvUtil(module.Get())) << "the loaded module is not the checked file";
}

}  // namespace
