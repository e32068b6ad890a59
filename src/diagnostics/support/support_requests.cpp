/*
 * A request runs in one pass: createRequest sets up the shared form step by step and presents it,
 * or, when none is installed, leaves through mailFallback before any diagnostics are gathered. The
 * order of the set-up matters, because the thread text replaces the message before the body is
 * joined to it. The form reports a sent message back through didSendMessage, which ends the
 * capture given to the constructor. Whether installSupportRequests installed a form decides which
 * of the two ways later requests take.
 */
#include "diagnostics/support/support_requests.h"

#include "diagnostics/logging/diagnostic_capture.h"
#include "diagnostics/logging/log.h"
#include "diagnostics/support/support_build_settings.h"
#include "diagnostics/support/support_keys.h"
#include "foundation/identifiers/date_formatter.h"
#include "platform/appkit/ns_alert.h"
#include "platform/appkit/ns_application.h"
#include "platform/appkit/ns_workspace.h"
#include "platform/concurrency/thread_checks.h"
#include "platform/net/url.h"
#include "platform/system/bundle.h"
#include "platform/system/process_info.h"
#include "preferences/preferences_holder.h"

namespace quillet {

namespace {

// The template with each "%@" replaced by the next argument, as String(format:) fills it.
std::string fill(std::string_view format, std::initializer_list<std::string_view> arguments) {
    std::string out;
    auto next = arguments.begin();
    for (std::size_t i = 0; i < format.size(); ++i) {
        // Placeholders are matched by position, and one left over when the arguments run out stays
        // in the text as it is. Only the template is scanned, so an argument that itself contains
        // "%@" is inserted unchanged.
        if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == '@' && next != arguments.end()) {
            out.append(*next++);
            ++i;
        } else {
            out.push_back(format[i]);
        }
    }
    return out;
}

std::string infoText(const PropertyList::Dictionary& info, std::string_view key) {
    const auto it = info.find(key);
    if (it == info.end()) return "(nil)";
    if (const auto* text = it->second.getIf<std::string>()) return *text;
    return "(nil)";
}

void showAlert(const char* title, std::string message) {
    NSAlert alert;
    alert.messageText = title;
    alert.informativeText = std::move(message);
    alert.addButton("OK");
    alert.runModal();
}

}  // namespace

std::shared_ptr<SupportRequests> SupportRequests::sharedInstance() {
    static const std::shared_ptr<SupportRequests> instance = std::make_shared<SupportRequests>(DLS::shared());
    return instance;
}

// The capture is kept by reference, so it has to outlive this object.
SupportRequests::SupportRequests(DLS& capture) : capture_(capture) {}

void SupportRequests::createRequest(const std::optional<std::string>& body,
                                    const std::optional<std::string>& customSubject,
                                    const std::optional<std::string>& threadId) {
    createRequest(body, customSubject, {}, threadId);
}

void SupportRequests::createRequest(const std::optional<std::string>& body,
                                    const std::optional<std::string>& customSubject,
                                    std::vector<SupportAttachment> extraAttachments,
                                    const std::optional<std::string>& threadId) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    const DateFormatter& formatter = dateFormatter();
    const auto form = SupportForm::shared();
    if (!form) {
        mailFallback();
        return;
    }

    const SupportBuildSettings settings = SupportBuildSettings::current();
    form->setApiHost(settings.apiHost);
    form->setFormIdentifier(settings.formIdentifier);
    form->setProductName(kProductName);

    // The thread text replaces a message the form still held. With "earlier" held, a thread and
    // the body "It crashed.", the result is the thread text, a line break and "It crashed.";
    // "earlier" is gone.
    if (threadId) {
        form->setThreadIdentifier(*threadId);
        form->setBody(std::string(kContinuedConversationText));
    }
    if (body) {
        const auto& current = form->body();
        form->setBody(current && !current->empty() ? *current + "\n" + *body : *body);
    }

    // Starting again from the predefined list keeps a custom subject of an earlier request from
    // staying in the form.
    form->setSubjects(SupportSubject::predefined());
    if (customSubject) {
        auto subjects = form->subjects();
        subjects.insert(subjects.begin(), SupportSubject{*customSubject});
        form->setSubjects(std::move(subjects));
    }
    form->setSupportedLanguages({std::begin(kSupportedLanguages), std::end(kSupportedLanguages)});

    addMetadata(*form, formatter);

    for (auto& attachment : extraAttachments) form->addAttachment(std::move(attachment));
    attachPreferences(*form, MainAppPreferences::domainName(), SupportKeys::kPreferencesAttachment);
    attachCapture(*form, capture_);

    // This has to come before present, because the message can be sent while present is still
    // running. The form gets a weak pointer, which is empty unless a shared_ptr owns this object;
    // didSendMessage would then not be reached.
    form->setDelegate(weak_from_this());

    NSApplication& application = NSApplication::shared();
    application.setActivationPolicy(NSApplication::ActivationPolicy::regular);
    application.activate(true);

    form->present();
}

void SupportRequests::didSendMessage(SupportForm& form, const SupportMessage& message) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    capture_.stopAfterSupportRequest();
    // The file goes on the capture's queue; wait for it, so that it is gone before the thanks.
    capture_.queue().sync([] {});
    // Without a confirmation alert the thanks are left out, but the capture has already ended by
    // then.
    auto alert = form.confirmationAlert(message);
    if (!alert) return;
    alert->messageText = kConfirmationTitle;
    alert->informativeText = kConfirmationMessage;
    alert->runModal();
}

std::string SupportRequests::mailSubject() {
    const auto& info = Bundle::main().infoDictionary();
    return fill(kMailSubjectTemplate,
                {infoText(info, "CFBundleName"), infoText(info, "CFBundleShortVersionString"),
                 infoText(info, "CFBundleVersion"), ProcessInfo::processInfo().operatingSystemVersionString()});
}

void SupportRequests::mailFallback() {
    const std::string email = SupportBuildSettings::current().email;
    if (email.empty()) {
        // An empty "mailto:" would open a message to nobody.
        showAlert(kNotConfiguredTitle, kNotConfiguredMessage);
        return;
    }
    // "&", "=" and "+" are query characters, but in a subject they would end it or read as a space.
    static const CharacterSet allowed = CharacterSet::urlQueryAllowed().removing("&=+");
    // The result is placed in the URL as it is, so spaces must already be "%20" here. If the
    // encoding fails, the message still opens, with an empty subject.
    const std::string subject = addingPercentEncoding(mailSubject(), allowed).value_or("");
    const auto url = URL::string("mailto:" + email + "?subject=" + subject);
    // Text that does not parse as a URL and a URL that the workspace refuses to open both end in
    // the log entry and the alert.
    if (url && NSWorkspace::shared().openURL(*url)) return;
    Log::log(LogLevel::error, "SupportRequests: no mail program could be opened for the support address");
    showAlert(kMailNotOpenedTitle, fill(kMailNotOpenedMessage, {email}));
}

void installSupportRequests() {
    // Without a service no form is installed, and requests take the mail way. The request service
    // is installed in either case, so the link works in both kinds of build.
    if (SupportBuildSettings::current().hasService()) SupportForm::install(std::make_shared<SupportForm>());
    SupportRequestService::install(SupportRequests::sharedInstance());
}

void uninstallSupportRequests() {
    SupportRequestService::install(nullptr);
    SupportForm::install(nullptr);
}

}  // namespace quillet
