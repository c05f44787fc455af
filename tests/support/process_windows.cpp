/*
 * Runs a program to its end with its output sent to files, which are read back after it has
 * exited. The child gets its three standard streams as inherited handles, and its environment as
 * one block made of the parent's variables followed by extra_env.
 */
#include "support/process.h"

#include <stdexcept>

#include "support/paths.h"
#include "support/temp_dir.h"
#include "support/windows_text.h"

namespace test_support {

namespace {

// The TRUE makes the handle inheritable; without it the child could not write through the handle
// named in STARTUPINFOW.
HANDLE output_file(const std::filesystem::path& path) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
}

}  // namespace

ProcessResult run_process(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env) {
    TempDir dir;
    const auto out_path = dir / "stdout";
    const auto err_path = dir / "stderr";
    HANDLE out = output_file(out_path), err = output_file(err_path);
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE in =
        ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);

    // CreateProcessW may write into the command line it is given, so it needs a modifiable buffer
    // of its own.
    std::wstring command = command_line(argv);
    std::wstring block;
    if (wchar_t* env = ::GetEnvironmentStringsW()) {
        // The environment is a row of NUL-ended strings closed by an empty one, such as A=1, NUL,
        // B=2, NUL, NUL. Each step skips a string and its NUL, and the loop stops at the empty
        // string.
        for (const wchar_t* e = env; *e; e += wcslen(e) + 1) block.append(e).push_back(L'\0');
        ::FreeEnvironmentStringsW(env);
    }
    for (const std::string& e : extra_env) block.append(wide(e)).push_back(L'\0');
    // This extra NUL is the empty string that ends the new block.
    block.push_back(L'\0');

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    const std::wstring program = wide(argv.at(0));
    const BOOL started =
        ::CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE,
                         CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW, block.data(), nullptr, &startup, &process);
    ::CloseHandle(in);
    ::CloseHandle(out);
    ::CloseHandle(err);
    // Checked only after the parent's three handles are closed, so a failed start does not leave
    // them open.
    if (!started) throw std::runtime_error("cannot start " + argv[0]);
    ::WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    ::GetExitCodeProcess(process.hProcess, &code);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    ProcessResult result;
    // Codes above the int range turn negative: a crash with 0xC0000005 is reported as -1073741819.
    result.status = static_cast<int>(code);
    result.out = read_file(out_path);
    result.err = read_file(err_path);
    return result;
}

// The extension is spelled out because CreateProcessW adds none to a program passed as its first
// argument.
std::string built_program(const std::string& name) { return (binary_dir() / "bin" / (name + ".exe")).string(); }

}  // namespace test_support
