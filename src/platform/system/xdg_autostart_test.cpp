/*
 * Runs the backend against a temporary folder and a program path the fixture can change, so the
 * real autostart folder is not touched. The tests read hand-written entries, send odd paths
 * through entryText and back through execArguments, register and unregister, and make writing
 * fail. Since the backend asks its location functions at each call, a test changes the program by
 * assigning to the fixture's field, even for a backend made earlier.
 */
#include "platform/system/xdg_autostart.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/ns_error.h"
#include "platform/system/files.h"
#include "platform/system/process.h"
#include "support/test_env.h"

namespace quillet {
namespace {

namespace fs = std::filesystem;

// The text "<missing>" stands for a file that could not be read, so it cannot be mistaken for an
// empty one.
std::string contents(const fs::path& path) {
    const auto bytes = readFile(path);
    return bytes ? std::string(bytes->begin(), bytes->end()) : "<missing>";
}

class XdgAutostartTest : public ::testing::Test {
protected:
    XdgAutostart backend() {
        // The lambdas read the fixture's fields through this, so the backend must not outlive the
        // test.
        return XdgAutostart({[this] { return folder; }, [this] { return executable; }});
    }
    void writeEntry(const std::string& text) {
        fs::create_directories(folder);
        std::ofstream(backend().entryPath()) << text;
    }
    // An entry of the usual form with the given Exec value.
    void writeExec(const std::string& exec) {
        writeEntry("[Desktop Entry]\nType=Application\nName=Other\nExec=" + exec + "\n");
    }

