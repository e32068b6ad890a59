/*
 * Builds a support request from the form's fields, asks the person about it, and stores it on
 * disk. On Send, a fresh folder is made, attachments are written first and the JSON description
 * last; only then is the form cleared and the delegate told. A failed write removes the folder and
 * leads to a warning alert instead. Property lists and metadata reach JSON through visitors that
 * share one date format. The installed form sits in a process-wide slot, while a form's own fields
 * have no lock and rely on main-thread use.
 */
#include "platform/appkit/support_form.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <ctime>
#include <nlohmann/json.hpp>
#include <set>
#include <system_error>

#include "foundation/codecs/hex.h"
#include "foundation/locked.h"
#include "platform/concurrency/thread_checks.h"
#include "platform/system/bundle.h"
#include "platform/system/directories.h"
#include "platform/system/files.h"

namespace quillet {

namespace {

using json = nlohmann::ordered_json;

constexpr std::string_view kSendButton = "Send";
constexpr std::string_view kCancelButton = "Cancel";
constexpr std::string_view kRequestsFolderName = "support-requests";

// The function-local static is built on first use, so the slot is ready even for a caller that
// runs during static initialisation.
Locked<std::shared_ptr<SupportForm>>& sharedSlot() {
    static Locked<std::shared_ptr<SupportForm>> slot;
    return slot;
}

// "%Y-%m-%dT%H:%M:%SZ" or, with `compact`, "%Y%m%dT%H%M%SZ"; whole seconds.
std::string utcText(Date date, bool compact) {
    // floor() moves times before 1970 to the second that contains them: -0.5 becomes -1, which is
    // 23:59:59 on the day before, where a bare cast would give 0.
    const auto seconds = static_cast<std::time_t>(std::floor(date.timeIntervalSince1970));
    std::tm parts{};
    // gmtime_r gives null when the year does not fit in tm. The zero text has the same shape as a
    // normal one, so callers need no error path.
    if (!::gmtime_r(&seconds, &parts)) return compact ? "00000000T000000Z" : "0000-00-00T00:00:00Z";
    // The long form takes 20 characters with a four-digit year, and at most 27 with the longest
    // signed year a tm holds, so 32 leaves room for the terminator.
    char text[32];
    std::strftime(text, sizeof text, compact ? "%Y%m%dT%H%M%SZ" : "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

// Calls itself for list elements and dictionary values, so the recursion is as deep as the
// property list is nested.
json plistToJSON(const PropertyList& plist) {
    return std::visit(
        [](const auto& value) -> json {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, Bytes>) {
                return hexString(value);
            } else if constexpr (std::is_same_v<T, Date>) {
                return utcText(value, false);
            } else if constexpr (std::is_same_v<T, PropertyList::Array>) {
                // Starting from an explicit array makes an empty list come out as [], where a
                // default json would stay null. The object below starts the same way for {}.
                json array = json::array();
                for (const auto& element : value) array.push_back(plistToJSON(element));
                return array;
            } else if constexpr (std::is_same_v<T, PropertyList::Dictionary>) {
                json object = json::object();
                for (const auto& [key, element] : value) object[key] = plistToJSON(element);
                return object;
            } else {
                // The other alternatives convert directly; one that json cannot take would stop
                // the build here.
                return value;
            }
        },
        plist.value());
}

// json is the ordered variety, so the object keeps the order of entries(). Dates need their own
// branch because JSON has no date type.
json metadataToJSON(const SupportMetadata& metadata) {
    json object = json::object();
    for (const auto& entry : metadata.entries()) {
        object[entry.key] = std::visit(
            [](const auto& value) -> json {
                using T = std::decay_t<decltype(value)>;
                if constexpr (std::is_same_v<T, Date>) {
                    return utcText(value, false);
                } else {
                    return value;
                }
            },
            entry.value);
    }
    return object;
}

// Invalid UTF-8 is written with replacement characters rather than failing the request.
std::string dump(const json& value) { return value.dump(2, ' ', false, json::error_handler_t::replace) + "\n"; }

// A name an attachment file can have in the request's folder: one plain path component,
// different from the request's file and from the attachments before it.
std::string storedFileName(const std::string& wanted, std::size_t index, std::set<std::string>& taken) {
    std::string name = wanted;
    // The length 2 is given so that the NUL counts as a searched character; a plain literal would
    // end there and look for the slash alone.
    const bool plain = !name.empty() && name != "." && name != ".." &&
                       name.find_first_of(std::string_view("/\0", 2)) == std::string::npos;
    // Numbers count from 1: "../escape.txt" as the first attachment becomes "attachment-1".
    if (!plain) name = "attachment-" + std::to_string(index + 1);
    // The position sets a repeated name apart: "notes.txt" at index 4, after an earlier one,
    // becomes "5-notes.txt".
    if (taken.contains(name)) name = std::to_string(index + 1) + "-" + name;
    taken.insert(name);
    return name;
}

// A new folder for one request, named after the time; never one that exists already.
std::variant<std::filesystem::path, std::error_code> makeRequestFolder(const std::filesystem::path& parent) {
    if (auto error = createDirectories(parent, 0700)) return error;
    const std::string stamp = utcText(Date::now(), true);
    // mkdir both tests for the name and claims it, so two requests in the same second cannot end
    // up sharing a folder. A separate existence check would leave a gap between the two steps.
    for (int attempt = 1; attempt < 1000; ++attempt) {
        // The first try is the bare stamp, such as "20250101T000000Z"; later tries add "-2", "-3"
        // and so on, up to "-999".
        const auto folder = parent / (attempt == 1 ? stamp : stamp + "-" + std::to_string(attempt));
        if (::mkdir(folder.c_str(), 0700) == 0) return folder;
        // Only a taken name is worth another try; a different error, such as a missing permission,
        // is returned at once.
        if (errno != EEXIST) return std::error_code(errno, std::generic_category());
    }
    return std::make_error_code(std::errc::file_exists);
}

}  // namespace

// ---- values ---------------------------------------------------------------------------

void SupportMetadata::set(std::string key, SupportMetadataValue value) {
    // Entries are added nowhere else, so this search is what keeps keys unique.
    for (auto& entry : entries_) {
        if (entry.key == key) {
            entry.value = std::move(value);
            return;
        }
    }
    entries_.push_back({std::move(key), std::move(value)});
}

// Null when the key is absent. The pointer leads into the vector, so a later set() that adds a key
// can leave it dangling.
const SupportMetadataValue* SupportMetadata::find(std::string_view key) const {
    for (const auto& entry : entries_) {
        if (entry.key == key) return &entry.value;
    }
    return nullptr;
}

std::vector<std::string> SupportMetadata::keys() const {
    std::vector<std::string> keys;
    for (const auto& entry : entries_) keys.push_back(entry.key);
    return keys;
}

SupportAttachment SupportAttachment::propertyList(const PropertyList& plist, std::string fileName) {
    SupportAttachment attachment;
    // The suffix test is case-sensitive: "a.JSON" takes the property-list branch.
    if (fileName.ends_with(".json")) {
        const std::string text = dump(plistToJSON(plist));
        attachment.data.assign(text.begin(), text.end());
        attachment.mimeType = "application/json";
    } else {
        try {
            attachment.data = PropertyListSerialization::data(plist);
        } catch (const PropertyListError&) {
            // A value the XML form cannot carry: the JSON form carries everything.
            const std::string text = dump(plistToJSON(plist));
            attachment.data.assign(text.begin(), text.end());
        }
        attachment.mimeType = "application/x-plist";
    }
    attachment.fileName = std::move(fileName);
    return attachment;
}

const std::vector<SupportSubject>& SupportSubject::predefined() {
    static const std::vector<SupportSubject> subjects = {
        {"Question"}, {"Problem"}, {"Feature Request"}, {"Testimonial"}, {"General"}, {"Other"},
    };
    return subjects;
}

// ---- the form -------------------------------------------------------------------------

std::shared_ptr<SupportForm> SupportForm::shared() { return sharedSlot().value(); }

// Installing null empties the slot, and shared() then returns null. The returned pointer lets a
// caller put the earlier form back.
std::shared_ptr<SupportForm> SupportForm::install(std::shared_ptr<SupportForm> form) {
    return sharedSlot().exchange(std::move(form));
}

std::filesystem::path SupportForm::defaultRequestsFolder() {
    return FileManager::defaultManager().url(SearchPathDirectory::applicationSupport) / kBundleIdentifier /
           kRequestsFolderName;
}

// Nothing is created on disk here; the folder is first made when a request is written.
SupportForm::SupportForm(std::filesystem::path requestsFolder) : requestsFolder_(std::move(requestsFolder)) {}

// Shows names, sizes and counts, not the contents of attachments or metadata. A missing message
// and an empty one both read "(empty)".
std::string SupportForm::describeForPresentation() const {
    std::string text = "Subject: ";
    text.append(subjects_.empty() ? std::string("(none)") : subjects_.front().title);
    text.append("\n\nMessage:\n");
    text.append(body_ && !body_->empty() ? *body_ : std::string("(empty)"));
    text.append("\n\nAttached:");
    if (attachments_.empty()) text.append(" nothing");
    for (std::size_t i = 0; i < attachments_.size(); ++i) {
        text.append(i == 0 ? " " : ", ")
            .append(attachments_[i].fileName)
            .append(" (")
            .append(std::to_string(attachments_[i].data.size()))
            .append(" bytes)");
    }
    text.append("\nDiagnostic details: ").append(std::to_string(metadata_.entries().size()));
    return text;
}

// Works on const state, so a failed write leaves the form as it was. The string alternative is
// text meant for the person, made of the path and the system's message.
std::variant<std::filesystem::path, std::string> SupportForm::writeRequest() const {
    auto made = makeRequestFolder(requestsFolder_);
    if (auto* error = std::get_if<std::error_code>(&made)) return requestsFolder_.string() + ": " + error->message();
    const auto folder = std::get<std::filesystem::path>(made);

    json request = json::object();
    request["apiHost"] = apiHost_;
    request["formIdentifier"] = formIdentifier_;
    request["productName"] = productName_;
    request["createdAt"] = utcText(Date::now(), false);
    // Without subjects this is null, while "subjects" is still written as an empty array.
    request["subject"] = subjects_.empty() ? json() : json(subjects_.front().title);
    json subjects = json::array();
    for (const auto& subject : subjects_) subjects.push_back(subject.title);
    request["subjects"] = subjects;
    // A missing message is stored as "", so the file does not tell it apart from an empty one.
    request["body"] = body_.value_or("");
    request["threadIdentifier"] = threadIdentifier_ ? json(*threadIdentifier_) : json();
    request["supportedLanguages"] = languages_;
    request["metadata"] = metadataToJSON(metadata_);

    // Reserving the request's own name first keeps an attachment called "request.json" from being
    // overwritten by the description.
    std::set<std::string> taken{std::string(kRequestFileName)};
    json attachments = json::array();
    std::string failure;
    for (std::size_t i = 0; i < attachments_.size() && failure.empty(); ++i) {
        const auto& attachment = attachments_[i];
        const std::string name = storedFileName(attachment.fileName, i, taken);
        if (auto error = atomicWrite(folder / name, attachment.data, 0600)) {
            failure = (folder / name).string() + ": " + error.message();
            break;
        }
        // Records the name used on disk, which can differ from the one the attachment came with.
        // The braced pairs become a JSON object because each starts with a string.
        attachments.push_back(
            {{"fileName", name}, {"mimeType", attachment.mimeType}, {"size", attachment.data.size()}});
    }
    request["attachments"] = attachments;
    if (failure.empty()) {
        // Written after the attachments, so a folder that holds this file also holds the files it
        // lists.
        if (auto error = atomicWrite(folder / kRequestFileName, dump(request), 0600)) {
            failure = (folder / kRequestFileName).string() + ": " + error.message();
        }
    }
    if (!failure.empty()) {
        // Half a request is no request: nothing of it stays behind.
        std::error_code ignored;
        // The error_code overload keeps a failed clean-up from throwing, and the caller still gets
        // the original reason.
        std::filesystem::remove_all(folder, ignored);
        return failure;
    }
    return folder;
}

// Subjects, languages, metadata and the delegate outlast a close, so a later presentation starts
// with them.
void SupportForm::close(bool sent) {
    attachments_.clear();
    threadIdentifier_.reset();
    if (sent) body_.reset();
}

void SupportForm::present() {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    NSAlert form;
    form.messageText = "Contact " + productName_ + " Support";
    form.informativeText = describeForPresentation();
    form.alertStyle = NSAlert::Style::informational;
    form.addButton(std::string(kSendButton));
    form.addButton(std::string(kCancelButton));
    // Send is added first, so it is the button this value stands for. Changing the order of the
    // addButton calls would turn Cancel into Send.
    if (form.runModal() != NSAlertFirstButtonReturn) {
        close(false);
        return;
    }

    const std::string subject = subjects_.empty() ? std::string() : subjects_.front().title;
    // Must run before close(), which drops the attachments and the conversation that go into the
    // request.
    const auto written = writeRequest();
    if (const auto* reason = std::get_if<std::string>(&written)) {
        // Not sent, so nothing may say it was: the message stays in the form for another try.
        close(false);
        NSAlert alert;
        alert.messageText = "Your Message Was Not Sent";
        alert.informativeText = "The support request could not be saved (" + *reason + "). Nothing was sent.";
        alert.alertStyle = NSAlert::Style::warning;
        alert.addButton("OK");
        alert.runModal();
        return;
    }
    // Closing before the delegate is told means that a body or attachment the delegate sets for a
    // next message is not wiped afterwards.
    close(true);
    const SupportMessage message{subject, std::get<std::filesystem::path>(written)};
    // lock() keeps the delegate alive during the call. If it is already gone, the request stays on
    // disk and nobody is told.
    if (auto delegate = delegate_.lock()) delegate->didSendMessage(*this, message);
}

// Builds a new alert on each call and does not run it; present() leaves showing it to others.
std::optional<NSAlert> SupportForm::confirmationAlert(const SupportMessage&) const {
    NSAlert alert;
    alert.messageText = "Message Sent";
    alert.alertStyle = NSAlert::Style::informational;
    alert.addButton("OK");
    return alert;
}

}  // namespace quillet
