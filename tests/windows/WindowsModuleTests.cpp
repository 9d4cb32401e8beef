// SPDX-License-Identifier: GPL-3.0-or-later

// What Windows itself sees of Brisvantolumen.dll: its version resource, its
// exports and imports, and the dispatcher thread that an effect starts.

#include "ModulePath.h"
#include "Vst2Host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#ifndef WIN32_LEAN_AND_MEAN
 #define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <tlhelp32.h>

namespace
{
using moduletests::modulePath;

// Examines the built DLL in three ways. The version tests copy its resource block into a buffer
// and query it there, the image tests load the module and walk its PE headers in memory, and the
// thread test runs real effects and lists this process's threads before, during and after their
// lifetime. Both fixtures do their loading in SetUp, whose fatal assertions keep a test body from
// running without its data.
std::string lowerCase (std::string text)
{
    // tolower accepts only unsigned char values and EOF, so the lambda's parameter type keeps
    // bytes above 0x7F from arriving as negative numbers.
    std::transform (text.begin(), text.end(), text.begin(), [] (unsigned char c) { return (char) std::tolower (c); });
    return text;
}

//==============================================================================
class VersionResource : public testing::Test
{
protected:
    void SetUp() override
    {
        DWORD ignored = 0;
        const auto size = GetFileVersionInfoSizeA (modulePath().c_str(), &ignored);
        ASSERT_GT (size, 0u) << "no version resource in " << modulePath();
        data.resize (size);
        ASSERT_TRUE (GetFileVersionInfoA (modulePath().c_str(), 0, size, data.data()));
    }

    // Looks the key up in the US English, Unicode string table, so "FileVersion" becomes
    // \StringFileInfo\040904B0\FileVersion. The reported length counts the terminating null:
    // "2.0.0" comes back as 6, and 5 characters are kept. A missing key gives a marker text that
    // matches no expected value.
    std::string stringValue (const std::string& key)
    {
        char* value = nullptr;
        UINT length = 0;
        const auto path = "\\StringFileInfo\\040904B0\\" + key;

        if (! VerQueryValueA (data.data(), path.c_str(), reinterpret_cast<void**> (&value), &length) || value == nullptr)
            return "(missing)";

        return std::string (value, length > 0 ? length - 1 : 0);
    }

    // VerQueryValueA returns pointers into this buffer, so it must stay alive and unresized while
    // they are in use.
    std::vector<char> data;
};

TEST_F (VersionResource, FixedVersions)
{
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    ASSERT_TRUE (VerQueryValueA (data.data(), "\\", reinterpret_cast<void**> (&info), &length));
    ASSERT_NE (info, nullptr);
    EXPECT_EQ (info->dwSignature, 0xfeef04bdu);

    EXPECT_EQ (HIWORD (info->dwFileVersionMS), 2);
    EXPECT_EQ (LOWORD (info->dwFileVersionMS), 0);
    EXPECT_EQ (HIWORD (info->dwFileVersionLS), 0);
    EXPECT_EQ (LOWORD (info->dwFileVersionLS), 0);
    // The binary product version is separate from the ProductVersion string and is expected to be
    // zero, although the string reads 2.0.0.
    EXPECT_EQ (info->dwProductVersionMS, 0u);
    EXPECT_EQ (info->dwProductVersionLS, 0u);
    EXPECT_EQ (info->dwFileType, (DWORD) VFT_DLL);
}

TEST_F (VersionResource, Strings)
{
    const std::pair<const char*, const char*> expected[] = {
        { "CompanyName", "Marovel Audio" },
        { "FileDescription", "Brisvantolumen" },
        { "FileVersion", "2.0.0" },
        { "ProductName", "Brisvantolumen" },
        { "ProductVersion", "2.0.0" }
    };

    for (const auto& [key, value] : expected)
        EXPECT_EQ (stringValue (key), value) << key;
}

//==============================================================================
// The loaded image's own tables, as the Windows loader reads them.
class ModuleImage : public testing::Test
{
protected:
    void SetUp() override
    {
        module = LoadLibraryA (modulePath().c_str());
        ASSERT_NE (module, nullptr) << modulePath();

        // A module handle from LoadLibraryA is the address at which the image is mapped, which is
        // what makes the header walk below possible.
        base = reinterpret_cast<const unsigned char*> (module);
        const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*> (base);
        ASSERT_EQ (dos->e_magic, IMAGE_DOS_SIGNATURE);
        nt = reinterpret_cast<const IMAGE_NT_HEADERS64*> (base + dos->e_lfanew);
        ASSERT_EQ (nt->Signature, (DWORD) IMAGE_NT_SIGNATURE);
        // The signature and file header are laid out alike in 32-bit and 64-bit images, but the
        // optional header is not. This check must pass before directory() reads through the 64-bit
        // type.
        ASSERT_EQ (nt->FileHeader.Machine, IMAGE_FILE_MACHINE_AMD64);
    }

    void TearDown() override
    {
        // TearDown also runs after a fatal failure in SetUp, when the module may never have
        // loaded.
        if (module != nullptr)
            FreeLibrary (module);
    }

    const IMAGE_DATA_DIRECTORY& directory (int entry) const { return nt->OptionalHeader.DataDirectory[entry]; }

    // Turns a relative virtual address into a pointer. Adding the base is enough because the
    // loader has already placed the sections at their virtual addresses; raw file contents would
    // need a translation per section.
    template <typename T>
    const T* at (DWORD rva) const
    {
        return reinterpret_cast<const T*> (base + rva);
    }

