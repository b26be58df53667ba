// Checks run inside the prefix that package-test.sh installed the package
// into; the script picks them by name, in the order of its steps:
//   NothingInstalled.*  after an install that failed and was rolled back
//   Installed.*, InstalledRun.*  after msiexec /i: files, versions, products,
//                       Programs and Features, whole runs
//   Upgraded.*          after the next version was installed over it, and
//                       again after the older one was refused (Downgrade.*,
//                       which tries it: NV_OLDER_PACKAGE)
//   ProductInUse.Leave  settings, logs and a pending event, as use leaves them
//   Uninstalled.*       after msiexec /x
//   Purged.*            after msiexec /x PURGE=1
// NV_PACKAGE_FILES names the folder of the packaged (signed) binaries and
// NV_FILE_VERSION their version, NV_UPGRADE_CODE the package's upgrade code,
// NV_PRODUCT_VERSION and NV_NEXT_PRODUCT_VERSION the two packages' versions,
// NV_MANUFACTURER, NV_HELP_LINK and NV_CONTACT the product's metadata.
#include "tests/runs/installed_suite.h"
#include "tests/runs/program_log.h"
#include "tests/runs/program_run.h"
#include "tests/runs/suite_registry.h"
#include "tests/support/narrow_text.h"
#include "tests/support/test_env.h"
#include "tests/wsclient/soap_test_service.h"

#include "platform/registry/reg_key.h"

#include <msi.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string_view>
#include <vector>

namespace {

using ::testing::HasSubstr;

const std::wstring kGuid = L"{5B8C3E0A-7F2D-4C6B-9E1A-2D3F4B5C6D7E}";

std::wstring Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::wstring(value, value + std::strlen(value)) : std::wstring();
}

using nvtest::Narrow;

std::wstring Parent(const std::wstring& path) { return path.substr(0, path.rfind(L'\\')); }

struct InstalledFile {
    const wchar_t* name;
    std::wstring path;
};

std::vector<InstalledFile> Layout() {
    return {{L"NvLMInstru.exe", nvrun::SuitePaths::Program()},
            {L"NvUtil.dll", nvrun::SuitePaths::NvUtilBesideProgram()},
            {L"NvInstruCtl.exe", nvrun::SuitePaths::ProgramFolder() + L"\\NvInstruCtl.exe"},
            {L"NvInstru.dll", nvrun::SuitePaths::NvInstru()}};
}

// "a.b.c.d" of the file's fixed version information; "" without one.
std::wstring FileVersion(const std::wstring& path) {
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &ignored);
    if (size == 0) return std::wstring();
    std::vector<BYTE> data(size);
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (!::GetFileVersionInfoW(path.c_str(), 0, size, data.data()) ||
        !::VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) || !fixed) {
        return std::wstring();
    }
    return std::to_wstring(HIWORD(fixed->dwFileVersionMS)) + L"." + std::to_wstring(LOWORD(fixed->dwFileVersionMS)) +
           L"." + std::to_wstring(HIWORD(fixed->dwFileVersionLS)) + L"." +
           std::to_wstring(LOWORD(fixed->dwFileVersionLS));
}

// The installed products of the package's upgrade code.
std::vector<std::wstring> InstalledProducts() {
    const std::wstring upgradeCode = Environment("NV_UPGRADE_CODE");
    std::vector<std::wstring> products;
    for (DWORD index = 0;; ++index) {
        wchar_t product[39] = {};
        if (::MsiEnumRelatedProductsW(upgradeCode.c_str(), 0, index, product) != ERROR_SUCCESS) break;
        products.emplace_back(product);
    }
    return products;
}

// The installed products of the package's upgrade code, with their versions.
std::vector<std::wstring> InstalledVersions() {
    std::vector<std::wstring> versions;
    for (const std::wstring& product : InstalledProducts()) {
        wchar_t version[64] = {};
        DWORD length = static_cast<DWORD>(std::size(version));
        EXPECT_EQ(static_cast<UINT>(ERROR_SUCCESS),
                  ::MsiGetProductInfoW(product.c_str(), INSTALLPROPERTY_VERSIONSTRING, version, &length));
        versions.emplace_back(version, length);
    }
    return versions;
}

// Whether the value is there below HKLM (64-bit view), whatever its type.
bool ValueExists(const std::wstring& path, const std::wstring& name) {
    return ::RegGetValueW(HKEY_LOCAL_MACHINE, path.c_str(), name.c_str(), RRF_RT_ANY | RRF_SUBKEY_WOW6464KEY, nullptr,
                          nullptr, nullptr) == ERROR_SUCCESS;
}

