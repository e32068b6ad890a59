// The fixture of the support-request tests: a simulated platform, a support form writing into
// the test's folder, a capture of the test's own, support settings of a configured build, and
// sources the test fills. Everything is put back afterwards.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "diagnostics/logging/diagnostic_capture.h"
#include "diagnostics/support/support_build_settings.h"
#include "diagnostics/support/support_diagnostics_sources.h"
#include "diagnostics/support/support_requests.h"
#include "foundation/identifiers/date_formatter.h"
#include "foundation/installed.h"
#include "platform/appkit/support_form.h"
#include "platform/sim/sim_test.h"

namespace quillet {

// Readable failures: metadata values print by kind.
inline void PrintTo(const SupportMetadataValue& value, std::ostream* out) {
    std::visit(
        [out](const auto& v) {
            if constexpr (std::is_same_v<std::decay_t<decltype(v)>, Date>) {
                *out << "Date(" << v.timeIntervalSince1970 << ")";
            } else {
                *out << ::testing::PrintToString(v);
            }
        },
        value);
}

namespace testing {

inline constexpr const char kTestFormIdentifier[] = "abcdefghijklmnopqrstuvwxyz";

class SupportRequestTest : public sim::SimTest {
protected:
    // Installs `next` in place of the test's earlier sources.
    static void install(SupportDiagnosticsSources next) { SupportDiagnosticsSources::install(std::move(next)); }

    // The metadata of a request made now.
    SupportMetadata gather() {
        SupportRequests::addMetadata(*form, SupportRequests::dateFormatter());
        return form->metadata();
    }

    // A capture that runs, as after the start-diagnostics command and its relaunch, with one
    // line of its own.
    void startCapture() {
        capture.prepareCapture();
        capture.resumeAtLaunch();
        capture.append(DLS::kEventLabel, "a line of the capture");
    }

    std::filesystem::path requestsFolder() const { return sim.home() / "requests"; }
    // The folders of the requests sent so far.
    std::vector<std::filesystem::path> sentRequests() const {
        std::vector<std::filesystem::path> folders;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(requestsFolder(), ec))
            folders.push_back(entry.path());
        return folders;
    }

    DLS capture{sim.home() / "capture.sealed"};
    std::shared_ptr<SupportForm> form = std::make_shared<SupportForm>(requestsFolder());
    std::shared_ptr<SupportRequests> requests = std::make_shared<SupportRequests>(capture);

private:
    ScopedInstall<std::shared_ptr<SupportForm>> formInstall_{&SupportForm::install, form};
    ScopedInstall<SupportBuildSettings> settings_{&SupportBuildSettings::install,
                                                  {"support.example", kTestFormIdentifier, "help@example.com"}};
    ScopedInstall<SupportDiagnosticsSources> sources_{&SupportDiagnosticsSources::install, {}};
};

}  // namespace testing
}  // namespace quillet
