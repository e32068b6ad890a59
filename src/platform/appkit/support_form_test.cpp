/*
 * Drives the form through a simulated home folder and a modal queue, then checks what reached the
 * disk, the delegate and the form itself. An answer has to be queued before present(), which
 * returns only once the presentation is over. The fixture supplies a configured form and a
 * recording delegate; the last two tests need neither and check attachment conversion and metadata
 * on plain values.
 */
#include "platform/appkit/support_form.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "platform/sim/sim_test.h"
#include "platform/system/files.h"

namespace quillet {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

class RecordingDelegate final : public SupportFormDelegate {
public:
    // Copies the message, because the reference points to a local of present() that is gone once
    // it returns.
    void didSendMessage(SupportForm& form, const SupportMessage& message) override {
        messages.push_back(message);
        // The form has closed by now: its message is gone, as a sent one should be.
        bodyWhenTold = form.body();
    }
    std::vector<SupportMessage> messages;
    // Also nullopt before a call is made, so it proves something only together with a check that a
    // message arrived.
    std::optional<std::string> bodyWhenTold;
};

// The mask drops the file-type bits. st starts zeroed, so a failed stat gives 0, which matches
// neither 0700 nor 0600.
mode_t permissions(const fs::path& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 0777;
}

std::string textOf(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// An unreadable file gives null, so the comparisons fail; malformed text makes parse throw.
json readJSON(const fs::path& path) {
    const auto bytes = readFile(path);
    return bytes ? json::parse(textOf(*bytes)) : json();
}

// Directory order is unspecified, so the paths are sorted to compare with fixed lists. A folder
// that does not exist gives an empty list through ec.
std::vector<fs::path> entries(const fs::path& folder) {
    std::vector<fs::path> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) found.push_back(entry.path());
    std::sort(found.begin(), found.end());
    return found;
}

class SupportFormTest : public sim::SimTest {
protected:
    void SetUp() override {
        form->setApiHost("support.example");
        form->setFormIdentifier("abcdefghijklmnopqrstuvwxyz");
        form->setProductName("Quillet");
        form->setSubjects(SupportSubject::predefined());
        form->setDelegate(delegate);
    }

    fs::path requests() const { return sim.home() / "requests"; }

