// What only Windows has: backslashes and drive roots, names that ignore letter case, and access
// lists on folders.
#include <gtest/gtest.h>

#include <windows.h>
#include <sddl.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "contract/listing_key.h"
#include "packer/system/files.h"
#include "support/temp_dir.h"

namespace {

namespace files = packer::system::files;
namespace fsys = std::filesystem;

TEST(FilesWindows, FinalNameKnowsBackslashesAndDriveRoots) {
    // The separator after a drive stays, because "C:" alone means the current folder on that
    // drive, not its root.
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"a\\b\\", L"a\\b"}, {L"a\\b\\\\", L"a\\b"}, {L"a\\b\\.", L"a\\b"}, {L"a\\b\\.\\", L"a\\b"},
        {L"a\\b/", L"a\\b"},  {L"C:\\", L"C:\\"},     {L"C:\\\\", L"C:\\"},  {L"C:/", L"C:/"},
        {L"C:\\.", L"C:\\"},  {L"C:\\x\\", L"C:\\x"}, {L"\\", L"\\"},        {L"a\\b\\..", L"a\\b\\.."},
    };
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(files::final_name(path).native(), std::wstring(expected)) << fsys::path(path).string();
}

TEST(FilesWindows, ListingIgnoresLetterCaseForEndingAndOrder) {
    std::vector<std::wstring> names = {L"b.json", L"A.JSON", L"\u00c4.Json", L"c.json", L"B.txt"};
    std::vector<std::string> keys;
    for (const auto& name : names) keys.push_back(contract::installed::listing_key(name));
    EXPECT_EQ(keys[1], "a.json");
    EXPECT_EQ(keys[2], "\xc3\xa4.json");  // ä: upper case outside ASCII folds as well
    // Plain byte order is enough once the keys are folded; "ä" comes last because its first byte,
    // 0xC3, is above all ASCII.
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<std::string>{"a.json", "b.json", "b.txt", "c.json", "\xc3\xa4.json"}));
}

// Gives the folder an access list that lets the current user read and list it, nothing more.
void allow_only_reading(const fsys::path& dir) {
    // The ASSERT macros return from the function they stand in, which must therefore be void.
    // Results are kept in variables so that handles and memory are released before a check can
    // return.
    HANDLE token = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    std::vector<unsigned char> user(512);
    DWORD size = 0;
    const BOOL got = GetTokenInformation(token, TokenUser, user.data(), static_cast<DWORD>(user.size()), &size);
    CloseHandle(token);
    ASSERT_TRUE(got);
    wchar_t* sid = nullptr;
    ASSERT_TRUE(ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &sid));
    // "D:P" starts an access list that takes no entries from the parent folder; inherited ones
    // could otherwise still allow writing. The single entry allows (A) file read (FR) and execute
    // (FX) to the user's SID. The SID text is copied here, so it can be freed next.
    const std::wstring sddl = L"D:P(A;;FRFX;;;" + std::wstring(sid) + L")";
    LocalFree(sid);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_TRUE(
        ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr));
    const BOOL set = SetFileSecurityW(dir.c_str(), DACL_SECURITY_INFORMATION, descriptor);
    LocalFree(descriptor);
    ASSERT_TRUE(set);
}

TEST(FilesWindows, MayWriteAsksTheFoldersAccessList) {
    test_support::TempDir temp;
    EXPECT_TRUE(files::may_write(temp.path()));
    // Only an existing folder qualifies: a missing path and a plain file both give false, not an
    // error.
    EXPECT_FALSE(files::may_write(temp / "missing"));
    EXPECT_FALSE(files::may_write(temp.write("file.txt", "x")));

    const fsys::path locked = temp / "locked";
    fsys::create_directory(locked);
    allow_only_reading(locked);
    // The folder was created by this same user, so the refusal comes from the access list, not
    // from a missing path.
    EXPECT_FALSE(files::may_write(locked));
}

}  // namespace
