#pragma once

// A registry in memory that records every call, for the Windows file-type layout. Free of Qt, like
// the real backend.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "contract/errors.h"
#include "packer/filetypes/registry.h"

namespace test_support {

class MemoryRegistry : public packer::filetypes::Registry {
public:
    using Value = packer::filetypes::RegistryValue;

    // Key path -> value name -> value; every created key is present, also without values.
    std::map<std::string, std::map<std::string, Value>> keys;
    // "set KEY|NAME=VALUE", "read KEY|NAME", "notify", in call order.
    std::vector<std::string> calls;
    // A key whose opening fails with contract::errors::IoError.
    std::optional<std::string> failing_key;

    void set_value(const std::string& key, const std::string& name, const std::string& value) override {
        open(key);
        calls.push_back("set " + key + "|" + name + "=" + value);
        keys[key][name] = {Value::State::text, value};
    }

    Value open_and_read(const std::string& key, const std::string& name) override {
        open(key);
        calls.push_back("read " + key + "|" + name);
        const auto& values = keys[key];
        const auto found = values.find(name);
        return found == values.end() ? Value{} : found->second;
    }

    void notify_associations_changed() override { calls.emplace_back("notify"); }

    // The text of a value, or nothing when it is missing.
    std::optional<std::string> text(const std::string& key, const std::string& name = "") const {
        const auto k = keys.find(key);
        if (k == keys.end()) return std::nullopt;
        const auto v = k->second.find(name);
        if (v == k->second.end() || v->second.state != Value::State::text) return std::nullopt;
        return v->second.text;
    }

    int count(const std::string& call) const {
        int n = 0;
        for (const auto& c : calls) n += c == call;
        return n;
    }

private:
    void open(const std::string& key) {
        if (failing_key && key == *failing_key) throw contract::errors::IoError("Zugriff verweigert");
        for (std::size_t at = key.find('\\'); at != std::string::npos; at = key.find('\\', at + 1))
            keys[key.substr(0, at)];
        keys[key];
    }
};

}  // namespace test_support
