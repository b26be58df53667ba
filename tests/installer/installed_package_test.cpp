// Checks run inside the prefix that package-test.sh installed the package
// into; the script picks them by name, in the order of its steps:
//   Installed.*, InstalledRun.*  after msiexec /i: files, versions, products,
//                       whole runs
//   Upgraded.*          after the next version was installed over it
//   PendingEvent.Leave  an event for the uninstall to leave alone
//   Uninstalled.*       after msiexec /x
// NV_PACKAGE_FILES names the folder of the packaged (signed) binaries,
// NV_UPGRADE_CODE the package's upgrade code, NV_PRODUCT_VERSION and
// NV_NEXT_PRODUCT_VERSION the two packages' versions.
#include "tests/runs/installed_suite.h"
#include "tests/runs/program_log.h"
#include "tests/runs/program_run.h"
#include "tests/runs/suite_registry.h"
#include "tests/support/test_env.h"
#include "tests/wsclient/soap_test_service.h"

#include <msi.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

namespace {

using ::testing::HasSubstr;

const std::wstring kGuid = L"{5B8C3E0A-7F2D-4C6B-9E1A-2D3F4B5C6D7E}";

std::wstring Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::wstring(value, value + std::strlen(value)) : std::wstring();
}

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

// The installed products of the package's upgrade code, with their versions.
std::vector<std::wstring> InstalledVersions() {
    const std::wstring upgradeCode = Environment("NV_UPGRADE_CODE");
    std::vector<std::wstring> versions;
    for (DWORD index = 0;; ++index) {
        wchar_t product[39] = {};
        if (::MsiEnumRelatedProductsW(upgradeCode.c_str(), 0, index, product) != ERROR_SUCCESS) break;
        wchar_t version[64] = {};
        DWORD length = static_cast<DWORD>(std::size(version));
        EXPECT_EQ(static_cast<UINT>(ERROR_SUCCESS),
                  ::MsiGetProductInfoW(product, INSTALLPROPERTY_VERSIONSTRING, version, &length));
        versions.emplace_back(version, length);
    }
    return versions;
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

TEST(PendingEvent, Leave) { nvrun::SetDword(nvrun::EventKeyPath(kGuid, L"LeftForTheNextRun"), L"n", 7); }

TEST(Uninstalled, RemovesEveryFileAndLeavesThePendingEvents) {
    for (const InstalledFile& file : Layout()) {
        EXPECT_EQ(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesW(file.path.c_str()))
            << "left behind: " << std::string(file.path.begin(), file.path.end());
    }
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesW(nvrun::SuitePaths::ProgramFolder().c_str()));
    EXPECT_TRUE(InstalledVersions().empty());
    EXPECT_TRUE(nvrun::KeyExists(nvrun::EventKeyPath(kGuid, L"LeftForTheNextRun")));
}

}  // namespace
