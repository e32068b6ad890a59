#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/accessibility/accessibility_backend.h"
#include "platform/accessibility/ax_names.h"
#include "platform/sim/sim_test.h"
#include "prompt/prompt_coordinator.h"
#include "prompt/prompt_test_support.h"

namespace quillet {
namespace {

using Context = PromptCoordinator::Context;
using AppProperties = Context::AppProperties;
using TextFieldProperties = Context::TextFieldProperties;
using Tokens = std::vector<std::int32_t>;

// Elements as attribute tables: an attribute that is not in an element's table is unsupported.
class FakeElementTree final : public AccessibilityBackend {
public:
    AXUIElement add(std::map<std::string, CFType> attributes) {
        AXUIElement element = AXUIElement::makeOpaque();
        attributes_[element.handleId()] = std::move(attributes);
        return element;
    }
    bool isProcessTrusted() override { return true; }
    void recordTrustPrompt() override {}
    AXError copyAttributeValue(const AXUIElement& element, const std::string& attribute, CFType& out) override {
        auto node = attributes_.find(element.handleId());
        if (node == attributes_.end()) return kAXErrorInvalidUIElement;
        auto found = node->second.find(attribute);
        if (found == node->second.end()) return kAXErrorAttributeUnsupported;
        out = found->second;
        return kAXErrorSuccess;
    }

private:
    std::map<std::uint64_t, std::map<std::string, CFType>> attributes_;
};

class PromptContextTest : public ::testing::Test {
protected:
    void SetUp() override { previous_ = AccessibilityBackend::install(tree_); }
    void TearDown() override { AccessibilityBackend::install(previous_); }