    std::shared_ptr<SupportForm> form = std::make_shared<SupportForm>(sim.home() / "requests");
    // The form holds its delegate weakly; this pointer is what keeps it alive during a test.
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
};

// The full successful path: one send, followed from the alert's text through the files and their
// modes to the state of the form afterwards.
TEST_F(SupportFormTest, SendWritesTheRequestAndEachAttachmentPrivatelyThenTellsTheDelegate) {
    form->setThreadIdentifier("thread-7");
    form->setBody("It stopped completing.");
    form->setSupportedLanguages({"en", "de"});
    SupportMetadata metadata;
    // The eight entries use each alternative of SupportMetadataValue once, so every conversion in
    // metadataToJSON runs.
    metadata.set("Time Zone", std::string("Europe/Berlin (3600)"));
    metadata.set("Memory (MB)", std::int64_t{16384});
    metadata.set("Launch at Login", true);
    metadata.set("Last Boot", Date{1700000000});
    metadata.set("Updates Installed", std::vector<std::string>{"1.0/1", "1.1/2"});
    metadata.set("Event Taps", std::map<std::string, std::int64_t>{{"com.example.Tapper", 12}});
    metadata.set("Readiness", std::map<std::string, bool>{{"accessibility", true}});
    metadata.set("Overrides", std::map<std::string, std::string>{{"app:com.example", "{}"}});
    form->setMetadata(metadata);
    form->addAttachment(SupportAttachment::propertyList(PropertyList::Dictionary{{"a", 1}}, "MainPreferences.json"));
    // The zero byte and 0xFE, which cannot occur in UTF-8, show that attachment bytes are stored
    // as they are and not handled as text.
    form->addAttachment({Bytes{0x00, 0x01, 0xFE}, "DiagnosticCapture.sealed", "application/octet-stream"});

    sim.modal().queueAnswer("Send");
    form->present();

    const auto presented = sim.modal().presented();
    // A single presentation also shows that no failure alert followed the form. ASSERT is needed
    // since the next lines index the list.
    ASSERT_EQ(presented.size(), 1u);
    EXPECT_EQ(presented[0].messageText, "Contact Quillet Support");
    EXPECT_EQ(presented[0].buttons, (std::vector<std::string>{"Send", "Cancel"}));
    EXPECT_NE(presented[0].informativeText.find("Subject: Question"), std::string::npos);
    EXPECT_NE(presented[0].informativeText.find("MainPreferences.json"), std::string::npos);

    ASSERT_EQ(delegate->messages.size(), 1u);
    const SupportMessage& message = delegate->messages[0];
    EXPECT_EQ(message.subject, "Question");
    EXPECT_EQ(message.folder.parent_path(), requests());
    // The message's folder is the only entry, so no failed or extra attempt left anything beside
    // it.
    EXPECT_EQ(entries(requests()), std::vector<fs::path>{message.folder});
    EXPECT_EQ(permissions(message.folder), 0700u);

    const fs::path folder = message.folder;
    // Upper-case letters sort before lower-case ones, which puts request.json last.
    EXPECT_EQ(entries(folder), (std::vector<fs::path>{folder / "DiagnosticCapture.sealed",
                                                      folder / "MainPreferences.json", folder / "request.json"}));
    for (const auto& file : entries(folder)) EXPECT_EQ(permissions(file), 0600u) << file;
    EXPECT_EQ(readFile(folder / "DiagnosticCapture.sealed"), (Bytes{0x00, 0x01, 0xFE}));
    EXPECT_EQ(readJSON(folder / "MainPreferences.json"), json::parse(R"({"a": 1})"));

    const json request = readJSON(folder / "request.json");
    EXPECT_EQ(request["apiHost"], "support.example");
    EXPECT_EQ(request["formIdentifier"], "abcdefghijklmnopqrstuvwxyz");
    EXPECT_EQ(request["productName"], "Quillet");
    EXPECT_EQ(request["subject"], "Question");
    EXPECT_EQ(request["subjects"].size(), 6u);
    EXPECT_EQ(request["body"], "It stopped completing.");
    EXPECT_EQ(request["threadIdentifier"], "thread-7");
    EXPECT_EQ(request["supportedLanguages"], json::parse(R"(["en", "de"])"));
    // The metadata keeps the order it was written in; dates travel as ISO 8601.
    std::vector<std::string> keys;
    for (const auto& [key, value] : request["metadata"].items()) keys.push_back(key);
    EXPECT_EQ(keys, metadata.keys());
    // 1700000000 seconds after 1970 began is this moment in UTC, whatever the machine's time zone.
    EXPECT_EQ(request["metadata"]["Last Boot"], "2023-11-14T22:13:20Z");
    EXPECT_EQ(request["metadata"]["Event Taps"]["com.example.Tapper"], 12);
    EXPECT_EQ(request["metadata"]["Launch at Login"], true);
    // Index 1 follows the order of addAttachment, not the sorted order of the folder. The size is
    // that of the three bytes above.
    EXPECT_EQ(request["attachments"][1],
              json::parse(R"({"fileName": "DiagnosticCapture.sealed", "mimeType": "application/octet-stream",
                              "size": 3})"));

    // A sent message leaves the form.
    EXPECT_EQ(delegate->bodyWhenTold, std::nullopt);
    // Checked after present() returned, while bodyWhenTold shows the state at the moment of the
    // delegate call.
    EXPECT_TRUE(form->attachments().empty());
    EXPECT_EQ(form->threadIdentifier(), std::nullopt);
}

TEST_F(SupportFormTest, CancelOrNobodyAnsweringSendsNothingAndKeepsTheMessage) {
    // The empty optional queues nothing, which stands for nobody answering.
    for (const auto& answer : {std::optional<std::string>("Cancel"), std::optional<std::string>()}) {
        SCOPED_TRACE(answer.value_or("(no answer)"));
        // Set again in each round, because closing drops the conversation and the attachment even
        // when nothing is sent.
        form->setBody("draft");
        form->setThreadIdentifier("thread-1");
        form->addAttachment({Bytes{1}, "x.bin", "application/octet-stream"});
        if (answer) sim.modal().queueAnswer(*answer);
        form->present();
        EXPECT_TRUE(delegate->messages.empty());
        // The folder is made only while a request is being written, so without Send not even the
        // parent appears.
        EXPECT_FALSE(fs::exists(requests()));
        EXPECT_EQ(form->body(), "draft");
        EXPECT_TRUE(form->attachments().empty());
        EXPECT_EQ(form->threadIdentifier(), std::nullopt);
    }
}

TEST_F(SupportFormTest, ARequestThatCannotBeWrittenIsNotReportedAsSent) {
    // The requests folder cannot be made: a file stands where one of its parents would be.
    std::ofstream(sim.home() / "blocked") << "a file";
    // createDirectories cannot pass through a regular file, so writing fails before any request
    // folder exists.
    auto blocked = std::make_shared<SupportForm>(sim.home() / "blocked" / "requests");
    blocked->setProductName("Quillet");
    blocked->setDelegate(delegate);
    blocked->setBody("please help");
    sim.modal().queueAnswer("Send");
    blocked->present();

    EXPECT_TRUE(delegate->messages.empty());
    const auto presented = sim.modal().presented();
    // First the form, then the warning; the test queues an answer only for the first.
    ASSERT_EQ(presented.size(), 2u);
    EXPECT_EQ(presented[1].messageText, "Your Message Was Not Sent");
    EXPECT_NE(presented[1].informativeText.find("Nothing was sent."), std::string::npos);
    // The message stays for another try.
    EXPECT_EQ(blocked->body(), "please help");
}

TEST_F(SupportFormTest, AttachmentNamesStayInsideTheRequestsFolderAndApart) {
    // By position: 1, 2 and 6 are not plain names and become "attachment-N"; 3 clashes with the
    // request's file and 5 with the fourth, so both get their number in front; 4 keeps its name.
    for (const char* name : {"../escape.txt", "", "request.json", "notes.txt", "notes.txt", ".."}) {
        form->addAttachment({Bytes{'x'}, name, "text/plain"});
    }
    sim.modal().queueAnswer("Send");
    form->present();
    ASSERT_EQ(delegate->messages.size(), 1u);
    const fs::path folder = delegate->messages[0].folder;
    // Seven files for six attachments plus the request: none replaced another. Digits sort before
    // letters, so the numbered names lead.
    EXPECT_EQ(entries(folder),
              (std::vector<fs::path>{folder / "3-request.json", folder / "5-notes.txt", folder / "attachment-1",
                                     folder / "attachment-2", folder / "attachment-6", folder / "notes.txt",
                                     folder / "request.json"}));
    // From inside the request's folder, "../escape.txt" would land here as a second entry.
    EXPECT_EQ(entries(requests()).size(), 1u);
    EXPECT_FALSE(fs::exists(sim.home() / "escape.txt"));
}

// The expected suffixes hold only if all three sends read the same second from the clock.
TEST_F(SupportFormTest, RequestsSentInTheSameSecondGetFoldersOfTheirOwn) {
    for (int i = 0; i < 3; ++i) {
        sim.modal().queueAnswer("Send");
        form->present();
    }
    ASSERT_EQ(delegate->messages.size(), 3u);
    const std::string first = delegate->messages[0].folder.filename().string();
    // The second folder is "-2" and not "-1", because the attempt count starts at 1 with the bare
    // stamp.
    EXPECT_EQ(delegate->messages[1].folder.filename().string(), first + "-2");
    EXPECT_EQ(delegate->messages[2].folder.filename().string(), first + "-3");
    // Sixteen characters, so the first folder has the stamp alone with no suffix.
    EXPECT_EQ(first.size(), std::string("20250101T000000Z").size());
}

TEST(SupportAttachmentTest, PropertyListsBecomeJSONWithHexDataAndISODates) {
    // Covers the converted types, bytes inside a nested dictionary to exercise the recursion, and
    // a text with 0xFF, which is never valid in UTF-8.
    const PropertyList::Dictionary plist = {
        {"data", Bytes{0x00, 0xFF}},
        {"date", Date{0}},
        {"flag", true},
        {"list", PropertyList::Array{1, 2.5, "three"}},
        {"nested", PropertyList::Dictionary{{"bytes", Bytes{0xAB}}}},
        {"text", std::string("bad \xFF byte")},
    };
    const auto attachment = SupportAttachment::propertyList(plist, "MainPreferences.json");
    EXPECT_EQ(attachment.fileName, "MainPreferences.json");
    EXPECT_EQ(attachment.mimeType, "application/json");
    // Comparing parsed values leaves the indentation and final newline out of it. The invalid byte
    // comes back as U+FFFD, where strict dumping would throw.
    EXPECT_EQ(json::parse(textOf(attachment.data)),
              json::parse(R"({"data": "00ff", "date": "1970-01-01T00:00:00Z", "flag": true,
                              "list": [1, 2.5, "three"], "nested": {"bytes": "ab"},
                              "text": "bad \ufffd byte"})"));

    // The other branch, checked by reading the data back, so the test does not depend on the exact
    // XML text.
    const auto xml = SupportAttachment::propertyList(PropertyList::Dictionary{{"a", 1}}, "Preferences.plist");
    EXPECT_EQ(PropertyListSerialization::propertyList(xml.data), PropertyList(PropertyList::Dictionary{{"a", 1}}));
}

TEST(SupportMetadataTest, SettingAKeyAgainReplacesItsValueWhereItStands) {
    SupportMetadata metadata;
    metadata.set("a", std::int64_t{1});
    metadata.set("b", std::string("two"));
    // The new value also has another type, integer to Boolean, so the whole variant is replaced,
    // while "a" stays ahead of "b".
    metadata.set("a", true);
    EXPECT_EQ(metadata.keys(), (std::vector<std::string>{"a", "b"}));
    // ASSERT stops the test on null before the next line dereferences the pointer.
    ASSERT_TRUE(metadata.find("a"));
    EXPECT_EQ(*metadata.find("a"), SupportMetadataValue(true));
    EXPECT_FALSE(metadata.find("c"));
}

}  // namespace
}  // namespace quillet