bool Exists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// What the product itself keeps outside its files, as use leaves it.
struct Setting {
    const wchar_t* path;
    const wchar_t* name;
};
constexpr Setting kLoggingChoice{L"SOFTWARE\\Norvane\\Logging", L"Logging Mechanism"};
constexpr Setting kSettings[] = {{L"SOFTWARE\\Norvane\\OemInfo\\Instru", L"ServiceUrl"},
                                 {L"SOFTWARE\\NorvaneOnline\\Agent\\Update", L"AssumeConnected"},
                                 kLoggingChoice};

// Another component of the suite logs below the same root.
std::wstring ForeignLog() {
    return Parent(nvrun::ProgramLogs::ProgramLogFolder()) + L"\\NvSuiteComponent\\NvSuiteComponent0.log";
}

void ExpectLayoutInstalled() {
    const std::wstring packaged = Environment("NV_PACKAGE_FILES");
    ASSERT_FALSE(packaged.empty()) << "NV_PACKAGE_FILES is not set";
    for (const InstalledFile& file : Layout()) {
        const std::string bytes = nvtest::ReadFileBytes(file.path);
        ASSERT_FALSE(bytes.empty()) << "missing: " << std::string(file.path.begin(), file.path.end());
        EXPECT_TRUE(bytes == nvtest::ReadFileBytes(packaged + L"\\" + file.name))
            << "not the packaged copy: " << std::string(file.path.begin(), file.path.end());
        EXPECT_EQ(Environment("NV_FILE_VERSION"), FileVersion(file.path))
            << std::string(file.path.begin(), file.path.end());
    }
}

TEST(Installed, PutsEachFileInItsPlaceWithItsVersion) {
    ExpectLayoutInstalled();
    EXPECT_THAT(InstalledVersions(), ::testing::ElementsAre(Environment("NV_PRODUCT_VERSION")));
}

// The install made the log root (log-root prepare, in the service) before
// any run; its access list is what instructl_tool_tests shows is set (Wine
// keeps none on a file to read back). An uninstall leaves it.
TEST(Installed, MakesTheLogRoot) { EXPECT_TRUE(Exists(Parent(Parent(nvrun::ProgramLogs::ProgramLogFolder())))); }

// What Programs and Features shows comes from the product's Uninstall key.
TEST(Installed, ShowsTheProductInProgramsAndFeatures) {
    const std::vector<std::wstring> products = InstalledProducts();
    ASSERT_EQ(1u, products.size());
    const std::wstring key = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + products[0];
    struct Shown {
        const wchar_t* name;
        std::wstring value;
    };
    for (const Shown& shown :
         {Shown{L"Publisher", Environment("NV_MANUFACTURER")}, Shown{L"HelpLink", Environment("NV_HELP_LINK")},
          Shown{L"Contact", Environment("NV_CONTACT")},
          Shown{L"InstallLocation", nvrun::SuitePaths::ProgramFolder() + L"\\"}}) {
        EXPECT_FALSE(shown.value.empty()) << "no expected value for " << Narrow(shown.name);
        EXPECT_EQ(shown.value, nvrun::ReadString(key, shown.name)) << Narrow(shown.name);
    }
    DWORD noModify = 0;
    DWORD size = sizeof noModify;
    EXPECT_EQ(ERROR_SUCCESS, ::RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), L"NoModify",
                                            RRF_RT_REG_DWORD | RRF_SUBKEY_WOW6464KEY, nullptr, &noModify, &size));
    EXPECT_EQ(1u, noModify);
}

// Whole runs of the installed (signed) program, started as the task starts
// it, against the loopback service.
class InstalledRun : public ::testing::Test {
protected:
    void SetUp() override {
        const nvtest::SoapServicePorts ports = nvtest::ReadSoapServicePorts();
        ASSERT_NE(0, ports.trusted) << "the loopback SOAP service is not running (fixture wsclient_service)";
        ASSERT_TRUE(nvtest::TrustSoapServiceCa());
        service_ = std::make_unique<nvtest::SoapServiceControl>(ports.control);
        ASSERT_TRUE(service_->Reset());
        registry_ = std::make_unique<nvrun::SuiteRegistry>(L"https://localhost:" + std::to_wstring(ports.trusted) +
                                                           L"/activationwizard/registration.asmx");
        nvrun::SetDword(nvrun::EventKeyPath(kGuid, L"SampleEvent"), L"n", 5);
        ASSERT_TRUE(service_->Script(nvtest::HttpResponse(
            200, "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
                 "<RorurerurevorizODResponse xmlns=\"http://services.norvane.com/activationwizard/\">"
                 "<RorurerurevorizODResult>true</RorurerurevorizODResult></RorurerurevorizODResponse>"
                 "</soap:Body></soap:Envelope>")));
    }

