#include "history/secret_sanitizer.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "storage/user_input_record.h"

namespace quillet {
namespace {

// Token fixtures are put together at run time, so that no literal credential sits in the
// source for scanners to flag.
std::string joined(std::initializer_list<std::string_view> pieces) {
    std::string out;
    for (std::string_view piece : pieces) out += piece;
    return out;
}

std::string run(char c, std::size_t n) { return std::string(n, c); }

struct TokenCase {
    const char* form;
    std::string token;
};

std::vector<TokenCase> tokenForms() {
    return {
        {"aws long-term", joined({"AK", "IA", "Q3EXAMPLE7ZZ4K2M"})},
        {"aws temporary", joined({"AS", "IA", run('B', 16)})},
        {"stripe secret", joined({"sk", "_live_", "Zq81mNc0Lw4Ty7Hb"})},
        {"stripe restricted", joined({"rk", "_test_", run('x', 24)})},
        {"openai", joined({"sk", "-", run('a', 20)})},
        {"openai project", joined({"sk", "-proj-", "Ab_9-", run('Z', 15)})},
        {"github personal", joined({"gh", "p_", run('c', 36)})},
        {"github refresh", joined({"gh", "r_", run('7', 20)})},
        {"google", joined({"AI", "za", "Sy", run('D', 30), "_-x"})},
        {"slack", joined({"xo", "xb-", "1234-5678-9"})},
        {"jwt", joined({"ey", "JhbGciOiJIUzI1NiJ9", ".", "eyJzdWIiOiIxIn0", ".", "dBjftJeZ4CVP-mB92K27"})},
        {"url credentials", joined({"https://", "ada", ":", "pa55word", "@example.com/repo"})},
    };
}

TEST(SecretSanitizer, EachTokenFormIsRefusedBareAndRedactedAsAValue) {
    for (const TokenCase& c : tokenForms()) {
        SCOPED_TRACE(c.form);
        EXPECT_EQ(SecretSanitizer::redactSecrets("I pasted " + c.token + " into the chat."), std::nullopt);
        EXPECT_EQ(SecretSanitizer::redactSecrets(c.token), std::nullopt);
        EXPECT_EQ(SecretSanitizer::redactSecrets("Setup notes\nvalue = " + c.token + "\nthat is all"),
                  "Setup notes\nvalue =[redacted]\nthat is all");
    }
}

TEST(SecretSanitizer, NearMissesOfTheTokenFormsAreNotTokens) {
    const std::vector<TokenCase> cases = {
        {"aws one short", joined({"AK", "IA", run('B', 15)})},
        {"aws lower case", joined({"AK", "IA", run('b', 16)})},
        {"stripe one short", joined({"sk", "_live_", run('x', 15)})},
        {"stripe other mode", joined({"sk", "_prod_", run('x', 20)})},
        {"openai one short", joined({"sk", "-", run('a', 19)})},
        {"github other letter", joined({"gh", "x_", run('c', 36)})},
        {"github one short", joined({"gh", "p_", run('c', 19)})},
        {"google one short", joined({"AI", "za", run('D', 34)})},
        {"slack other letter", joined({"xo", "xz-", "1234567890"})},
        {"slack one short", joined({"xo", "xb-", "123456789"})},
        {"jwt short segment", joined({"ey", "Jabcdefgh", ".", "abcdefg", ".", "abcdefgh"})},
        {"url without password", "https://ada@example.com/repo"},
        {"inside a word", joined({"x", "sk", "-", run('a', 20)})},
    };
    for (const TokenCase& c : cases) {
        SCOPED_TRACE(c.form);
        const std::string text = "see " + c.token + " here";
        EXPECT_EQ(SecretSanitizer::redactSecrets(text), text);
    }
}

TEST(SecretSanitizer, AssignmentsAndTheirEdges) {
    const struct {
        const char* name;
        std::string text;
        std::optional<std::string> expected;
    } cases[] = {
        {"empty", "", ""},
        {"prose mention", "Remember to change the password before Friday.",
         "Remember to change the password before Friday."},
        {"lower-case secret name", "db_password = hunter2", "db_password =[redacted]"},
        {"name part found anywhere", "MY_SECRET_VALUE=abc", "MY_SECRET_VALUE=[redacted]"},
        {"token count", "  TOKEN_COUNT = 12", "  TOKEN_COUNT =[redacted]"},
        {"two environment lines", "FOO=1\nBAR=2", "FOO=[redacted]\nBAR=[redacted]"},
        {"one harmless environment line", "DEBUG=1", "DEBUG=1"},
        {"export with blanks", "export API_KEY = abc123", "export API_KEY =[redacted]"},
        {"empty value counts as environment line", "API_KEY=\nFOO=bar", "API_KEY=\nFOO=[redacted]"},
        {"blank value", "API_KEY=   \nnotes", "API_KEY=   \nnotes"},
        {"lower-case names in an environment block", "FOO=1\nBAR=2\nuser = ada",
         "FOO=[redacted]\nBAR=[redacted]\nuser =[redacted]"},
        {"space before the name's equals sign is not an environment line", "FOO =1\nBAR =2", "FOO =1\nBAR =2"},
        {"lines kept byte for byte", "\n\nFOO=1\n\n  BAR=2\n", "\n\nFOO=[redacted]\n\n  BAR=[redacted]\n"},
        {"no rewrite keeps the text exactly", "\n\nA password, maybe.\t \n\n", "\n\nA password, maybe.\t \n\n"},
        {"text outside ASCII survives a rewrite", "Grüße — ça va?\nFOO=1\nBAR=é",
         "Grüße — ça va?\nFOO=[redacted]\nBAR=[redacted]"},
        {"a carriage return ends the value", "password=x\r\nnext", "password=[redacted]\nnext"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SecretSanitizer::redactSecrets(c.text), c.expected);
    }
}

TEST(SecretSanitizer, PrivateKeyBlocksAreReplacedAndTheirContentsNeverRefuse) {
    const std::string body = joined({"MIIEvQIBADANBgkqhkiG9w0BAQEFAASC\n", "AK", "IA", run('Q', 16), "\n"});
    for (const char* label : {"PRIVATE KEY", "RSA PRIVATE KEY", "OPENSSH PRIVATE KEY", "ENCRYPTED PRIVATE KEY"}) {
        SCOPED_TRACE(label);
        const std::string block = joined({"-----BEGIN ", label, "-----\n", body, "-----END ", label, "-----"});
        EXPECT_EQ(SecretSanitizer::redactSecrets("First paragraph.\n\n" + block + "\n\nSecond paragraph."),
                  "First paragraph.\n\n[redacted]\n\nSecond paragraph.");
    }
    // Two blocks: each ends at the nearest end line, the text between stays.
    const std::string one = joined({"-----BEGIN EC PRIVATE KEY-----\nabc\n-----END EC PRIVATE KEY-----"});
    EXPECT_EQ(SecretSanitizer::redactSecrets(one + "\nkeep\n" + one), "[redacted]\nkeep\n[redacted]");
    // A public key is no private key.
    const std::string publicKey = "-----BEGIN PUBLIC KEY-----\nabc\n-----END PUBLIC KEY-----";
    EXPECT_EQ(SecretSanitizer::redactSecrets(publicKey), publicKey);
}

TEST(SecretSanitizer, ATokenInARedactedValueDoesNotRefuseButOneElsewhereDoes) {
    const std::string token = joined({"gh", "p_", run('k', 30)});
    EXPECT_EQ(SecretSanitizer::redactSecrets("GITHUB_TOKEN=" + token), "GITHUB_TOKEN=[redacted]");
    EXPECT_EQ(SecretSanitizer::redactSecrets("GITHUB_TOKEN=" + token + "\nalso " + token), std::nullopt);
    // Only the value is judged: a token in the name part survives the rewrite and refuses.
    EXPECT_EQ(SecretSanitizer::redactSecrets("FOO=1\nBAR=2\n" + token + "=x"), std::nullopt);
}

TEST(SecretSanitizer, SanitizingARecordStopsAtTheFirstRefusal) {
    const std::string token = joined({"xo", "xp-", "0123456789abc"});
    UserInputRecord record;
    record.textUpToCursor = "Dear team, here is the plan.";
    record.textAfterCursor = "db_password = hunter2";
    record.selectedText = "the key is " + token;
    record.screenshotText = "api_key = shown on screen";
    record.appProperties.windowTitle = "token " + token;
    EXPECT_FALSE(SecretSanitizer::sanitizeSecrets(record));
    EXPECT_EQ(record.textUpToCursor, "Dear team, here is the plan.");
    EXPECT_EQ(record.textAfterCursor, "db_password =[redacted]");
    EXPECT_EQ(record.selectedText, "the key is " + token);
    EXPECT_EQ(record.screenshotText, "api_key = shown on screen");

    record.selectedText = std::nullopt;
    EXPECT_TRUE(SecretSanitizer::sanitizeSecrets(record));
    EXPECT_EQ(record.screenshotText, "api_key =[redacted]");
    EXPECT_EQ(record.appProperties.windowTitle, "token " + token) << "only the four texts are examined";

    UserInputRecord refusedFirst;
    refusedFirst.textUpToCursor = token;
    refusedFirst.textAfterCursor = "password=x";
    EXPECT_FALSE(SecretSanitizer::sanitizeSecrets(refusedFirst));
    EXPECT_EQ(refusedFirst.textAfterCursor, "password=x");
}

}  // namespace
}  // namespace quillet