    std::shared_ptr<FakeElementTree> tree_ = std::make_shared<FakeElementTree>();
    std::shared_ptr<AccessibilityBackend> previous_;
};

TEST_F(PromptContextTest, FieldLabelsAreTrimmedAndWrongKindsAreAbsent) {
    const AXUIElement label = tree_->add({{NSAccessibilityValueAttribute, "  Subject\n"}});
    const AXUIElement field = tree_->add({
        {NSAccessibilityDescriptionAttribute, " Message body "},
        {NSAccessibilityPlaceholderValueAttribute, "   "},
        {NSAccessibilityHelpAttribute, CFType(42)},
        {kAXUserInputLabelsAttribute, CFArray{" To ", "", CFType(7), "\t", "Cc"}},
        {NSAccessibilityIdentifierAttribute, "composer_body_1"},
        {NSAccessibilityTitleAttribute, "<b>Title</b>"},
        {NSAccessibilityTitleUIElementAttribute, label},
        {kAXLanguageAttribute, "en"},
    });
    const TextFieldProperties properties = TextFieldProperties::init(field);
    EXPECT_EQ(properties.description, "Message body");
    EXPECT_EQ(properties.placeholderValue, std::nullopt);
    EXPECT_EQ(properties.help, std::nullopt);
    EXPECT_EQ(properties.userInputLabels, (std::vector<std::string>{"To", "Cc"}));
    EXPECT_EQ(properties.identifier, "composer");
    EXPECT_EQ(properties.title, "<b>Title</b>");  // markup stays text
    EXPECT_EQ(properties.titleUIElement, "Subject");
    EXPECT_EQ(properties.language, "en");
}

TEST_F(PromptContextTest, IdentifiersAndLabelListsThatLeaveNothing) {
    struct Case {
        CFType identifier;
        CFType labels;
        std::optional<std::string> expectedIdentifier;
    };
    for (const auto& c : std::vector<Case>{
             {"_private", CFArray{" ", "\n"}, std::nullopt},
             {" plain ", CFArray{}, "plain"},
             {" a _b", "not a list", "a"},
             {CFType(3), CFArray{CFType(1)}, std::nullopt},
         }) {
        const AXUIElement field = tree_->add({{NSAccessibilityIdentifierAttribute, c.identifier},
                                              {kAXUserInputLabelsAttribute, c.labels},
                                              {NSAccessibilityTitleUIElementAttribute, "not an element"}});
        const TextFieldProperties properties = TextFieldProperties::init(field);
        EXPECT_EQ(properties.identifier, c.expectedIdentifier);
        EXPECT_EQ(properties.userInputLabels, std::nullopt);  // absent, not empty
        EXPECT_EQ(properties.titleUIElement, std::nullopt);
    }
    // An element that answers nothing gives no labels at all.
    EXPECT_EQ(TextFieldProperties::init(AXUIElement::makeOpaque()), TextFieldProperties{});
}

TEST(TextFieldPropertiesSummaryTest, OneLineWithoutRepeats) {
    struct Case {
        TextFieldProperties properties;
        std::optional<std::string> summary;
    };
    TextFieldProperties message;
    message.description = "Message";
    message.title = "Message";
    message.language = "en";
    TextFieldProperties everything;
    everything.description = "d";
    everything.placeholderValue = "p";
    everything.help = "h";
    everything.userInputLabels = std::vector<std::string>{"l1", "", "d"};
    everything.identifier = "i";
    everything.title = "t";
    everything.titleUIElement = "u";
    everything.language = "";
    for (const auto& c : std::vector<Case>{{message, "Message, language en"},
                                           {everything, "d, p, h, l1, i, t, u"},
                                           {TextFieldProperties{}, std::nullopt}}) {
        EXPECT_EQ(c.properties.summary(), c.summary);
    }
}

TEST(AppPropertiesDocsTest, DomainAndDocsHost) {
    struct Case {
        std::optional<std::string> url;
        std::optional<std::string> domain;
        bool isGoogleDocs;
    };
    for (const auto& c :
         std::vector<Case>{{"https://WWW.EXAMPLE.COM/Path", "example.com", false},
                           {"https://www.www.example.com/", "www.example.com", false},
                           {"not an address", std::nullopt, false},
                           {"https://docs.google.com/document/d/1/edit", "docs.google.com", true},
                           {"https://www.Docs.Google.com/x", "docs.google.com", true},
                           {"https://docs.google.com.evil.example/", "docs.google.com.evil.example", false},
                           {std::nullopt, std::nullopt, false}}) {
        AppProperties app;
        app.url = c.url;
        EXPECT_EQ(app.domain(), c.domain) << c.url.value_or("<none>");
        EXPECT_EQ(app.isGoogleDocs(), c.isGoogleDocs) << c.url.value_or("<none>");
    }
}

TEST(AppPropertiesCodingRoundTripTest, EqualOnlyWithProcessIdentifierZero) {
    AppProperties app;
    app.osUsername = "Jane Doe (jane)";
    app.bundleIdentifier = "com.example.mail";
    app.name = "Mail";
    app.url = "https://example.com/";
    app.typingContext = "example.com";
    app.pid = 0;
    EXPECT_EQ(AppProperties::decodeJSON(app.encodedJSON()), app);
    app.pid = 1234;
    const AppProperties decoded = AppProperties::decodeJSON(app.encodedJSON());
    EXPECT_NE(decoded, app);
    EXPECT_EQ(decoded.pid, 0);
}

TEST(OsUsernameTest, FullNameWithTheLoginNameUnlessItHoldsIt) {
    struct Case {
        const char* full;
        const char* user;
        std::optional<std::string> expected;
    };
    for (const auto& c : std::vector<Case>{{"Jane Doe", "jd", "Jane Doe (jd)"},
                                           {"Jane Doe", "JANE", "Jane Doe"},
                                           {"Jane Doe", "", "Jane Doe"},
                                           {"", "jd", "jd"},
                                           {"", "", std::nullopt}}) {
        EXPECT_EQ(AppProperties::osUsernameFor(c.full, c.user, "en_US"), c.expected) << c.full << " / " << c.user;
    }
}

TEST_F(PromptContextTest, DomainFromTheAddressElseTheWindowsDocument) {
    const AXUIElement documentWindow =
        tree_->add({{NSAccessibilityDocumentAttribute, "  file:///Users/Me/Notes.txt \n"}});
    const AXUIElement blankWindow = tree_->add({{NSAccessibilityDocumentAttribute, "  "}});
    const AXUIElement numberWindow = tree_->add({{NSAccessibilityDocumentAttribute, CFType(1)}});
    const AXUIElement inDocument = tree_->add({{NSAccessibilityWindowAttribute, documentWindow}});
    const AXUIElement inBlank = tree_->add({{NSAccessibilityWindowAttribute, blankWindow}});
    const AXUIElement inNumber = tree_->add({{NSAccessibilityWindowAttribute, numberWindow}});
    const AXUIElement windowless = tree_->add({});
    struct Case {
        std::optional<std::string> url;
        AXUIElement element;
        std::optional<std::string> expected;
    };
    for (const auto& c : std::vector<Case>{
             {"https://WWW.Example.com/a", inDocument, "example.com"},
             {"not an address", inDocument, "file:///Users/Me/Notes.txt"},  // unparsed
             {"https://www./", inDocument, "file:///Users/Me/Notes.txt"},
             {std::nullopt, inDocument, "file:///Users/Me/Notes.txt"},
             {std::nullopt, inBlank, std::nullopt},
             {std::nullopt, inNumber, std::nullopt},
             {std::nullopt, windowless, std::nullopt},
         }) {
        EXPECT_EQ(PromptCoordinator::domain(c.url, c.element), c.expected) << c.url.value_or("<none>");
    }
}

TEST(NormalizeContextTextTest, KeepsLinesOfRunningText) {
    const std::string screen = "File\n  Edit  \nThe meeting moves to Thursday.\n\u65e5\u672c\n\u65e5\n\n";
    EXPECT_EQ(PromptCoordinator::normalizeContextText(screen, true), "The meeting moves to Thursday.\n\u65e5\u672c");
    EXPECT_EQ(PromptCoordinator::normalizeContextText(screen, false),
              "File\n  Edit  \nThe meeting moves to Thursday.\n\u65e5\u672c\n\u65e5");
    EXPECT_EQ(PromptCoordinator::normalizeContextText("Save\r\nCancel\r\n", true), "");
    EXPECT_EQ(PromptCoordinator::normalizeContextText("", true), "");
    EXPECT_EQ(PromptCoordinator::normalizeContextText(" \n ", false), "");
}

TEST(IsContentLineTest, SpacesOrTwoScalarsOfSpacelessScripts) {
    struct Case {
        const char* line;
        bool content;
    };
    for (const auto& c : std::vector<Case>{{"", false},
                                           {"Edit", false},
                                           {"two words", true},
                                           {"\u65e5", false},
                                           {"\u65e5\u672c", true},
                                           {"\u3072a\u30e9", true},       // kana around a Latin letter
                                           {"\ud55c\uad6d", true},        // Hangul syllables
                                           {"\u0e44\u0e17\u0e22", true},  // Thai
                                           {"\u00e9t\u00e9", false}}) {
        EXPECT_EQ(PromptCoordinator::isContentLine(c.line), c.content) << c.line;
    }
}

class PreviousInputPackingTest : public ::testing::Test {
protected:
    void SetUp() override {
        tokenizer_ = testing::generatedTokenizer("tiny-llama3");
        ASSERT_TRUE(tokenizer_);
        ellipsis_ = tokenizer_->tokenize("\u2026", false, false);
        ASSERT_FALSE(ellipsis_.empty());
    }
    static Tokens run(std::int32_t first, std::size_t count) {
        Tokens tokens(count);
        for (std::size_t i = 0; i < count; ++i) tokens[i] = first + static_cast<std::int32_t>(i);
        return tokens;
    }