    void RunProgram() {
        logs_.Clear();
        const nvrun::RunOutcome outcome = nvrun::RunProgram(nvrun::SuitePaths::Program());
        ASSERT_TRUE(outcome.finished);
        EXPECT_EQ(0u, outcome.exitCode);
    }

    std::unique_ptr<nvtest::SoapServiceControl> service_;
    std::unique_ptr<nvrun::SuiteRegistry> registry_;
    nvrun::ProgramLogs logs_;
};

TEST_F(InstalledRun, ReportsASampleEvent) {
    RunProgram();
    ASSERT_EQ(1, service_->Count());
    EXPECT_THAT(service_->Request(0), HasSubstr("<Event_Code>SampleEvent</Event_Code><Affid>1234-567</Affid>"
                                                "<LCID>1033</LCID><Params>n=5&amp;</Params>"));
    EXPECT_FALSE(nvrun::KeyExists(nvrun::GuidKeyPath(kGuid)));
}

// The trust check's signature rule at work: the signed program refuses the
// build's unsigned NvInstru.dll in the signed one's place and reports nothing.
TEST_F(InstalledRun, RefusesAnUnsignedLibrary) {
    const std::wstring library = nvrun::SuitePaths::NvInstru();
    const std::wstring packaged = Environment("NV_PACKAGE_FILES") + L"\\NvInstru.dll";
    ASSERT_TRUE(::CopyFileW((nvtest::BinDir() + L"NvInstru.dll").c_str(), library.c_str(), FALSE));
    RunProgram();
    EXPECT_TRUE(::CopyFileW(packaged.c_str(), library.c_str(), FALSE));
    EXPECT_EQ(0, service_->Count());
    EXPECT_TRUE(nvrun::KeyExists(nvrun::EventKeyPath(kGuid, L"SampleEvent")));
    // Refused by the trust check (at the binding and at each send's retry),
    // never loaded.
    const std::vector<nvrun::LogLine> records = logs_.Program();
    EXPECT_GE(nvrun::CountText(records, L"NvValidateModule failed for : NvInstru.dll"), 1u);
    EXPECT_EQ(0u, nvrun::CountText(records, L"CInstrumentHelper:: Attempting to load the library : NvInstru.dll"));
}

TEST(Upgraded, ReplacesTheOlderVersionInPlace) {
    ExpectLayoutInstalled();
    EXPECT_THAT(InstalledVersions(), ::testing::ElementsAre(Environment("NV_NEXT_PRODUCT_VERSION")));
}

// What Windows Installer reports during one call: the messages it would show
// the user, and its log.
struct Reported {
    std::vector<std::wstring> shown;
    std::wstring log;
};
Reported* g_reported = nullptr;

INT CALLBACK CollectReport(LPVOID, UINT type, LPCWSTR message) {
    if (message == nullptr) return 0;
    if ((type & 0xFF000000u) == INSTALLMESSAGE_ERROR) g_reported->shown.emplace_back(message);
    g_reported->log += message;
    g_reported->log += L'\n';
    return (type & 0xFF000000u) == INSTALLMESSAGE_ERROR ? IDOK : 0;
}

