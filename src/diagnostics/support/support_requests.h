// SupportRequests: writing to the maker's support from inside the program. A request fills the
// support form (subjects, message, languages), hands it the diagnostic metadata and files, and
// shows it; once the message is sent the diagnostic capture ends and its file goes. Without a
// support form the person's mail program opens a message to the support address instead.
// Main thread, every member.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/appkit/support_form.h"
#include "preferences/urlcommands/url_command_services.h"

namespace quillet {

class DateFormatter;
class DLS;

class SupportRequests final : public SupportRequestService,
                              public SupportFormDelegate,
                              public std::enable_shared_from_this<SupportRequests> {
public:
    static constexpr const char kProductName[] = "Quillet";
    static constexpr std::string_view kSupportedLanguages[] = {"en", "de"};

    // Localisable texts; each comment is the translator's note.
    // Subject template for support request emails.
    static constexpr const char kMailSubjectTemplate[] = "%@ %@/%@ (macOS %@) support request";
    // Pre-filled support request text when showing a support form programmatically.
    static constexpr const char kContinuedConversationText[] = "Please find the requested information attached.";
    // Title of the alert after a user sent a support request.
    static constexpr const char kConfirmationTitle[] = "Thank you for contacting us!";
    // Message of the alert after a user sent a support request.
    static constexpr const char kConfirmationMessage[] = "Your message has been sent.";
    // Title of the alert when this build has neither a support form nor a support address.
    static constexpr const char kNotConfiguredTitle[] = "Support Is Not Set Up in This Build";
    // Message of that alert.
    static constexpr const char kNotConfiguredMessage[] =
        "This build of Quillet has no support service and no support e-mail address, so nothing can be sent from "
        "here. Nothing was sent.";
    // Title of the alert when no mail program could be opened for the support address.
    static constexpr const char kMailNotOpenedTitle[] = "Your Mail Program Could Not Be Opened";
    // Message of that alert; %@ is the support e-mail address.
    static constexpr const char kMailNotOpenedMessage[] = "Please write to %@ instead.";

    // The one the program uses; the capture it ends is the process's.
    static std::shared_ptr<SupportRequests> sharedInstance();

    // Tests give a capture of their own; create with std::make_shared.
    explicit SupportRequests(DLS& capture);

    // Every argument is optional: a message to add below what the form holds, a subject to
    // offer first, files the caller has already wrapped, the conversation the message continues.
    void createRequest(const std::optional<std::string>& body, const std::optional<std::string>& customSubject,
                       std::vector<SupportAttachment> extraAttachments, const std::optional<std::string>& threadId);
    // SupportRequestService: the links' request, with no attachments of the caller's.
    void createRequest(const std::optional<std::string>& body, const std::optional<std::string>& customSubject,
                       const std::optional<std::string>& threadId) override;
    // SupportFormDelegate
    void didSendMessage(SupportForm& form, const SupportMessage& message) override;

    // ---- diagnostics ------------------------------------------------------------------

    // Locale "en_US_POSIX", medium date, no time: dates written as text in the metadata.
    static const DateFormatter& dateFormatter();
    // Replaces the form's metadata with the facts of this moment, in their fixed order.
    static void addMetadata(SupportForm& form, const DateFormatter& dateFormatter);
    // The persistent domain as a property-list attachment, without the support form's own
    // keys and the custom instructions, data values as hex text.
    static void attachPreferences(SupportForm& form, std::string_view domainName, std::string fileName);
    // The capture file as it lies on disk, written out first when lines are still in memory;
    // nothing when there is no capture or its file cannot be read. Not from the capture's queue.
    static void attachCapture(SupportForm& form, DLS& capture);

    // The model files of the folder (names ending in ".gguf", sorted), each as its
    // description; none when the folder cannot be listed.
    static std::optional<std::vector<std::string>> modelFiles(const std::filesystem::path& folder);
    // "q.gguf (2.00 GB)", or the name alone when its size cannot be read.
    static std::string modelFileDescription(std::string_view fileName, const std::filesystem::path& folder);
    // The joined shortcut texts, " suppressed by “", the name, "”".
    static std::string suppressedByText(std::string_view joined, std::string_view appName);

    // ---- mail fallback ----------------------------------------------------------------

    // The template filled with the bundle's name, version and build and the system's version.
    static std::string mailSubject();

private:
    void mailFallback();

    DLS& capture_;
};

// Start-up: the support form when this build has a support service, and the contactSupport
// link's request. Shutdown puts back none of either.
void installSupportRequests();
void uninstallSupportRequests();

}  // namespace quillet
