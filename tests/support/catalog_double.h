#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/host_process.h"

// A real HTTPS catalog on 127.0.0.1 for the catalog client: tests/support/catalog_server.py, with
// certificates made by openssl at test time.
namespace test_support {

// Certificate authorities and server certificates made in a temporary folder.
struct TestPki {
    std::filesystem::path dir;
    std::filesystem::path ca;           // the authority the client is told to trust
    std::filesystem::path server_cert;  // for IP 127.0.0.1, from `ca`
    std::filesystem::path server_key;
    std::filesystem::path stranger_cert;  // for IP 127.0.0.1, from an authority nobody trusts
    std::filesystem::path stranger_key;
    std::filesystem::path misnamed_cert;  // from `ca`, but for the host name catalog.example only
    std::filesystem::path misnamed_key;
};

// Makes the certificates once per process (openssl must be on the search path); fails loudly.
const TestPki& test_pki();

// One server process with routes (see catalog_server.py); killed when the object goes, and ending
// itself after `lifetime_seconds` in any case. With `close_idle_connections` a connection serves
// one request and is closed when the client sends the next one on it.
class CatalogDouble {
public:
    explicit CatalogDouble(const nlohmann::json& routes, const std::filesystem::path& cert = {},
                           const std::filesystem::path& key = {}, int lifetime_seconds = 60,
                           bool close_idle_connections = false);
    ~CatalogDouble();
    CatalogDouble(const CatalogDouble&) = delete;
    CatalogDouble& operator=(const CatalogDouble&) = delete;

    int port() const { return port_; }
    std::string base() const { return "https://127.0.0.1:" + std::to_string(port_); }
    // Every request received so far, in arrival order.
    std::vector<nlohmann::json> requests() const;
    // Stops the server now (its port is then closed).
    void stop();

private:
    std::filesystem::path dir_;
    std::unique_ptr<HostChild> child_;
    int port_ = 0;
};

}  // namespace test_support
