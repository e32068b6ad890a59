// Running the program, or a shell command, as a person's terminal would: in a folder of its own,
// with a home there and none of Quillet's or XDG's variables, its output kept in files.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace quillet::testing {

struct ProgramRun {
    int status = -1;
    std::string out;
    std::string err;
};

inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Runs command (a shell command line, after the clean environment) in folder; its output goes
// to folder's stdout.txt and stderr.txt, and the home is folder/home.
inline ProgramRun runWithCleanEnvironment(const std::string& command, const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder / "home");
    const std::string line = "cd '" + folder.string() + "' && env -u QUILLET_HOME -u QUILLET_LOG_STDERR " +
                             "-u XDG_DATA_HOME -u XDG_CONFIG_HOME -u XDG_CACHE_HOME -u XDG_STATE_HOME HOME='" +
                             (folder / "home").string() + "' " + command + " >stdout.txt 2>stderr.txt";
    const int raw = std::system(line.c_str());
    ProgramRun run;
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = readFile(folder / "stdout.txt");
    run.err = readFile(folder / "stderr.txt");
    return run;
}

}  // namespace quillet::testing