    HMODULE module = nullptr;
    const unsigned char* base = nullptr;
    const IMAGE_NT_HEADERS64* nt = nullptr;
};

TEST_F (ModuleImage, ExportsVstPluginMainOnly)
{
    // A zero address means there is no export directory, and at() would then return the DOS header
    // as if it were one.
    ASSERT_NE (directory (IMAGE_DIRECTORY_ENTRY_EXPORT).VirtualAddress, 0u);
    const auto* exports = at<IMAGE_EXPORT_DIRECTORY> (directory (IMAGE_DIRECTORY_ENTRY_EXPORT).VirtualAddress);

    std::vector<std::string> names;
    const auto* nameTable = at<DWORD> (exports->AddressOfNames);
    for (DWORD i = 0; i < exports->NumberOfNames; ++i)
        names.emplace_back (at<char> (nameTable[i]));

    EXPECT_EQ (names, std::vector<std::string> { "VSTPluginMain" });
    // The name table omits exports that have only an ordinal. One such extra export would leave a
    // single name but raise this count to 2.
    EXPECT_EQ (exports->NumberOfFunctions, 1u) << "an export by ordinal only";
    EXPECT_NE (GetProcAddress (module, "VSTPluginMain"), nullptr);
    EXPECT_EQ (GetProcAddress (module, "main"), nullptr);
}

TEST_F (ModuleImage, ImportsOnlySystemDlls)
{
    char systemFolder[MAX_PATH] = {};
    ASSERT_GT (GetSystemDirectoryA (systemFolder, MAX_PATH), 0u);

    std::vector<std::string> imports;
    // The import table carries no count; a descriptor with a zero Name ends it.
    for (const auto* entry = at<IMAGE_IMPORT_DESCRIPTOR> (directory (IMAGE_DIRECTORY_ENTRY_IMPORT).VirtualAddress);
         entry->Name != 0; ++entry)
        imports.push_back (lowerCase (at<char> (entry->Name)));

    // With an empty list the loop below would pass without checking anything.
    ASSERT_FALSE (imports.empty());

    for (const auto& name : imports)
    {
        // Nothing of the toolchain may be needed beside the module.
        EXPECT_EQ (name.find ("lib"), std::string::npos) << name;
        EXPECT_EQ (name.find ("zlib"), std::string::npos) << name;

        const auto inSystem = std::string (systemFolder) + "\\" + name;
        EXPECT_NE (GetFileAttributesA (inSystem.c_str()), INVALID_FILE_ATTRIBUTES) << name << " is not a system DLL";
    }
}

//==============================================================================
struct ThreadInfo
{
    std::wstring name;
    int priority;
};

// Every thread of this process that carries the given description.
std::vector<ThreadInfo> threadsNamed (const std::wstring& wanted)
{
    using GetDescription = HRESULT (WINAPI*) (HANDLE, PWSTR*);
    // Looked up at run time, so the test program still starts where kernel32 lacks the function.
    // The list is then empty, and the thread test fails at its count of one.
    auto* getDescription = reinterpret_cast<GetDescription> (reinterpret_cast<void*> (
        GetProcAddress (GetModuleHandleA ("kernel32.dll"), "GetThreadDescription")));

    std::vector<ThreadInfo> found;

    if (getDescription == nullptr)
        return found;

    const HANDLE snapshot = CreateToolhelp32Snapshot (TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return found;

    THREADENTRY32 entry {};
    // Thread32First fails unless dwSize is set beforehand.
    entry.dwSize = sizeof (entry);

    for (BOOL more = Thread32First (snapshot, &entry); more; more = Thread32Next (snapshot, &entry))
    {
        // A thread snapshot covers the whole system, whatever process ID is passed when it is
        // taken.
        if (entry.th32OwnerProcessID != GetCurrentProcessId())
            continue;

        // The thread may have ended since the snapshot, so a failed open is skipped. OpenThread
        // reports failure as null, not as INVALID_HANDLE_VALUE.
        const HANDLE thread = OpenThread (THREAD_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ThreadID);
        if (thread == nullptr)
            continue;

        PWSTR description = nullptr;
        if (SUCCEEDED (getDescription (thread, &description)) && description != nullptr)
        {
            if (wanted == description)
                found.push_back ({ description, GetThreadPriority (thread) });
            // The system allocates the description for the caller. A match has been copied into a
            // wstring by now.
            LocalFree (description);
        }

        CloseHandle (thread);
    }

    CloseHandle (snapshot);
    return found;
}

TEST (DispatcherThread, FullNameAndLowestPriority)
{
    const std::wstring name = L"VeltrosaAsyncDispatcher";
    ASSERT_TRUE (threadsNamed (name).empty()) << "left over from an earlier test";

    {
        auto plugin = vst2::Plugin::load (modulePath());
        plugin->open();

        const auto threads = threadsNamed (name);
        ASSERT_EQ (threads.size(), 1u) << "one dispatcher thread per effect";
        EXPECT_EQ (threads.front().priority, THREAD_PRIORITY_LOWEST);

        // A second effect from the same path must raise the count from 1 to 2, which shows that
        // the thread belongs to the effect and not to the module. Both effects are destroyed at
        // the end of this scope, before the final check.
        auto second = vst2::Plugin::load (modulePath());
        second->open();
        EXPECT_EQ (threadsNamed (name).size(), 2u);
    }

    // Closing the effects joins their threads.
    EXPECT_TRUE (threadsNamed (name).empty());
}
}
