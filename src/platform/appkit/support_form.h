// SupportForm: the support-request SDK's contact form, kept local. It carries what the program
// configures (service host, form identifier, product name, subjects, message, conversation,
// languages, metadata, attachments), asks the person whether to send, and "sends" by writing
// the request into a fresh folder under the data directory, then tells its delegate.
//
// It presents a form and alerts, so it lives with appkit rather than with the system services.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "foundation/bytes.h"
#include "foundation/date.h"
#include "platform/appkit/ns_alert.h"
#include "platform/property_list.h"

namespace quillet {

// One value of the form's metadata: text, integer, Boolean, date, list of texts, or a
// dictionary from text to integer, Boolean or text.
using SupportMetadataValue =
    std::variant<std::string, std::int64_t, bool, Date, std::vector<std::string>, std::map<std::string, std::int64_t>,
                 std::map<std::string, bool>, std::map<std::string, std::string>>;

// The metadata dictionary, kept in the order its keys were first written, so that support
// reads the facts in the order the program gathers them. Setting a key again replaces its
// value where it stands.
class SupportMetadata {
public:
    struct Entry {
        std::string key;
        SupportMetadataValue value;
        friend bool operator==(const Entry&, const Entry&) = default;
    };

    void set(std::string key, SupportMetadataValue value);
    const SupportMetadataValue* find(std::string_view key) const;
    const std::vector<Entry>& entries() const { return entries_; }
    std::vector<std::string> keys() const;
    bool empty() const { return entries_.empty(); }

    friend bool operator==(const SupportMetadata&, const SupportMetadata&) = default;

private:
    std::vector<Entry> entries_;
};

struct SupportAttachment {
    Bytes data;
    std::string fileName;
    std::string mimeType;

    // A property list as a file: JSON when the name ends in ".json" (data as lower-case hex,
    // dates in ISO 8601), the XML form otherwise.
    static SupportAttachment propertyList(const PropertyList& plist, std::string fileName);
};

struct SupportSubject {
    std::string title;

    // The form's six: question, problem, feature request, testimonial, general, other.
    static const std::vector<SupportSubject>& predefined();
    friend bool operator==(const SupportSubject&, const SupportSubject&) = default;
};

// A message the person sent.
struct SupportMessage {
    std::string subject;
    std::filesystem::path folder;  // where the request was written
};

class SupportForm;

class SupportFormDelegate {
public:
    virtual ~SupportFormDelegate() = default;
    // Main thread, after the request was written.
    virtual void didSendMessage(SupportForm& form, const SupportMessage& message) = 0;
};

class SupportForm {
public:
    // The keys under which the SDK keeps its own data in the application's defaults: its
    // suggestions and its session, user and device histories. They never travel with a request.
    static constexpr std::array<std::string_view, 4> kUserDefaultsKeys = {"SupportForm_suggestions", "SessionIdHistory",
                                                                          "UserIdHistory", "pastDevicesKey"};
    // The request's own file in its folder.
    static constexpr std::string_view kRequestFileName = "request.json";

    // None while this build has no support service; start-up installs one when it has.
    static std::shared_ptr<SupportForm> shared();
    // Returns the one installed before.
    static std::shared_ptr<SupportForm> install(std::shared_ptr<SupportForm> form);

    // "support-requests" in the program's folder under Application Support.
    static std::filesystem::path defaultRequestsFolder();

    explicit SupportForm(std::filesystem::path requestsFolder = defaultRequestsFolder());
    SupportForm(const SupportForm&) = delete;
    SupportForm& operator=(const SupportForm&) = delete;

    // Main thread, all of them.
    void setApiHost(std::string host) { apiHost_ = std::move(host); }
    const std::string& apiHost() const { return apiHost_; }
    void setFormIdentifier(std::string identifier) { formIdentifier_ = std::move(identifier); }
    const std::string& formIdentifier() const { return formIdentifier_; }
    void setProductName(std::string name) { productName_ = std::move(name); }
    const std::string& productName() const { return productName_; }
    // The conversation a message continues; cleared when the form closes.
    void setThreadIdentifier(std::optional<std::string> identifier) { threadIdentifier_ = std::move(identifier); }
    const std::optional<std::string>& threadIdentifier() const { return threadIdentifier_; }
    // The message; kept when the form is closed without sending, cleared once sent.
    void setBody(std::optional<std::string> body) { body_ = std::move(body); }
    const std::optional<std::string>& body() const { return body_; }
    // The first is the one the message is sent under.
    void setSubjects(std::vector<SupportSubject> subjects) { subjects_ = std::move(subjects); }
    const std::vector<SupportSubject>& subjects() const { return subjects_; }
    void setSupportedLanguages(std::vector<std::string> languages) { languages_ = std::move(languages); }
    const std::vector<std::string>& supportedLanguages() const { return languages_; }
    void setMetadata(SupportMetadata metadata) { metadata_ = std::move(metadata); }
    const SupportMetadata& metadata() const { return metadata_; }
    // Attachments belong to one presentation: the form drops them when it closes.
    void addAttachment(SupportAttachment attachment) { attachments_.push_back(std::move(attachment)); }
    const std::vector<SupportAttachment>& attachments() const { return attachments_; }
    // Held weakly.
    void setDelegate(std::weak_ptr<SupportFormDelegate> delegate) { delegate_ = std::move(delegate); }

    // Shows the form (a modal presentation with "Send" and "Cancel"). Send writes the request
    // and tells the delegate; Cancel, or nobody answering, sends nothing. A request that cannot
    // be written is not sent: an alert says so and the delegate hears nothing.
    void present();

    // The alert that thanks the person for a sent message; the caller may change its texts.
    std::optional<NSAlert> confirmationAlert(const SupportMessage& message) const;

private:
    std::string describeForPresentation() const;
    // The folder written, or the reason nothing was.
    std::variant<std::filesystem::path, std::string> writeRequest() const;
    void close(bool sent);

    std::filesystem::path requestsFolder_;
    std::string apiHost_;
    std::string formIdentifier_;
    std::string productName_;
    std::optional<std::string> threadIdentifier_;
    std::optional<std::string> body_;
    std::vector<SupportSubject> subjects_;
    std::vector<std::string> languages_;
    SupportMetadata metadata_;
    std::vector<SupportAttachment> attachments_;
    std::weak_ptr<SupportFormDelegate> delegate_;
};

}  // namespace quillet
