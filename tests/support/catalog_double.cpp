/*
 * Makes throw-away certificates with openssl and serves a catalog over HTTPS from a Python child
 * process. test_pki() builds the certificates once, and each CatalogDouble takes its pair from
 * there unless given another. The two processes talk through files in the object's own folder: the
 * routes go in before the start, the port file tells the constructor that the server listens, and
 * requests() parses the record. That folder outlives stop(), so the requests can still be read
 * until the object goes.
 */
#include "support/catalog_double.h"

#include <chrono>
#include <fstream>
#include <random>
#include <stdexcept>
#include <thread>

#include "support/host_process.h"
#include "support/paths.h"

namespace test_support {

namespace fs = std::filesystem;

namespace {

void openssl(const std::vector<std::string>& args) {
    static const std::string program = host_program("openssl");
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    const ProcessResult r = run_host(argv);
    // A failed step throws with openssl's own error text, so no later step works on missing files.
    if (r.status != 0) throw std::runtime_error("openssl failed: " + r.err);
}

std::string in(const fs::path& dir, const std::string& name) { return host_path(dir / name); }

// A self-signed authority, valid for two days. -nodes leaves the key without a passphrase, so
// openssl never stops to ask for one.
void make_authority(const fs::path& dir, const std::string& name) {
    openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
             in(dir, name + ".key"), "-out", in(dir, name + ".pem"), "-days", "2", "-subj", "/CN=" + name, "-addext",
             "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"});
}

// Makes a key and a request, then has the authority sign it, so the authority's files must already
// be in the folder. The extensions go through a file given to the signing step, as openssl does
// not copy them from the request by default. `san` is in openssl's notation, such as IP:127.0.0.1.
void make_server(const fs::path& dir, const std::string& authority, const std::string& name, const std::string& san) {
    const fs::path ext = dir / (name + ".ext");
    std::ofstream(ext) << "subjectAltName=" << san << "\nbasicConstraints=CA:FALSE\n"
                       << "keyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n";
    openssl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
             in(dir, name + ".key"), "-out", in(dir, name + ".csr"), "-subj", "/CN=" + name});
    openssl({"x509", "-req", "-in", in(dir, name + ".csr"), "-CA", in(dir, authority + ".pem"), "-CAkey",
             in(dir, authority + ".key"), "-CAcreateserial", "-days", "2", "-extfile", host_path(ext), "-out",
             in(dir, name + ".pem")});
}

fs::path fresh_dir(const std::string& prefix) {
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path dir = fs::temp_directory_path() / (prefix + std::to_string(random()));
        // False means that the name is taken, and another number is tried; other errors throw.
        if (fs::create_directory(dir)) return dir;
    }
    throw std::runtime_error("cannot make a temporary folder");
}

}  // namespace

const TestPki& test_pki() {
    // Removed with the process's other static objects.
    struct Holder {
        TestPki pki;
        ~Holder() {
            // With an error code the removal reports failure without throwing, which a destructor
            // must not do.
            std::error_code ec;
            if (!pki.dir.empty()) fs::remove_all(pki.dir, ec);
        }
    };
    // The lambda returns the TestPki and not a Holder, so no temporary Holder removes the folder
    // on its way out. If it throws, the next call starts again.
    static const Holder holder{[] {
        TestPki p;
        p.dir = fresh_dir("catalog-pki-");
        make_authority(p.dir, "test-ca");
        make_authority(p.dir, "stranger-ca");
        make_server(p.dir, "test-ca", "server", "IP:127.0.0.1");
        make_server(p.dir, "stranger-ca", "stranger", "IP:127.0.0.1");
        // Differs from the good certificate only in the name, as the stranger's differs only in
        // the issuer, so a client's two checks can be tested apart.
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
    std::ofstream(dir_ / "routes.json") << routes.dump();
    const fs::path port_file = dir_ / "port";

    // Certificate and key fall back separately, so a caller that passes one must pass the matching
    // other.
    std::vector<std::string> args{host_program("python3"),
                                  host_path(source_dir() / "tests" / "support" / "catalog_server.py"),
                                  "--cert",
                                  host_path(cert.empty() ? pki.server_cert : cert),
                                  "--key",
                                  host_path(key.empty() ? pki.server_key : key),
                                  "--routes",
                                  host_path(dir_ / "routes.json"),
                                  "--record",
                                  host_path(dir_ / "requests.jsonl"),
                                  "--port-file",
                                  host_path(port_file),
                                  "--lifetime",
                                  std::to_string(lifetime_seconds)};
    if (close_idle_connections) args.emplace_back("--close-idle");
    child_ = std::make_unique<HostChild>(args);
    // Bounded wait for the server to name its port.
    for (int i = 0; i < 200 && !fs::exists(port_file); ++i) {
        // A server that died ends the wait at once; otherwise it lasts up to 200 times 50 ms,
        // about 10 seconds.
        if (!child_->running()) {
            child_.reset();
            throw std::runtime_error("the catalog double ended before it listened");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!fs::exists(port_file)) {
        stop();
        throw std::runtime_error("the catalog double did not start");
    }
    std::ifstream(port_file) >> port_;
}

CatalogDouble::~CatalogDouble() {
    // The child goes first, since it uses files in the folder removed below.
    stop();
    std::error_code ec;
    fs::remove_all(dir_, ec);
}

// Resetting an empty pointer does nothing, so the destructor may call this again after a test has.
void CatalogDouble::stop() { child_.reset(); }

std::vector<nlohmann::json> CatalogDouble::requests() const {
    std::vector<nlohmann::json> out;
    // Opened afresh on each call, so it shows the requests up to now; without a file the result is
    // empty.
    std::ifstream in(dir_ / "requests.jsonl");
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty()) out.push_back(nlohmann::json::parse(line));
    }
    return out;
}

}  // namespace test_support
