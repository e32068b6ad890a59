// SimPlatform: the whole simulated platform for a test or the demo. It installs the
// simulated system (with its power sources and login items), desktop, network, modal answers,
// process launcher and cloud, points QUILLET_HOME at a fresh folder and empties the standard and
// global user-defaults domains; when it goes, it puts back the previous backends, environment
// and domains and removes the folder. Given a folder to keep (the demo's QUILLET_HOME), the
// domains hold that home's stored settings instead, as the program run there reads them.
//
//   ManualRuntime runtime;
//   sim::SimPlatform sim;
//   sim.system().setChipName("Apple M3 Max");
//   sim.desktop().permissions().screenRecording = false;
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/installed.h"
#include "platform/property_list.h"
#include "platform/sim/cloud/sim_cloud_service.h"
#include "platform/sim/net/scripted_transport.h"
#include "platform/sim/sim_desktop.h"
#include "platform/sim/sim_modal.h"
#include "platform/sim/sim_process_launcher.h"
#include "platform/sim/sim_system.h"
#include "platform/sim/sim_text_recognizer.h"

namespace quillet::sim {

class SimPlatform {
public:
    struct Options {
        // An existing folder QUILLET_HOME names while the platform is installed, left in place
        // afterwards; none: a fresh temporary folder, removed when the platform goes.
        std::optional<std::filesystem::path> home;
    };

    SimPlatform();
    explicit SimPlatform(Options options);
    ~SimPlatform();
    SimPlatform(const SimPlatform&) = delete;
    SimPlatform& operator=(const SimPlatform&) = delete;

    SimSystem& system() { return *system_; }
    SimDesktop& desktop() { return *desktop_; }
    SimModal& modal() { return modal_; }
    SimProcessLauncher& processLauncher() { return processLauncher_; }
    // The network behind the shared URL session and every session made without a transport.
    ScriptedTransport& network() { return *network_; }
    // The cloud and the simulated machines beside the running one: their keychains and device
    // facts answer Keychain::forDevice and DeviceFacts::forDevice.
    SimCloudService& cloud() { return *cloud_; }
    // The text recogniser behind the recognition requests.
    SimTextRecognizer& textRecognizer() { return *textRecognizer_; }
    // The folder QUILLET_HOME names while the platform is installed.
    const std::filesystem::path& home() const { return homeFolder_.path; }
    // Whether that folder is removed when the platform goes.
    bool homeIsTemporary() const { return homeFolder_.temporary; }

private:
    // Declared first: the folder and environment outlast the backends that may write there.
    struct Home {
        explicit Home(std::optional<std::filesystem::path> kept);
        ~Home();
        std::filesystem::path path;
        std::optional<std::string> previous;
        bool temporary = true;
    };
    // A fresh home: both domains empty. A kept one: both hold what its settings files hold;
    // a domain that already reads the kept home's file (the program was started with that
    // QUILLET_HOME) is left as it is, and what the session writes stays in the home.
    struct Domains {
        explicit Domains(const Home& home);
        ~Domains();
        struct Saved {
            bool replaced = false;
            std::optional<PropertyList::Dictionary> values;
        };
        Saved standard;
        Saved global;

    private:
        static Saved install(std::string_view domainName, bool kept);
        static void restore(std::string_view domainName, const Saved& saved);
    };

    Home homeFolder_;
    Domains domains_{homeFolder_};
    std::shared_ptr<SimSystem> system_ = std::make_shared<SimSystem>();
    std::shared_ptr<SimDesktop> desktop_ = std::make_shared<SimDesktop>();
    ScopedInstall<std::shared_ptr<SystemBackend>> systemInstall_{&SystemBackend::install, system_};
    ScopedInstall<std::shared_ptr<PowerSourcesBackend>> powerInstall_{&PowerSourcesBackend::install,
                                                                      system_->powerBackend()};
    ScopedInstall<std::shared_ptr<LoginItemsBackend>> loginItemsInstall_{&LoginItemsBackend::install,
                                                                         system_->loginItemsBackend()};
    ScopedInstall<std::shared_ptr<AppKitBackend>> appkitInstall_{&AppKitBackend::install, desktop_};
    ScopedInstall<std::shared_ptr<AccessibilityBackend>> accessibilityInstall_{&AccessibilityBackend::install,
                                                                               desktop_};
    ScopedInstall<std::shared_ptr<EventsBackend>> eventsInstall_{&EventsBackend::install, desktop_};
    std::shared_ptr<ScriptedTransport> network_ = std::make_shared<ScriptedTransport>();
    ScopedInstall<std::shared_ptr<HTTPTransport>> networkInstall_{&HTTPTransport::install, network_};
    std::shared_ptr<SimTextRecognizer> textRecognizer_ = std::make_shared<SimTextRecognizer>();
    ScopedInstall<std::shared_ptr<TextRecognitionBackend>> textRecognizerInstall_{&TextRecognitionBackend::install,
                                                                                  textRecognizer_};
    std::shared_ptr<SimCloudService> cloud_ = std::make_shared<SimCloudService>(homeFolder_.path);
    ScopedInstall<std::shared_ptr<DeviceKeychains>> deviceKeychainsInstall_{&DeviceKeychains::install, cloud_};
    ScopedInstall<std::shared_ptr<OtherMachinesBackend>> otherMachinesInstall_{&OtherMachinesBackend::install, cloud_};
    ScopedInstall<std::shared_ptr<CloudDatabaseService>> cloudStoreInstall_{&CloudDatabaseService::install, cloud_};
    ScopedInstall<std::shared_ptr<CloudAccountKeys>> cloudKeysInstall_{&CloudAccountKeys::install, cloud_};
    SimModal modal_;
    SimProcessLauncher processLauncher_;
};

}  // namespace quillet::sim
