/*
 * Runs a real HTTPS server as a child process for tests. The certificates are made once per
 * process by calling openssl and shared by all servers, while each server has its own folder for
 * routes, recorded requests and port number. The constructor writes the routes, starts python3 and
 * waits for the port file. Requests are read back from the record file, and the destructor stops
 * the server before it deletes the folder.
 */
#include "support/catalog_double.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/paths.h"
#include "support/process.h"

// POSIX leaves this declaration to the program. Passing it on gives the server the environment of
// the test process.
extern char** environ;

namespace test_support {

namespace fs = std::filesystem;

namespace {

// A program on the search path, or an error naming it.
std::string on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        // An empty entry on the search path stands for the current folder. An unset PATH gives no
        // entries at all and ends in the error below.
        const fs::path candidate = fs::path(dir.empty() ? "." : dir) / name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    throw std::runtime_error(name + " not found on the search path");
}

void openssl(const std::vector<std::string>& args) {
    // Looked up on the first call and kept. If the lookup throws, the static stays uninitialised
    // and the next call tries again.
    static const std::string program = on_path("openssl");
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    const ProcessResult r = run_process(argv);
    if (r.status != 0) throw std::runtime_error("openssl failed: " + r.err);
}

// Leaves name.key and name.pem in the folder, where make_server looks for them. The certificate
// signs itself, and the CA and keyCertSign extensions are what entitle it to sign others.
void make_authority(const fs::path& dir, const std::string& name) {
    openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
             "-keyout", (dir / (name + ".key")).string(), "-out", (dir / (name + ".pem")).string(), "-days", "2",
             "-subj", "/CN=" + name, "-addext", "basicConstraints=critical,CA:TRUE",
             "-addext", "keyUsage=critical,keyCertSign,cRLSign"});
}

// The authority must already have been made in the same folder. For "server" this writes
// server.ext, server.key, server.csr and finally server.pem, signed with the authority's key.
void make_server(const fs::path& dir, const std::string& authority, const std::string& name, const std::string& san) {
    // The extensions go in at the signing step through this file, since the request made below
    // carries none.
    const fs::path ext = dir / (name + ".ext");
    std::ofstream(ext) << "subjectAltName=" << san << "\nbasicConstraints=CA:FALSE\n"
                       << "keyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n";
    openssl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
             "-keyout", (dir / (name + ".key")).string(), "-out", (dir / (name + ".csr")).string(),
             "-subj", "/CN=" + name});
    openssl({"x509", "-req", "-in", (dir / (name + ".csr")).string(), "-CA", (dir / (authority + ".pem")).string(),
             "-CAkey", (dir / (authority + ".key")).string(), "-CAcreateserial", "-days", "2",
             "-extfile", ext.string(), "-out", (dir / (name + ".pem")).string()});
}

fs::path fresh_dir(const std::string& prefix) {
    // mkdtemp replaces the six X in place, so it needs a writable string that ends in them; the
    // same string then holds the real name.
    std::string tmpl = (fs::temp_directory_path() / (prefix + "XXXXXX")).string();
    if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder");
    return tmpl;
}

}  // namespace

const TestPki& test_pki() {
    // Removed with the process's other static objects.
    struct Holder {
        TestPki pki;
        // The error code keeps a failed removal from throwing out of a destructor. The check for
        // an empty path covers a holder without a folder.
        ~Holder() {
            std::error_code ec;
            if (!pki.dir.empty()) fs::remove_all(pki.dir, ec);
        }
    };
    // A function-local static is set up once even when threads race for it, and a failure that
    // throws is retried on the next call.
    static const Holder holder{[] {
        TestPki p;
        p.dir = fresh_dir("catalog-pki-");
        // Both authorities come first because the server certificates below are signed with their
        // keys.
        make_authority(p.dir, "test-ca");
        make_authority(p.dir, "stranger-ca");
        make_server(p.dir, "test-ca", "server", "IP:127.0.0.1");
        make_server(p.dir, "stranger-ca", "stranger", "IP:127.0.0.1");
        make_server(p.dir, "test-ca", "misnamed", "DNS:catalog.example");
        p.ca = p.dir / "test-ca.pem";
        p.server_cert = p.dir / "server.pem";
        p.server_key = p.dir / "server.key";
        p.stranger_cert = p.dir / "stranger.pem";
        p.stranger_key = p.dir / "stranger.key";
        p.misnamed_cert = p.dir / "misnamed.pem";
        p.misnamed_key = p.dir / "misnamed.key";
        return p;
    }()};
    return holder.pki;
}

CatalogDouble::CatalogDouble(const nlohmann::json& routes, const fs::path& cert, const fs::path& key,
                             int lifetime_seconds, bool close_idle_connections) {
    const TestPki& pki = test_pki();
    dir_ = fresh_dir("catalog-double-");
    // The unnamed stream is closed at the end of this statement, so the routes are fully written
    // before the server starts.
    std::ofstream(dir_ / "routes.json") << routes.dump();
    const fs::path port_file = dir_ / "port";

    std::vector<std::string> args{"python3",
                                  (source_dir() / "tests" / "support" / "catalog_server.py").string(),
                                  "--cert", (cert.empty() ? pki.server_cert : cert).string(),
                                  "--key", (key.empty() ? pki.server_key : key).string(),
                                  "--routes", (dir_ / "routes.json").string(),
                                  "--record", (dir_ / "requests.jsonl").string(),
                                  "--port-file", port_file.string(),
                                  "--lifetime", std::to_string(lifetime_seconds)};
    if (close_idle_connections) args.emplace_back("--close-idle");
    std::vector<char*> argv;
    // These pointers refer into args, so args must be complete by now; adding to it later could
    // move the strings and leave the pointers dangling.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    // Reports failure through its return value, an error number, and not through -1 and errno.
    if (posix_spawnp(&pid, "python3", nullptr, nullptr, argv.data(), environ) != 0) {
        throw std::runtime_error("cannot start python3 for the catalog double");
    }
    pid_ = pid;
    // Bounded wait for the server to name its port.
    for (int i = 0; i < 200 && !fs::exists(port_file); ++i) {
        int status = 0;
        // WNOHANG returns 0 while the child runs. When it returns the id, the child has been
        // reaped and the id may be reused, so it is forgotten before throwing.
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            throw std::runtime_error("the catalog double ended before it listened");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!fs::exists(port_file)) {
        // A constructor that throws does not run the destructor, so the child has to be ended
        // here.
        stop();
        throw std::runtime_error("the catalog double did not start");
    }
    std::ifstream(port_file) >> port_;
}

CatalogDouble::~CatalogDouble() {
    // First, so that the server can no longer write into the folder while it is being removed.
    stop();
    std::error_code ec;
    fs::remove_all(dir_, ec);
}

void CatalogDouble::stop() {
    // Makes a second call harmless. It also protects the kill below, since an id of -1 would
    // signal every process the user may signal.
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    int status = 0;
    // Waits until the child is really gone, which leaves no zombie and means its port is closed on
    // return.
    waitpid(pid_, &status, 0);
    pid_ = -1;
}

// Each non-empty line is one JSON value, and a malformed line throws. Without a record file the
// result is empty. It still works after stop(), because the folder stays until the destructor.
std::vector<nlohmann::json> CatalogDouble::requests() const {
    std::vector<nlohmann::json> out;
    std::ifstream in(dir_ / "requests.jsonl");
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty()) out.push_back(nlohmann::json::parse(line));
    }
    return out;
}

}  // namespace test_support
