// gh.exe of the Windows tests: runs the fake gh (fake_gh.py beside it) with the host's python3 and
// hands on its output bytes and exit status. Under Wine python3 stays a Linux program that gets no
// Windows handles, so it runs through run_host; it inherits this program's environment, GH_*
// included. The arguments that are Windows paths reach fake_gh unchanged, each preceded by the
// form in which a Linux program opens it:
//   python3 fake_gh.py --behind-shim WINDOWS HOST ... -- ARGUMENTS
#include <windows.h>

#include <cwctype>
#include <filesystem>
#include <string>
#include <vector>

#include "support/host_process.h"
#include "support/windows_text.h"

namespace {

bool is_windows_path(const std::wstring& arg) {
    return arg.size() > 2 && std::iswalpha(arg[0]) && arg[1] == L':' && (arg[2] == L'\\' || arg[2] == L'/');
}

void write_all(DWORD which, const std::string& bytes) {
    const HANDLE handle = ::GetStdHandle(which);
    for (std::size_t done = 0; done < bytes.size();) {
        DWORD written = 0;
        if (!::WriteFile(handle, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &written, nullptr) ||
            written == 0) {
            return;
        }
        done += written;
    }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    using test_support::narrow;
    std::wstring self(MAX_PATH, L'\0');
    self.resize(::GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
    try {
        std::vector<std::string> command{
            test_support::host_program("python3"),
            test_support::host_path(std::filesystem::path(self).parent_path() / "fake_gh.py"), "--behind-shim"};
        std::vector<std::string> arguments;
        for (int i = 1; i < argc; ++i) {
            arguments.push_back(narrow(argv[i]));
            if (is_windows_path(argv[i])) {
                command.push_back(arguments.back());
                command.push_back(test_support::host_path(argv[i]));
            }
        }
        command.push_back("--");
        command.insert(command.end(), arguments.begin(), arguments.end());
        const test_support::ProcessResult result = test_support::run_host(command);
        write_all(STD_OUTPUT_HANDLE, result.out);
        write_all(STD_ERROR_HANDLE, result.err);
        return result.status;
    } catch (const std::exception& e) {
        write_all(STD_ERROR_HANDLE, std::string("gh shim: ") + e.what() + "\n");
        return 127;
    }
}
