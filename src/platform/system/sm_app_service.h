// SMAppService: launch at login of the program itself, over the installed login-items backend.
// The real backend is an XDG autostart entry (xdg_autostart.h); tests install a simulated one.
// Nothing is cached: every status is asked afresh.
#pragma once

#include <cstdint>
#include <memory>

namespace quillet {

inline constexpr char SMAppServiceErrorDomain[] = "SMAppServiceErrorDomain";
inline constexpr std::int64_t kSMErrorInternalFailure = 2;
inline constexpr std::int64_t kSMErrorJobNotFound = 6;
inline constexpr std::int64_t kSMErrorServiceUnavailable = 7;
inline constexpr std::int64_t kSMErrorLaunchDeniedByUser = 11;

class SMAppService {
public:
    enum class Status : std::int64_t { notRegistered = 0, enabled = 1, requiresApproval = 2, notFound = 3 };

    // The program's own service.
    static SMAppService& mainApp();

    Status status() const;
    // Each throws NSError when the system refuses; the registration is then as it was.
    void registerApp();
    void unregister();

    SMAppService(const SMAppService&) = delete;
    SMAppService& operator=(const SMAppService&) = delete;

private:
    SMAppService() = default;
};

class LoginItemsBackend {
public:
    virtual ~LoginItemsBackend() = default;

    virtual SMAppService::Status mainAppStatus() = 0;
    // Registering while registered replaces the registration in one step: a failure leaves
    // the one there was.
    virtual void registerMainApp() = 0;
    virtual void unregisterMainApp() = 0;

    // The installed backend; the XDG autostart entry while nothing else is installed.
    static std::shared_ptr<LoginItemsBackend> installed();
    // Returns the previous one (none for the default); none restores the default.
    static std::shared_ptr<LoginItemsBackend> install(std::shared_ptr<LoginItemsBackend> backend);
};

}  // namespace quillet
