#include "support/host_process.h"

#include <stdexcept>
#include <string>

#include "support/paths.h"
#include "support/windows_text.h"

// Under Wine a Windows program can start a Linux program by its path on drive Z:, which maps the
// Linux root; the Linux program gets Linux paths, which Wine's own call gives for Windows ones.
namespace test_support {

std::string host_program(const std::string& name) {
    for (const char* folder : {"/usr/bin/", "/bin/", "/usr/local/bin/"}) {
        const std::string candidate = std::string(folder) + name;
        if (std::filesystem::exists("Z:" + candidate)) return candidate;
    }
    throw std::runtime_error(name + " not found on the host (Z:/usr/bin)");
}

std::string host_path(const std::filesystem::path& path) {
    using UnixName = char*(CDECL*)(LPCWSTR);
    static const auto unix_name = reinterpret_cast<UnixName>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!unix_name) throw std::runtime_error("not running under Wine: no host paths");
    char* name = unix_name(std::filesystem::absolute(path).c_str());
    if (!name) throw std::runtime_error("no host path for " + path.string());
    std::string out(name);
    ::HeapFree(::GetProcessHeap(), 0, name);
    return out;
}

namespace {

// A fresh folder for one host run's files. Wine hands out the same process ids again in each new
// session, and a runner that is killed leaves its folder behind, with the status of a host program
// that ended later: only a folder made here and now is fresh.
std::filesystem::path run_folder() {
    static int counter = 0;
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const std::filesystem::path dir =
            base / ("host-run-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(++counter));
        if (std::filesystem::create_directory(dir)) return dir;
    }
    throw std::runtime_error("cannot make a folder for a host program's files in " + base.string());
}

std::string read_all(const std::filesystem::path& file) {
    std::error_code error;
    if (!std::filesystem::exists(file, error)) return {};
    return read_file(file);
}

// Wine hands a Linux program no Windows handles and cannot wait for it, so each one runs under a
// shell that writes its process id, output and exit status into files of a folder.
std::vector<std::string> wrapped(const std::filesystem::path& dir, const std::vector<std::string>& argv,
                                 bool background) {
    std::vector<std::string> out{host_program("sh"), "-c",
                                 background ? "echo $$ > \"$0/pid\"; exec \"$@\" >/dev/null 2>&1"
                                            : "\"$@\" >\"$0/out\" 2>\"$0/err\"; echo $? > \"$0/status.tmp\"; "
                                              "mv \"$0/status.tmp\" \"$0/status\"",
                                 host_path(dir)};
    out.insert(out.end(), argv.begin(), argv.end());
    return out;
}

void start(const std::vector<std::string>& argv) {
    std::wstring command = command_line(argv);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // The Linux root is drive Z: for the start; inside, the shell reads Linux paths.
    if (!::CreateProcessW(wide("Z:" + argv.at(0)).c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &startup, &process)) {
        throw std::runtime_error("cannot start " + argv[0]);
    }
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
}

}  // namespace

bool host_process_exists(long pid) { return pid > 0 && std::filesystem::exists("Z:/proc/" + std::to_string(pid)); }

ProcessResult run_host(const std::vector<std::string>& argv) {
    const std::filesystem::path dir = run_folder();
    start(wrapped(dir, argv, false));
    // Bounded: a host program of the tests ends in seconds.
    for (int i = 0; i < 6000 && !std::filesystem::exists(dir / "status"); ++i) ::Sleep(10);
    ProcessResult result;
    const std::string status = read_all(dir / "status");
    result.status = status.empty() ? -1 : std::stoi(status);
    result.out = read_all(dir / "out");
    result.err = read_all(dir / "err");
    std::error_code error;
    std::filesystem::remove_all(dir, error);
    return result;
}

HostChild::HostChild(const std::vector<std::string>& argv) {
    const std::filesystem::path dir = run_folder();
    start(wrapped(dir, argv, true));
    for (int i = 0; i < 1000 && read_all(dir / "pid").empty(); ++i) ::Sleep(10);
    const std::string pid = read_all(dir / "pid");
    std::error_code error;
    std::filesystem::remove_all(dir, error);
    if (pid.empty()) throw std::runtime_error("cannot start " + argv[0]);
    handle_ = std::stol(pid);
}

HostChild::~HostChild() { stop(); }

bool HostChild::running() {
    if (handle_ <= 0) return false;
    if (host_process_exists(static_cast<long>(handle_))) return true;
    handle_ = -1;
    return false;
}

void HostChild::stop() {
    if (handle_ <= 0) return;
    run_host({host_program("kill"), "-9", std::to_string(handle_)});
    for (int i = 0; i < 500 && host_process_exists(static_cast<long>(handle_)); ++i) ::Sleep(10);
    handle_ = -1;
}

}  // namespace test_support
