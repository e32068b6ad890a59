// Pieces the preference tests share: a store over a fresh domain per test, one home folder
// for the whole test process, the manual runtime, and a scripted source of server defaults.
// Included by tests only.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/installed.h"
#include "foundation/locked.h"
#include "platform/concurrency/manual_runtime.h"
#include "preferences/preferences_holder.h"
#include "preferences/serverdefaults/server_default_source.h"
#include "preferences/serverdefaults/server_defaultable_preferences.h"
#include "support/test_env.h"

namespace quillet::testing {

class TestPreferences final : public PreferencesHolder {
public:
    explicit TestPreferences(std::string domain) : domain_(std::move(domain)) {}
    std::string defaultsDomainName() const override { return domain_; }

private:
    std::string domain_;
};

// Server defaults as a test sets them; set() re-resolves the registered observers, as a new
// payload does.
class FakeServerDefaults final : public ServerDefaultSource {
public:
    std::optional<ServerDefaultValue> serverDefaultValue(std::string_view key) override {
        return values_.withLock([&](auto& values) -> std::optional<ServerDefaultValue> {
            auto it = values.find(key);
            if (it == values.end()) return std::nullopt;
            return it->second;
        });
    }
    void noteExplicitChange(std::string_view key) override {
        notedKeys_.withLock([&](auto& keys) { keys.emplace_back(key); });
        if (onNote) onNote(key);
    }

    void set(std::string_view key, std::optional<ServerDefaultValue> value) {
        values_.withLock([&](auto& values) {
            if (value) {
                values.insert_or_assign(std::string(key), *value);
            } else {
                values.erase(std::string(key));
            }
        });
        ServerDefaultedObserverRegistry::reresolveAll();
    }
    std::vector<std::string> notedKeys() const { return notedKeys_.value(); }

    std::function<void(std::string_view)> onNote;

private:
    Locked<std::map<std::string, ServerDefaultValue, std::less<>>> values_;
    Locked<std::vector<std::string>> notedKeys_;
};

// Domains keep the file they were first loaded from for the process's life, so all tests
// share one home and each takes a fresh domain.
inline const std::filesystem::path& preferencesTestHome() {
    static const TempDir home;
    static const bool set = (::setenv("QUILLET_HOME", home.path().c_str(), 1), true);
    (void)set;
    return home.path();
}

class PreferencesTest : public ::testing::Test {
protected:
    void SetUp() override {
        preferencesTestHome();
        static int counter = 0;
        preferences_ = std::make_shared<TestPreferences>("app.quillet.Quillet.test.case" + std::to_string(++counter));
    }

    ManualRuntime runtime_;
    std::shared_ptr<FakeServerDefaults> server_ = std::make_shared<FakeServerDefaults>();
    ScopedInstall<std::shared_ptr<ServerDefaultSource>> serverScope_{&ServerDefaultSource::install, server_};
    std::shared_ptr<TestPreferences> preferences_;
};

}  // namespace quillet::testing