    ManualRuntime runtime_;
    std::unique_ptr<Tokenizer> tokenizer_;
    Tokens ellipsis_;
};

TEST_F(PreviousInputPackingTest, SharesTheBudgetShortestFirstAndCutsTheLongestInTheMiddle) {
    const Tokens separator = {9001, 9002};
    const Tokens a = run(100, 10), b = run(200, 30), c = run(300, 80);
    Locked<std::vector<std::int64_t>> lengths;
    const Tokens packed = PromptCoordinator::packPreviousUserInputs(100, separator, {a, b, c}, lengths, *tokenizer_);
    ASSERT_EQ(packed.size(), 100u);
    EXPECT_EQ(lengths.value(), (std::vector<std::int64_t>{12, 32, 56}));
    // The long example keeps the larger half of its 54 tokens from its start, the smaller from its end.
    const std::size_t kept = 54 - ellipsis_.size();
    Tokens cut(c.begin(), c.begin() + static_cast<std::ptrdiff_t>(kept - kept / 2));
    cut.insert(cut.end(), ellipsis_.begin(), ellipsis_.end());
    cut.insert(cut.end(), c.end() - static_cast<std::ptrdiff_t>(kept / 2), c.end());
    Tokens expected;
    for (const Tokens* part : std::vector<const Tokens*>{&a, &separator, &b, &separator, &cut, &separator})
        expected.insert(expected.end(), part->begin(), part->end());
    EXPECT_EQ(packed, expected);
}

TEST_F(PreviousInputPackingTest, ABudgetUsedUpBySeparatorsPacksNothingAndKeepsTheLengths) {
    Locked<std::vector<std::int64_t>> lengths(std::vector<std::int64_t>{7, 8});
    EXPECT_TRUE(
        PromptCoordinator::packPreviousUserInputs(5, {1, 2}, {run(10, 3), run(20, 3), run(30, 3)}, lengths, *tokenizer_)
            .empty());
    EXPECT_EQ(lengths.value(), (std::vector<std::int64_t>{7, 8}));
}

TEST_F(PreviousInputPackingTest, SelectionEdges) {
    using Mode = TokenizerProtocol::HardTruncationMode;
    // Empty examples drop out and the given order comes back.
    EXPECT_EQ(PromptCoordinator::selectPreviousUserInputs(100, {run(1, 5), {}, run(50, 2)}, Mode::middle, *tokenizer_),
              (std::vector<Tokens>{run(1, 5), run(50, 2)}));
    EXPECT_TRUE(PromptCoordinator::selectPreviousUserInputs(0, {run(1, 1)}, Mode::middle, *tokenizer_).empty());
    // A share no larger than the ellipsis cuts to nothing: that example and every later one go.
    const auto share = static_cast<std::int64_t>(ellipsis_.size());
    const auto selected = PromptCoordinator::selectPreviousUserInputs(
        1 + 2 * share, {run(1, 50), run(100, 1), run(200, 60)}, Mode::tail, *tokenizer_);
    EXPECT_EQ(selected, (std::vector<Tokens>{run(100, 1)}));
}

TEST(PromptContextEqualityTest, TheImageComparesAsTheSameImage) {
    auto image = CGImage::make(1, 1, 4, Bytes{1, 2, 3, 4});
    auto twin = CGImage::make(1, 1, 4, Bytes{1, 2, 3, 4});
    ASSERT_TRUE(image && twin);
    Context a;
    a.screenshotImage = image;
    Context b = a;
    EXPECT_EQ(a, b);
    b.screenshotImage = twin;
    EXPECT_NE(a, b);
    b.screenshotImage = image;
    b.previousUserInputExampleLengths = {1};
    EXPECT_NE(a, b);
}

class PromptContextSimTest : public sim::SimTest {};

TEST_F(PromptContextSimTest, LabelsOfASimulatedField) {
    auto& app = sim.desktop().launch({.bundleIdentifier = "com.example.notes", .name = "Notes"});
    auto& window = app.addWindow({.title = "Notes", .frame = CGRect{0, 0, 800, 600}});
    auto& field = window.addTextField({.frame = CGRect{10, 10, 300, 24},
                                       .placeholder = " Search notes ",
                                       .attributes = {{kAXUserInputLabelsAttribute, CFArray{"Search", " "}},
                                                      {kAXLanguageAttribute, "de"},
                                                      {NSAccessibilityIdentifierAttribute, "search_field"}}});
    const TextFieldProperties properties = TextFieldProperties::init(field.element());
    EXPECT_EQ(properties.placeholderValue, "Search notes");
    EXPECT_EQ(properties.userInputLabels, std::vector<std::string>{"Search"});
    EXPECT_EQ(properties.language, "de");
    EXPECT_EQ(properties.identifier, "search");
    EXPECT_EQ(properties.summary(), "Search notes, Search, search, language de");
}

}  // namespace
}  // namespace quillet
