// The binding's export table against a library that exports exactly the
// suite's utility-library names (fixtures/nvutil_all_exports.cpp, spelt out
// there on their own): a name misspelt on either side leaves an entry empty
// or an export unbound.
#include "platform/nvutil_binding.h"

#include "platform/module_trust.h"
#include "tests/support/test_env.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// Set by the test before Load; it ends in a backslash so the library name can be appended to it
// directly.
std::wstring g_programFolder;

// Given to the binding as its program-folder lookup, so the binding is pointed at the scratch
// folder holding the fixture copied as NvUtil.dll; it never fails.
DWORD FixtureProgramFolder(std::wstring& folder) {
    folder = g_programFolder;
    return ERROR_SUCCESS;
}
// Given to the binding as its administrators check; it always answers no.
bool NotAdministrators() { return false; }

// The names in the export directory of a loaded module.
std::set<std::string> ExportedNames(HMODULE module) {
    const auto* base = reinterpret_cast<const BYTE*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    // The DOS header's e_lfanew field holds the offset from the module base to the NT headers.
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& entry = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    std::set<std::string> names;
    // A module without an export directory has a zero address here and yields an empty set.
    if (entry.VirtualAddress == 0) return names;
    const auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + entry.VirtualAddress);
    // AddressOfNames points to an array of relative addresses, one per named export, each leading
    // to a null-terminated name from the module base.
    const auto* nameRvas = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
    for (DWORD i = 0; i < exports->NumberOfNames; ++i) names.insert(reinterpret_cast<const char*>(base + nameRvas[i]));
    return names;
}

TEST(NvUtilExportTable, BindsEveryExportOfTheSuitesLibraryByItsExactName) {
    g_programFolder = nvtest::ScratchDirectory(L"nvutil_exports") + L"\\";
    nvtest::InstallCopy(nvtest::BinDir() + L"NvUtil_all_exports.dll", g_programFolder + L"NvUtil.dll");
    CNvUtilBinding binding(CNvUtilBinding::System{&NvValidateModule, &FixtureProgramFolder, &NotAdministrators});
    ASSERT_EQ(binding.Load(), 0u);

    const std::set<std::string> exported = ExportedNames(binding.Module());
    // This checks the fixture, not the binding: a changed fixture would make the comparisons below
    // meaningless.
    ASSERT_EQ(exported.size(), CNvUtilBinding::kExportCount) << "the fixture library lost or gained an export";
    const std::set<std::string> table(CNvUtilBinding::kExportNames.begin(), CNvUtilBinding::kExportNames.end());
    // Copying into a set merges repeated names, so a duplicate shows up as a smaller size.
    EXPECT_EQ(table.size(), CNvUtilBinding::kExportCount) << "a name appears twice in the table";
    // With both sets at kExportCount and every export found in the table, the table and the export
    // list are the same set of names.
    for (const std::string& name : exported) EXPECT_EQ(table.count(name), 1u) << name << " is not in the table";

    for (size_t i = 0; i < CNvUtilBinding::kExportCount; ++i) {
        const char* name = CNvUtilBinding::kExportNames[i];
        EXPECT_NE(binding.Export(i), nullptr) << name << " did not bind";
        // Each entry must hold exactly the address the loader gives for that name, not just some
        // non-null pointer.
        EXPECT_EQ(binding.Export(i), ::GetProcAddress(binding.Module(), name)) << name;
    }
    // Both sides are cast to void* because the typed accessor and GetProcAddress return different
    // function pointer types.
    EXPECT_EQ(reinterpret_cast<void*>(binding.RegDeleteKeyEntry()),
              reinterpret_cast<void*>(::GetProcAddress(binding.Module(), "NvRegDeleteKeyW")));
}

}  // namespace