// The older package (NV_OLDER_PACKAGE) over the newer product: refused by
// the launch condition of its downgrade detection. The message itself is in
// the package's LaunchCondition table (check-package-tables.sh); Wine shows
// a launch condition's message only with a user interface, so here it is
// checked where Windows shows it, or else that the detection refused it.
TEST(Downgrade, IsRefused) {
    const std::wstring older = Environment("NV_OLDER_PACKAGE");
    ASSERT_FALSE(older.empty()) << "NV_OLDER_PACKAGE is not set";
    const std::vector<std::wstring> installed = InstalledProducts();
    ASSERT_EQ(1u, installed.size());
    Reported reported;
    g_reported = &reported;
    ::MsiSetInternalUI(INSTALLUILEVEL_NONE, nullptr);
    ::MsiSetExternalUIW(CollectReport, INSTALLLOGMODE_ERROR | INSTALLLOGMODE_INFO | INSTALLLOGMODE_PROPERTYDUMP,
                        nullptr);
    EXPECT_EQ(static_cast<UINT>(ERROR_INSTALL_FAILURE), ::MsiInstallProductW(older.c_str(), L""));
    ::MsiSetExternalUIW(nullptr, 0, nullptr);
    g_reported = nullptr;
    if (reported.shown.empty()) {
        EXPECT_THAT(reported.log, HasSubstr(L"Property(S): WIX_DOWNGRADE_DETECTED = " + installed[0] + L"\n"));
    } else {
        EXPECT_THAT(
            reported.shown,
            ::testing::Contains(std::wstring(L"A newer version of Norvane Instrumentation is already installed.")));
    }
    EXPECT_THAT(InstalledVersions(), ::testing::ElementsAre(Environment("NV_NEXT_PRODUCT_VERSION")));
}

// An install that failed after the task was registered leaves no product.
TEST(NothingInstalled, NoProduct) { EXPECT_TRUE(InstalledProducts().empty()); }

// The product's settings set, its logs written by a run of the installed
// program (and by another component of the suite beside them), and an event
// pending for the next run.
TEST(ProductInUse, Leave) {
    {
        nvrun::ProgramLogs logs;
        const nvrun::RunOutcome outcome = nvrun::RunProgram(nvrun::SuitePaths::Program());
        ASSERT_TRUE(outcome.finished);
        ASSERT_FALSE(logs.Program().empty());
    }
    nvtest::InstallFile(nvrun::ProgramLogs::LibraryLogFolder() + L"\\NvInstru0.log", "library record");
    nvtest::InstallFile(ForeignLog(), "another component's record");
    nvrun::SuiteRegistry::SetServiceUrl(L"https://localhost:1/activationwizard/registration.asmx");
    nvrun::SuiteRegistry::SetAssumeConnected(1);
    Plinth::CObfuscatedRegKey logging;
    ASSERT_EQ(0u, logging.Create(HKEY_LOCAL_MACHINE, kLoggingChoice.path, nullptr, REG_OPTION_NON_VOLATILE,
                                 KEY_ALL_ACCESS | KEY_WOW64_64KEY));
    ASSERT_EQ(0u, logging.SetDWORDValue(kLoggingChoice.name, 1));
    for (const Setting& setting : kSettings) ASSERT_TRUE(ValueExists(setting.path, setting.name));
    nvrun::SetDword(nvrun::EventKeyPath(kGuid, L"LeftForTheNextRun"), L"n", 7);
}

void ExpectFilesRemoved() {
    for (const InstalledFile& file : Layout()) {
        EXPECT_FALSE(Exists(file.path)) << "left behind: " << std::string(file.path.begin(), file.path.end());
    }
    EXPECT_FALSE(Exists(nvrun::SuitePaths::ProgramFolder()));
    EXPECT_TRUE(InstalledVersions().empty());
    EXPECT_TRUE(nvrun::KeyExists(nvrun::EventKeyPath(kGuid, L"LeftForTheNextRun")));
}

TEST(Uninstalled, RemovesEveryFileAndKeepsEventsSettingsAndLogs) {
    ExpectFilesRemoved();
    for (const Setting& setting : kSettings) {
        EXPECT_TRUE(ValueExists(setting.path, setting.name)) << Narrow(setting.name);
    }
    EXPECT_TRUE(Exists(nvrun::ProgramLogs::ProgramLogFolder()));
    EXPECT_TRUE(Exists(nvrun::ProgramLogs::LibraryLogFolder()));
    EXPECT_TRUE(Exists(Parent(Parent(nvrun::ProgramLogs::ProgramLogFolder()))));
}

// PURGE=1 removes the product's own settings and logs, never the suite's
// pending events nor another component's log.
TEST(Purged, RemovesTheProductsSettingsAndLogsOnly) {
    ExpectFilesRemoved();
    for (const Setting& setting : kSettings) {
        EXPECT_FALSE(ValueExists(setting.path, setting.name)) << "left behind: " << Narrow(setting.name);
    }
    EXPECT_FALSE(Exists(nvrun::ProgramLogs::ProgramLogFolder()));
    EXPECT_FALSE(Exists(Parent(nvrun::ProgramLogs::LibraryLogFolder())));
    EXPECT_EQ("another component's record", nvtest::ReadFileBytes(ForeignLog()));
}

}  // namespace