    // Declared before folder, whose initialiser uses it; members are initialised in the order of
    // declaration.
    testing::TempDir home;
    fs::path folder = home.path() / "config" / "autostart";
    std::optional<fs::path> executable = currentExecutablePath();
};

TEST_F(XdgAutostartTest, TheEntryIsNamedAfterTheBundle) {
    EXPECT_EQ(backend().entryPath(), folder / "app.quillet.Quillet.desktop");
}

TEST_F(XdgAutostartTest, StatusOfHandEditedAndForeignEntries) {
    const std::string self = XdgAutostart::quoteExecArgument(executable->string());
    const fs::path plainFile = home.path() / "plain";
    std::ofstream(plainFile) << "#!/bin/sh\n";
    // No execute bit for anyone, so the access check refuses it even for root.
    fs::permissions(plainFile, fs::perms::owner_read | fs::perms::owner_write);
    // The array's size is used below so that the zero byte inside does not end the text; the minus
    // one drops the closing zero.
    constexpr char kGarbage[] = "\xff\xfe garbage \0 bytes";
    // Each entry (none: no file) and the status it reads as.
    const std::vector<std::pair<std::optional<std::string>, SMAppService::Status>> cases = {
        {std::nullopt, SMAppService::Status::notRegistered},
        {"[Desktop Entry]\nExec=" + self + "\n", SMAppService::Status::enabled},
        {"[Desktop Entry]\nExec=" + self + " --hidden %U\n", SMAppService::Status::enabled},
        // Another program's entry under our name still starts something at login.
        {"[Desktop Entry]\nExec=/bin/sh -c true\n", SMAppService::Status::enabled},
        {"[Desktop Entry]\nExec=sh\n", SMAppService::Status::enabled},  // found in PATH
        {"# edited\n[Desktop Entry]\n  Exec = " + self + "  \n", SMAppService::Status::enabled},
        {"[Desktop Entry]\nExec=/nonexistent/quillet\n", SMAppService::Status::notRegistered},
        {"[Desktop Entry]\nExec=no-such-program-anywhere\n", SMAppService::Status::notRegistered},
        {"[Desktop Entry]\nExec=bin/quillet\n", SMAppService::Status::notRegistered},  // relative
        {"[Desktop Entry]\nExec=/etc\n", SMAppService::Status::notRegistered},         // a folder
        {"[Desktop Entry]\nExec=" + plainFile.string() + "\n", SMAppService::Status::notRegistered},
        {"[Desktop Entry]\nExec=\"/bin/sh\n", SMAppService::Status::notRegistered},   // unclosed quote
        {"[Desktop Entry]\nExec=/bin/sh %z\n", SMAppService::Status::notRegistered},  // no such field code
        {"[Desktop Entry]\nExec=\n", SMAppService::Status::notRegistered},
        {"[Desktop Entry]\nType=Application\n", SMAppService::Status::notRegistered},
        {"[Other Group]\nExec=/bin/sh\n", SMAppService::Status::notRegistered},
        {"[Desktop Entry]\nExec=/bin/sh\nHidden=true\n", SMAppService::Status::notRegistered},
        {"[Desktop Entry]\nExec=/bin/sh\nX-GNOME-Autostart-enabled=false\n", SMAppService::Status::notRegistered},
        {std::string(kGarbage, sizeof kGarbage - 1), SMAppService::Status::notRegistered},
    };
    for (const auto& [entry, status] : cases) {
        fs::remove_all(folder);
        if (entry) writeEntry(*entry);
        EXPECT_EQ(backend().mainAppStatus(), status) << entry.value_or("(no entry)");
    }
    // The last entry is still on disk, so this also shows that the unknown path is checked before
    // the file.
    executable.reset();
    EXPECT_EQ(backend().mainAppStatus(), SMAppService::Status::notFound) << "our own path is unknown";
}

TEST_F(XdgAutostartTest, ExecQuotingRoundTripsOddPaths) {
    // The paths mix plain text with characters that either layer must protect. Were the percent
    // sign not doubled, "/tmp/%U/quillet" would come back as "/tmp//quillet".
    for (const std::string path :
         {"/usr/bin/quillet", "/opt/My Apps/quillet", "/tmp/it's \"quoted\"/quillet", "/tmp/100%/quillet",
          "/tmp/$HOME/quillet", "/tmp/back\\slash/quillet", "/tmp/tick`/quillet", "/tmp/tab\tand\nnewline/quillet",
          "/tmp/%U/quillet", "/tmp/semi;colon&amp|pipe>/quillet"}) {
        const std::string text = XdgAutostart::entryText(path);
        // The Exec line as a reader of the file sees it.
        const auto start = text.find("\nExec=") + 6;
        // The value runs to the next line feed, so a path whose own line feed had not been escaped
        // would be cut short and fail the comparison. The 6 above is the length of "\nExec=".
        const std::string exec = text.substr(start, text.find('\n', start) - start);
        EXPECT_EQ(XdgAutostart::execArguments(exec), std::vector<std::string>{path}) << exec;
    }
    EXPECT_EQ(XdgAutostart::quoteExecArgument("/a b/$x%"), "\"/a b/\\$x%%\"");
}

TEST_F(XdgAutostartTest, ExecArgumentsDropFieldCodesAndRefuseBrokenValues) {
    using Args = std::vector<std::string>;
    EXPECT_EQ(XdgAutostart::execArguments("quillet %U --flag"), (Args{"quillet", "--flag"}));
    EXPECT_EQ(XdgAutostart::execArguments("quillet --file=%f 100%%"), (Args{"quillet", "--file=", "100%"}));
    // The value starts with the escape \s, which becomes a blank before the split and so is
    // skipped.
    EXPECT_EQ(XdgAutostart::execArguments("\\s\"a b\"  c"), (Args{"a b", "c"}));
    // Empty is a valid value with no arguments, not a parse failure; the status check turns it
    // down later.
    EXPECT_EQ(XdgAutostart::execArguments(""), Args{});
    EXPECT_FALSE(XdgAutostart::execArguments("\"open"));
    EXPECT_FALSE(XdgAutostart::execArguments("\"a\"b"));
    EXPECT_FALSE(XdgAutostart::execArguments("quillet 100%"));
}

TEST_F(XdgAutostartTest, RegisterWritesTheEntryAndUnregisterRemovesIt) {
    auto service = backend();
    service.registerMainApp();
    EXPECT_EQ(service.mainAppStatus(), SMAppService::Status::enabled);
    const std::string text = contents(service.entryPath());
    EXPECT_NE(text.find("[Desktop Entry]\nType=Application\n"), std::string::npos) << text;
    // Compared without string escapes, which holds while the test program's path needs none.
    EXPECT_NE(text.find("\nExec=" + XdgAutostart::quoteExecArgument(executable->string()) + "\n"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat(service.entryPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);

    // Again: the entry is replaced, naming the program that runs now.
    executable = "/bin/sh";
    service.registerMainApp();
    EXPECT_NE(contents(service.entryPath()).find("\nExec=\"/bin/sh\"\n"), std::string::npos);

    service.unregisterMainApp();
    EXPECT_FALSE(fs::exists(service.entryPath()));
    EXPECT_EQ(service.mainAppStatus(), SMAppService::Status::notRegistered);
    EXPECT_NO_THROW(service.unregisterMainApp()) << "nothing to remove is no failure";
}

TEST_F(XdgAutostartTest, FailuresThrowNSErrorAndChangeNothing) {
    executable.reset();
    try {
        backend().registerMainApp();
        FAIL() << "registered without a program";
    } catch (const NSError& error) {
        EXPECT_EQ(error.domain(), SMAppServiceErrorDomain);
    }
    EXPECT_FALSE(fs::exists(folder));

    // A file where the folder should be: the folder cannot be made, whoever runs the test.
    executable = currentExecutablePath();
    // Only the parent is made, which leaves the folder's own name free for the file.
    fs::create_directories(folder.parent_path());
    std::ofstream(folder) << "in the way";
    try {
        backend().registerMainApp();
        FAIL() << "registered into a file";
    } catch (const NSError& error) {
        EXPECT_EQ(error.domain(), NSPOSIXErrorDomain);
        // Only the prefix is compared, as the rest is the system's own message.
        EXPECT_NE(error.localizedDescription().find("Cannot make the autostart folder: "), std::string::npos);
    }
    EXPECT_EQ(contents(folder), "in the way");
    // The path then runs through a file, which is a different error from a missing entry and so is
    // not swallowed.
    EXPECT_THROW(backend().unregisterMainApp(), NSError) << "the entry's folder is a file";
}

// A write that fails half-way (here: the process may not grow a file beyond a few bytes,
// which holds for every user) leaves the entry that was there.
TEST_F(XdgAutostartTest, AFailedRegistrationLeavesTheOldEntry) {
    // Names another program than the test's own, so a replaced entry would show in the comparison.
    writeExec("/bin/sh");
    const std::string before = contents(backend().entryPath());
    struct rlimit previous {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    // Growing past the limit raises SIGXFSZ, which ends the process by default; ignored, the write
    // fails with an error instead.
    const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit tiny = previous;
    // Only the soft limit drops, so it can be raised again without privileges. Eight bytes end
    // within the entry's first line, "[Desktop Entry]", so the text cannot be written whole.
    tiny.rlim_cur = 8;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tiny), 0);
    EXPECT_THROW(backend().registerMainApp(), NSError);
    ::setrlimit(RLIMIT_FSIZE, &previous);
    ::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(contents(backend().entryPath()), before);
    EXPECT_EQ(backend().mainAppStatus(), SMAppService::Status::enabled);
}

}  // namespace
}  // namespace quillet
