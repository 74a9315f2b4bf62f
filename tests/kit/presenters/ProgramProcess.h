#pragma once

// Helpers for tests that run the built program as a user would: a temporary folder, a
// child process with its output in files, and waits with a bound that never sleep (the
// child's end is awaited through a pidfd, a file's growth through inotify).

#include "kit/foundation/TempDirectory.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace testing_support {

inline std::filesystem::path programPath(const char* name = "lumivane")
{
    return std::filesystem::path(LUMIVANE_BINARY_DIR) / "src/app" / name;
}

inline std::string readWholeFile(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

inline void writeWholeFile(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream file(path, std::ios::binary);
    file << text;
}

// Width and height from a PNG's header, or nullopt when the file is not a PNG.
inline std::optional<std::pair<uint32_t, uint32_t>> pngSize(const std::filesystem::path& path)
{
    std::string data = readWholeFile(path);
    if (data.size() < 24 || data.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 || data.compare(12, 4, "IHDR") != 0)
        return std::nullopt;
    auto be32 = [&](size_t at) {
        return uint32_t(uint8_t(data[at])) << 24 | uint32_t(uint8_t(data[at + 1])) << 16
            | uint32_t(uint8_t(data[at + 2])) << 8 | uint32_t(uint8_t(data[at + 3]));
    };
    return std::pair { be32(16), be32(20) };
}

using TemporaryFolder = ::TempDirectory;

// A child process whose standard output and error go to files; standard input is
// /dev/null unless another file is named. Killed (SIGKILL) if still running when destroyed.
class ChildProcess {
public:
    struct Options {
        std::vector<std::string> arguments; // without the program
        std::map<std::string, std::string> setEnv; // added or replaced
        std::vector<std::string> unsetEnv;
        std::filesystem::path workingDirectory; // empty: the test's
        std::filesystem::path outputFolder; // stdout.txt and stderr.txt go here
    };

    // `standardInput` empty: /dev/null.
    ChildProcess(const std::filesystem::path& program, Options options, const std::filesystem::path& standardInput = {})
        : outputFolder_(options.outputFolder)
    {
        std::vector<std::string> args { program.string() };
        args.insert(args.end(), options.arguments.begin(), options.arguments.end());
        std::map<std::string, std::string> environment;
        for (char** e = environ; *e; ++e) {
            std::string entry(*e);
            auto equals = entry.find('=');
            if (equals != std::string::npos)
                environment[entry.substr(0, equals)] = entry.substr(equals + 1);
        }
        for (const auto& name : options.unsetEnv)
            environment.erase(name);
        for (const auto& [name, value] : options.setEnv)
            environment[name] = value;
        std::vector<std::string> envStrings;
        for (const auto& [name, value] : environment)
            envStrings.push_back(name + "=" + value);

        std::vector<char*> argv, envp;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : envStrings)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string out = (outputFolder_ / "stdout.txt").string();
        std::string err = (outputFolder_ / "stderr.txt").string();
        std::string cwd = options.workingDirectory.string();
        std::string input = standardInput.empty() ? "/dev/null" : standardInput.string();

        pid_ = fork();
        if (pid_ == 0) {
            int in = open(input.c_str(), O_RDONLY);
            int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (in < 0 || o < 0 || e < 0)
                _exit(127);
            dup2(in, 0);
            dup2(o, 1);
            dup2(e, 2);
            if (!cwd.empty() && chdir(cwd.c_str()) != 0)
                _exit(127);
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        if (pid_ > 0)
            pidfd_ = int(syscall(SYS_pidfd_open, pid_, 0));
    }

    ~ChildProcess()
    {
        if (pid_ > 0 && !status_) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
        if (pidfd_ >= 0)
            close(pidfd_);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    void signal(int number) const { ::kill(pid_, number); }

    // The exit code (or 128 + the signal's number), or nullopt when the child is still
    // running after `timeout`.
    std::optional<int> wait(std::chrono::milliseconds timeout)
    {
        if (status_)
            return status_;
        if (pidfd_ >= 0) {
            pollfd descriptor { pidfd_, POLLIN, 0 };
            int ready = 0;
            do
                ready = poll(&descriptor, 1, int(timeout.count()));
            while (ready < 0 && errno == EINTR);
            if (ready == 0)
                return std::nullopt;
        }
        int status = 0;
        if (waitpid(pid_, &status, 0) != pid_)
            return std::nullopt;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return status_;
    }

    std::string standardOutput() const { return readWholeFile(outputFolder_ / "stdout.txt"); }
    std::string standardError() const { return readWholeFile(outputFolder_ / "stderr.txt"); }

private:
    std::filesystem::path outputFolder_;
    pid_t pid_ { -1 };
    int pidfd_ { -1 };
    std::optional<int> status_;
};

// Waits until `done()` holds, asked again whenever something in `folder` is made, written
// or moved in (inotify); false after `timeout`.
inline bool waitForChangeIn(
    const std::filesystem::path& folder, const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (watch < 0)
        return false;
    inotify_add_watch(watch, folder.c_str(), IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    bool found = false;
    for (;;) {
        if (done()) {
            found = true;
            break;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd descriptor { watch, POLLIN, 0 };
        if (poll(&descriptor, 1, int(left.count())) > 0) {
            char buffer[4096];
            while (read(watch, buffer, sizeof buffer) > 0) { }
        }
    }
    close(watch);
    return found;
}

// Waits until the file holds `fragment`; false after `timeout`.
inline bool waitForFileContaining(
    const std::filesystem::path& file, const std::string& fragment, std::chrono::milliseconds timeout)
{
    return waitForChangeIn(
        file.parent_path(), [&] { return readWholeFile(file).find(fragment) != std::string::npos; }, timeout);
}

// Waits until `path` exists; false after `timeout`.
inline bool waitForPath(const std::filesystem::path& path, std::chrono::milliseconds timeout)
{
    return waitForChangeIn(
        path.parent_path(),
        [&] {
            std::error_code error;
            return std::filesystem::exists(path, error);
        },
        timeout);
}

}
