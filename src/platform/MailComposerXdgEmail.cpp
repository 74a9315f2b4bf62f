/*
 * Writes a draft's attachments to private files and starts xdg-email with them.
 * writeAttachmentCopies checks the scratch folder, clears out old copies and fills a fresh
 * subfolder; the portal route uses it too. startXdgEmail turns the draft and those paths into an
 * argument list and returns the child's pid without waiting, so the caller has to reap it. The new
 * copies are left in place on return, since the mail program may read them later.
 */
#include "platform/MailDraft.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <sstream>

extern char** environ;

namespace lumivane {

namespace {

// Keeps the name a single path component inside the fresh folder: "a/b.pdf" becomes "a_b.pdf", and
// an empty name, "." or ".." becomes "attachment".
std::string safeFileName(const std::string& name)
{
    std::string out;
    for (char c : name)
        out += (c == '/' || c == '\0') ? '_' : c;
    if (out.empty() || out == "." || out == "..")
        return "attachment";
    return out;
}

bool writeFile(const std::filesystem::path& path, const std::vector<uint8_t>& data)
{
    // O_EXCL makes a name already present in the folder an error instead of overwriting it.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    size_t written = 0;
    while (written < data.size()) {
        ssize_t n = ::write(fd, data.data() + written, data.size() - written);
        if (n <= 0)
            break;
        written += size_t(n);
    }
    // close() comes first so that the descriptor is released after a short write as well.
    return ::close(fd) == 0 && written == data.size();
}

}

bool isOnPath(const std::string& program)
{
    const char* path = std::getenv("PATH");
    if (!path)
        return false;
    std::stringstream folders(path);
    for (std::string folder; std::getline(folders, folder, ':');) {
        if (folder.empty())
            continue;
        auto candidate = std::filesystem::path(folder) / program;
        if (::access(candidate.c_str(), X_OK) == 0)
            return true;
    }
    return false;
}

kit::Result<std::vector<std::filesystem::path>> writeAttachmentCopies(
    const MailDraft& draft, const std::filesystem::path& scratchFolder)
{
    namespace fs = std::filesystem;
    std::error_code error;
    fs::create_directories(scratchFolder.parent_path(), error);
    ::mkdir(scratchFolder.c_str(), 0700);
    // A folder someone else owns or may write to (a planted /tmp name) could swap the copies
    // for links between writing and reading: it is not used.
    struct stat info { };
    // The result of mkdir() is not checked because the folder may already exist; this test
    // decides. lstat() does not follow links, so a symbolic link to a folder is refused.
    if (::lstat(scratchFolder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return kit::makeError("no folder for the attachment at " + scratchFolder.string());
    // The mask 022 is the write bits of group and others: mode 0755 passes, 0775 does not.
    if (info.st_uid != ::getuid() || (info.st_mode & 022) != 0)
        return kit::makeError(scratchFolder.string() + " is not a private folder of this user's");

    const auto dayAgo = fs::file_time_type::clock::now() - std::chrono::hours(24);
    // Only real folders with the "mail-" prefix are candidates, so anything else kept here stays.
    // Errors are ignored, as a failed clean-up should not stop the new mail.
    for (const auto& entry : fs::directory_iterator(scratchFolder, error)) {
        std::error_code ignored;
        if (entry.path().filename().string().starts_with("mail-") && entry.is_directory(ignored)
            && !entry.is_symlink(ignored) && entry.last_write_time(ignored) < dayAgo)
            fs::remove_all(entry.path(), ignored);
    }

    // mkdtemp() replaces the X's in the string itself, so afterwards pattern is the path of the
    // new folder.
    std::string pattern = (scratchFolder / "mail-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        return kit::makeError("cannot make a folder for the attachment in " + scratchFolder.string());
    std::vector<fs::path> files;
    for (const auto& attachment : draft.attachments) {
        auto file = fs::path(pattern) / safeFileName(attachment.fileName);
        if (!writeFile(file, attachment.data))
            return kit::makeError("cannot write the attachment " + file.string());
        files.push_back(std::move(file));
    }
    return files;
}

kit::Result<pid_t> startXdgEmail(const MailDraft& draft, const std::filesystem::path& scratchFolder)
{
    auto copies = writeAttachmentCopies(draft, scratchFolder);
    if (!copies.ok())
        return kit::makeError(copies.error());

    std::vector<std::string> arguments { "xdg-email", "--utf8" };
    if (!draft.subject.empty()) {
        arguments.push_back("--subject");
        arguments.push_back(draft.subject);
    }
    if (!draft.body.empty()) {
        arguments.push_back("--body");
        arguments.push_back(draft.body);
    }
    for (const auto& file : *copies) {
        arguments.push_back("--attach");
        arguments.push_back(file.string());
    }
    // The recipients come last; one that starts with a dash would be taken for an option.
    for (const auto& recipient : draft.recipients) {
        if (recipient.empty() || recipient.front() == '-')
            return kit::makeError("not an address: " + recipient);
        arguments.push_back(recipient);
    }

    // argv points into the strings of arguments, so it is built only after the last push_back;
    // growing the vector later would leave the pointers dangling.
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawnp() returns the error number directly, with zero meaning success.
    int status = ::posix_spawnp(&pid, "xdg-email", nullptr, nullptr, argv.data(), environ);
    if (status != 0)
        return kit::makeError("cannot start xdg-email");
    return pid;
}

}
