// The mail composer's ways out: the message file for the outbox, read back as a mail
// program would, and the e-mail portal's call as a stand-in portal on a private session
// bus receives it.

#include "kit/foundation/RunLoop.h"
#include "kit/foundation/TempDirectory.h"
#include "platform/MailComposeViewController.h"
#include "platform/MailDraft.h"
#include "support/PortalObject.h"
#include "support/PrivateSessionBus.h"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

using namespace lumivane;
using test_support::PrivateSessionBus;

namespace {

// Makes a repeatable pattern that starts 7, 158, 53. As 151 is odd, any 256 bytes in a row hold
// each value once, so longer data includes zeros, carriage returns and line feeds, which a
// text-minded step on the way would damage.
std::vector<uint8_t> everyByte(size_t count)
{
    std::vector<uint8_t> data(count);
    for (size_t i = 0; i < count; ++i)
        data[i] = uint8_t((i * 151 + 7) % 256);
    return data;
}

// One picture and a subject, with no recipients and no body, so tests can check that those are
// left out of what is sent.
MailDraft photoDraft(std::vector<uint8_t> bytes)
{
    MailDraft draft;
    draft.subject = "Photo sent from Lumivane";
    draft.attachments.push_back({ std::move(bytes), "image/jpeg", "IMG_0001.jpg" });
    return draft;
}

std::vector<uint8_t> decodeBase64(const std::string& text)
{
    std::vector<uint8_t> out;
    uint32_t bits = 0;
    int count = 0;
    for (char c : text) {
        // Each letter stands for six bits. Anything outside the alphabet gives −1 and is skipped,
        // so the line breaks of wrapped text need no removal beforehand.
        int v = c >= 'A' && c <= 'Z' ? c - 'A'
            : c >= 'a' && c <= 'z'   ? c - 'a' + 26
            : c >= '0' && c <= '9'   ? c - '0' + 52
            : c == '+'               ? 62
            : c == '/'               ? 63
                                     : -1;
        if (v < 0)
            continue;
        bits = bits << 6 | uint32_t(v);
        // Four letters fill 24 bits, which come out as three bytes, highest first. "TWFu" gives
        // 19, 22, 5 and 46, together 0x4D616E, which is "Man".
        if (++count == 4) {
            out.push_back(uint8_t(bits >> 16));
            out.push_back(uint8_t(bits >> 8));
            out.push_back(uint8_t(bits));
            bits = 0;
            count = 0;
        }
    }
    size_t padding = 0;
    for (auto it = text.rbegin(); it != text.rend() && (*it == '=' || *it == '\r' || *it == '\n'); ++it)
        padding += *it == '=';
    out.resize(out.size() - padding);
    return out;
}

// Headers are kept by name, so if a name occurs twice the later value replaces the earlier.
struct Part {
    std::map<std::string, std::string> headers;
    std::string body;
};

// Headers (names in lower case) and body of a message or part separated by CRLF CRLF.
Part splitPart(const std::string& text)
{
    Part part;
    auto end = text.find("\r\n\r\n");
    std::istringstream lines(text.substr(0, end));
    for (std::string line; std::getline(lines, line);) {
        // getline cuts at the line feed, so the carriage return before it is still on the line.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        auto colon = line.find(':');
        std::string name = line.substr(0, colon);
        for (auto& c : name)
            c = char(std::tolower(c));
        // Skips the colon and the one space after it: in "Subject: Photo" the colon is at 7 and
        // the value starts at 9. Each header must therefore be a single "Name: value" line; folded
        // headers aren't joined.
        part.headers[name] = line.substr(colon + 2);
    }
    // Without a blank line the whole text was headers and the body is empty.
    part.body = end == std::string::npos ? "" : text.substr(end + 4);
    return part;
}

TEST(MailComposerOutbox, TheMessageFileReadsBackWithTheSubjectAndTheAttachmentsExactBytes)
{
    TempDirectory temp;
    const auto& folder = temp.path();
    auto bytes = everyByte(100000 + 2); // not a multiple of 3: the last group is padded
    auto written = writeToOutbox(photoDraft(bytes), folder / "outbox");
    ASSERT_TRUE(written.ok()) << written.error();
    EXPECT_EQ(written->parent_path(), folder / "outbox");
    EXPECT_EQ(written->extension(), ".eml");
    // The folder didn't exist before the call, so the single entry must be the finished message.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder / "outbox"), {}), 1) << "no partial file left";

    std::ifstream in(*written, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    std::string text = content.str();
    // Measures from one CRLF to the next. The limit of 998 doesn't count the CRLF itself.
    for (size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        ASSERT_LE(end - start, 998u) << "RFC 5322 line length";

    auto message = splitPart(text);
    EXPECT_EQ(message.headers["subject"], "Photo sent from Lumivane");
    EXPECT_EQ(message.headers["mime-version"], "1.0");
    EXPECT_FALSE(message.headers.contains("to")) << "no recipients";
    EXPECT_TRUE(message.headers.contains("date"));
    auto type = message.headers["content-type"];
    auto b = type.find("boundary=\"");
    ASSERT_NE(b, std::string::npos) << type;
    // The text looked for is 10 characters long, so the value starts at b + 10 and runs to the
    // next quote. For boundary="B" with b at 0 that is position 10, length 1. In the message each
    // delimiter has two dashes in front.
    std::string boundary = "--" + type.substr(b + 10, type.find('"', b + 10) - b - 10);

    std::vector<Part> parts;
    // Steps from delimiter to delimiter. The closing one has "--" after it instead of a line end,
    // so it doesn't match here and ends the loop.
    for (size_t at = text.find(boundary + "\r\n"); at != std::string::npos;) {
        size_t start = at + boundary.size() + 2;
        // The CRLF before a delimiter belongs to the delimiter, not to the part, so the part stops
        // in front of it. The next search starts two characters on, right at that delimiter,
        // because it also opens the following part.
        size_t next = text.find("\r\n" + boundary, start);
        parts.push_back(splitPart(text.substr(start, next - start)));
        at = text.find(boundary + "\r\n", next + 2);
    }
    EXPECT_NE(text.find(boundary + "--\r\n"), std::string::npos);
    ASSERT_EQ(parts.size(), 2u);
    // The text part is there even for a draft without a body, so the picture is always the second
    // part here.
    EXPECT_EQ(parts[0].body, "") << "no body text";
    EXPECT_EQ(parts[1].headers["content-type"], "image/jpeg; name=\"IMG_0001.jpg\"");
    EXPECT_EQ(parts[1].headers["content-disposition"], "attachment; filename=\"IMG_0001.jpg\"");
    EXPECT_EQ(parts[1].headers["content-transfer-encoding"], "base64");
    EXPECT_EQ(decodeBase64(parts[1].body), bytes);
}

TEST(MailComposerOutbox, HeaderTextAndNamesCannotBreakTheMessage)
{
    MailDraft draft;
    draft.subject = "Foto\r\nBcc: someone@example.org";
    draft.attachments.push_back({ { 1, 2, 3 }, "image/jpeg", "a\"b\r\n.jpg" });
    // Date and boundary are passed in, so the text is the same on every run.
    std::string text = mimeMessage(draft, "Fri, 18 Dec 2026 21:00:00 +0000", "B");
    // If the line break in the subject came through as it is, the rest of the subject would become
    // a header of its own and add a recipient.
    EXPECT_EQ(text.find("\r\nBcc:"), std::string::npos);
    EXPECT_NE(text.find("Subject: =?UTF-8?B?"), std::string::npos);
    // The quote, the carriage return and the line feed each become an underscore. A quote left in
    // would end the file name early.
    EXPECT_NE(text.find("filename=\"a_b__.jpg\""), std::string::npos);
}

TEST(MailComposerPortal, WithoutASessionBusThePortalIsNotTried)
{
    const char* saved = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // Copied before the variable is cleared, because the pointer from getenv need not stay valid.
    // After that the pointer only tells whether there was a value to put back.
    std::string keep = saved ? saved : "";
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    TempDirectory scratch;
    auto result = composeWithEmailPortal(photoDraft({ 1, 2, 3 }), scratch.path());
    EXPECT_FALSE(result.ok());
    if (saved)
        ::setenv("DBUS_SESSION_BUS_ADDRESS", keep.c_str(), 1);
}

// Copies for a mail program go only into a folder of this user's that no one else may
// write to, each mail in a fresh folder; copies older than a day are cleared away.
TEST(MailAttachmentCopies, OnlyAPrivateFolderTakesThemAndOldOnesAreCleared)
{
    TempDirectory temp;
    auto scratch = temp / "scratch";
    // Three folders to tell the rules apart: an old mail folder, a new mail folder and an old
    // folder with another name. Only the first meets both conditions for removal, the name and the
    // age.
    std::filesystem::create_directories(scratch / "mail-old");
    std::filesystem::create_directories(scratch / "mail-recent");
    std::filesystem::create_directories(scratch / "kept");
    const auto twoDaysAgo = std::filesystem::file_time_type::clock::now() - std::chrono::hours(48);
    std::filesystem::last_write_time(scratch / "mail-old", twoDaysAgo);
    std::filesystem::last_write_time(scratch / "kept", twoDaysAgo);
    // The folder was made with whatever the umask allows, which could include writing by the
    // group. It is narrowed to the owner so that it is accepted.
    std::filesystem::permissions(scratch, std::filesystem::perms::owner_all);

    auto first = writeAttachmentCopies(photoDraft({ 7, 8 }), scratch);
    ASSERT_TRUE(first.ok()) << first.error();
    auto second = writeAttachmentCopies(photoDraft({ 9 }), scratch);
    ASSERT_TRUE(second.ok()) << second.error();
    ASSERT_EQ(first->size(), 1u);
    // Both attachments have the same file name, so separate folders are what keeps the second mail
    // from overwriting the first one's copy.
    EXPECT_NE(first->front().parent_path(), second->front().parent_path()) << "a fresh folder a mail";
    EXPECT_EQ(first->front().filename(), "IMG_0001.jpg");
    EXPECT_FALSE(std::filesystem::exists(scratch / "mail-old"));
    EXPECT_TRUE(std::filesystem::exists(scratch / "mail-recent"));
    EXPECT_TRUE(std::filesystem::exists(scratch / "kept")) << "only the mail folders are cleared";

    // A folder others may write to is refused; so is a link in its place.
    std::filesystem::permissions(scratch, std::filesystem::perms::all);
    EXPECT_FALSE(writeAttachmentCopies(photoDraft({ 1 }), scratch).ok());
    std::filesystem::create_directory_symlink(scratch, temp / "link");
    // Back to owner only before the link is tried, so the refusal is due to the link and not to
    // the permissions of the folder behind it.
    std::filesystem::permissions(scratch, std::filesystem::perms::owner_all);
    EXPECT_FALSE(writeAttachmentCopies(photoDraft({ 1 }), temp / "link").ok());
}

// A stand-in for the desktop's portal on its own thread and main context: it owns the
// portal's bus name and records one ComposeEmail call with the bytes of every file
// descriptor it was given.
class StandInPortal {
public:
    // What one call carried. The last three lists run in step: entry i of each describes the same
    // descriptor.
    struct Call {
        std::string parentWindow;
        std::string subject;
        bool hasBody { false };
        bool hasAddresses { false };
        std::vector<std::vector<uint8_t>> attachments;
        std::vector<std::filesystem::path> paths; // what each descriptor names
        std::vector<bool> readOnly;
    };

    explicit StandInPortal(std::string address)
        : portal(std::move(address), introspection, vtable, this)
    {
    }
    bool owned() const { return portal.ownsName(); }
    // Returns a copy under the lock, since the call is recorded on the portal's thread while the
    // test asks from its own. Empty until a call has come.
    std::optional<Call> call()
    {
        std::lock_guard lock(mutex);
        return recorded;
    }

private:
    static constexpr const char* introspection = R"(<node>
      <interface name="org.freedesktop.portal.Email">
        <method name="ComposeEmail">
          <arg type="s" name="parent_window" direction="in"/>
          <arg type="a{sv}" name="options" direction="in"/>
          <arg type="o" name="handle" direction="out"/>
        </method>
        <property name="version" type="u" access="read"/>
      </interface></node>)";

    // Runs on the portal's thread. Both ways out answer the invocation, as a caller would
    // otherwise wait until its time ran out.
    static void onCall(GDBusConnection*, const char*, const char*, const char*, const char* method,
        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer user)
    {
        auto* self = static_cast<StandInPortal*>(user);
        if (std::string(method) != "ComposeEmail") {
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", "no");
            return;
        }
        Call call;
        const char* parent = nullptr;
        GVariant* options = nullptr;
        // The & borrows the string from the parameters, so it isn't freed. The @ gives the options
        // as a reference of our own, which is released further down.
        g_variant_get(parameters, "(&s@a{sv})", &parent, &options);
        call.parentWindow = parent;
        const char* subject = nullptr;
        // The subject is borrowed from the options, so it is copied into the record before they
        // are released.
        if (g_variant_lookup(options, "subject", "&s", &subject))
            call.subject = subject;
        call.hasBody = g_variant_lookup_value(options, "body", nullptr) != nullptr;
        call.hasAddresses = g_variant_lookup_value(options, "addresses", nullptr) != nullptr;
        // The list belongs to the message and is null when no descriptors were sent along.
        GUnixFDList* fds = g_dbus_message_get_unix_fd_list(g_dbus_method_invocation_get_message(invocation));
        if (GVariant* handles = g_variant_lookup_value(options, "attachment_fds", G_VARIANT_TYPE("ah"))) {
            for (gsize i = 0; i < g_variant_n_children(handles); ++i) {
                gint32 index = 0;
                // A handle in the D-Bus message is not a descriptor but an index into the list
                // that travels beside it.
                g_variant_get_child(handles, i, "h", &index);
                // The list hands out a duplicate that the caller must close, which happens once
                // the bytes are read. Without a list, −1 stands in and the steps below leave it
                // alone.
                int fd = fds ? g_unix_fd_list_get(fds, index, nullptr) : -1;
                // The portal gives the mail program the file's path, read from the descriptor.
                std::error_code error;
                // With the error argument a failed lookup gives an empty path instead of throwing
                // on the portal's thread.
                call.paths.push_back(std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), error));
                // The access mode is a field of two bits, not a set of flags, so it is masked out
                // and compared. Testing for O_RDONLY as a bit wouldn't work, because on Linux it
                // is 0.
                call.readOnly.push_back(fd >= 0 && (::fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDONLY);
                std::vector<uint8_t> bytes;
                uint8_t buffer[4096];
                // Reads to the end in pieces of 4096 bytes; 300000 bytes take 74 of them. The end
                // of the file and an error both stop the loop.
                for (ssize_t n; fd >= 0 && (n = ::read(fd, buffer, sizeof buffer)) > 0;)
                    bytes.insert(bytes.end(), buffer, buffer + n);
                if (fd >= 0)
                    ::close(fd);
                call.attachments.push_back(std::move(bytes));
            }
            g_variant_unref(handles);
        }
        g_variant_unref(options);
        {
            // Recorded before the reply is sent: a caller that has its answer can then count on
            // finding the call here. The lock has a block of its own so that it isn't held while
            // replying.
            std::lock_guard lock(self->mutex);
            self->recorded = std::move(call);
        }
        g_dbus_method_invocation_return_value(
            invocation, g_variant_new("(o)", "/org/freedesktop/portal/desktop/request/1_1/t"));
    }

    // Only method calls are handled here; the two empty places are for reading and writing
    // properties.
    static constexpr GDBusInterfaceVTable vtable { onCall, nullptr, nullptr, {} };

    std::mutex mutex;
    std::optional<Call> recorded;
    test_support::PortalObject portal; // last: it calls back into the members above
};

TEST(MailComposerPortal, TheComposeCallCarriesTheSubjectAndTheAttachmentAsAFileDescriptor)
{
    if (!PrivateSessionBus::available())
        GTEST_SKIP() << "dbus-daemon is not installed (package dbus-daemon)";
    PrivateSessionBus bus;
    {
        // Lives only inside this block. When it ends the name is gone from the bus, which the
        // second half of the test depends on.
        StandInPortal portal(bus.address());
        ASSERT_TRUE(portal.owned());
        auto bytes = everyByte(300000);
        TempDirectory scratch;
        auto result = composeWithEmailPortal(photoDraft(bytes), scratch / "mail");
        ASSERT_TRUE(result.ok()) << result.error();
        auto call = portal.call();
        ASSERT_TRUE(call);
        EXPECT_EQ(call->parentWindow, "");
        EXPECT_EQ(call->subject, "Photo sent from Lumivane");
        EXPECT_FALSE(call->hasBody);
        EXPECT_FALSE(call->hasAddresses);
        ASSERT_EQ(call->attachments.size(), 1u);
        EXPECT_EQ(call->attachments[0], bytes);
        // A file that stays for the mail program, under the picture's name, handed over read-only.
        ASSERT_EQ(call->paths.size(), 1u);
        EXPECT_EQ(call->paths[0].filename(), "IMG_0001.jpg");
        // Two levels up, because each mail's copies go into a fresh folder inside the one given.
        EXPECT_EQ(call->paths[0].parent_path().parent_path(), scratch / "mail");
        EXPECT_TRUE(call->readOnly[0]);
        std::ifstream copy(call->paths[0], std::ios::binary);
        // Read through the path after the compose call has returned, so the file must still be
        // there and complete. The descriptor alone wouldn't show that.
        EXPECT_EQ(std::vector<uint8_t>(std::istreambuf_iterator<char>(copy), {}), bytes);
    }
    {
        // With no portal on the bus the call fails, and the composer goes on to the next way.
        TempDirectory scratch;
        auto result = composeWithEmailPortal(photoDraft({ 1 }), scratch.path(), 2000);
        EXPECT_FALSE(result.ok());
    }
}

TEST(MailComposeViewController, WithoutADesktopTheMessageGoesToTheOutboxAndTheDelegateHearsSaved)
{
    auto loop = kit::RunLoop::makeMain(std::make_shared<kit::ManualClock>());
    TempDirectory temp;
    auto folder = temp / "outbox";
    // These settings belong to the class, not to one composer, so they apply to the whole process
    // and are put back at the end of the test.
    MailDelivery::setDesktopMailEnabled(false);
    MailDelivery::setOutboxFolder(folder);
    struct Delegate final : MailComposeViewControllerDelegate {
        void mailComposeControllerDidFinishWithResult(
            MailComposeViewController& c, MailComposeResult r, const std::string&) override
        {
            results.push_back(r);
            // Dismissing from inside the callback is part of what is tested: the composer has to
            // survive being let go while it is still telling its delegate.
            c.dismiss();
        }
        std::vector<MailComposeResult> results;
    } delegate;
    auto composer = MailComposeViewController::create();
    composer->setMailComposeDelegate(&delegate);
    composer->setSubject("Photo sent from Lumivane");
    composer->addAttachmentData({ 0xff, 0xd8, 0xff, 0xd9 }, "image/jpeg", "IMG_0001.jpg");
    std::weak_ptr<MailComposeViewController> weak = composer;
    composer->present();
    // The test gives up its own reference while the composer is on show. From here being presented
    // must keep it alive, or the delegate would never hear the result.
    composer.reset();
    EXPECT_TRUE(delegate.results.empty()) << "told from the run loop";
    loop->advance(kit::Seconds(0.01));
    EXPECT_EQ(delegate.results, (std::vector<MailComposeResult> { MailComposeResult::Saved }));
    EXPECT_TRUE(weak.expired()) << "nothing keeps a dismissed composer";
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);
    MailDelivery::setDesktopMailEnabled(true);
    MailDelivery::setOutboxFolder({});
}

}

namespace {

// A stand-in xdg-email first on PATH: it records its arguments one per line and the bytes
// of the file given with --attach, and exits with the status in the file "status".
TEST(MailDelivery, OnADesktopWithoutAPortalXdgEmailGetsTheArgumentsAsTheyAreAndACopyNamedForTheAttachment)
{
    TempDirectory temp;
    const auto& folder = temp.path();
    std::filesystem::create_directories(folder / "bin");
    auto stub = folder / "bin" / "xdg-email";
    {
        // The script finds the test's folder as the parent of its own. It empties the arguments
        // file first, so a second run doesn't add to the first, and it copies the attachment while
        // running, so the check doesn't depend on how long the original is kept. The inner block
        // closes the file before it is made executable and run.
        std::ofstream script(stub);
        script << "#!/bin/sh\n"
                  "out=\"$(dirname \"$0\")/..\"\n"
                  ": > \"$out/arguments\"\n"
                  "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$out/arguments\"; done\n"
                  "while [ $# -gt 0 ]; do [ \"$1\" = --attach ] && cp \"$2\" \"$out/attached\" && basename \"$2\" > "
                  "\"$out/name\"; shift; done\n"
                  "exit $(cat \"$out/status\")\n";
    }
    std::filesystem::permissions(stub, std::filesystem::perms::owner_all);
    // The stream is a temporary, so the file is written and closed by the end of the statement.
    // The stub reads it at each run, which lets the test change the outcome later.
    std::ofstream(folder / "status") << "0";

    auto saved = [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    };
    // All four are remembered before any is changed. The stub's folder goes first on PATH, with
    // the system folders behind it for the tools the script calls. With no bus address and a
    // runtime directory that was never made, no session bus can be found, so the portal drops out
    // and xdg-email is next.
    auto path = saved("PATH"), display = saved("DISPLAY"), bus = saved("DBUS_SESSION_BUS_ADDRESS"),
         runtime = saved("XDG_RUNTIME_DIR");
    ::setenv("PATH", ((folder / "bin").string() + ":/usr/bin:/bin").c_str(), 1);
    ::setenv("DISPLAY", ":99", 1);
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ::setenv("XDG_RUNTIME_DIR", (folder / "runtime").c_str(), 1);
    // Inside the temporary folder, so the fallback further down writes nothing to the user's own
    // outbox.
    MailDelivery::setOutboxFolder(folder / "outbox");

    auto loop = kit::RunLoop::makeMain(std::make_shared<kit::ManualClock>());
    auto deliver = [&](MailDraft draft) {
        std::optional<MailDelivery::Outcome> outcome;
        // The handle is kept until the function returns, so the delivery isn't let go while the
        // loop below waits for it.
        auto delivery = MailDelivery::start(std::move(draft), [&](const MailDelivery::Outcome& o) { outcome = o; });
        // The loop's clock is moved by hand, but the program started by the delivery takes real
        // time. The limit is therefore on the steady clock; if it runs out, the empty outcome
        // fails the caller's assertion.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!outcome && std::chrono::steady_clock::now() < deadline)
            loop->advance(kit::Seconds(0.25));
        return outcome;
    };
    auto draft = photoDraft(everyByte(5000));
    // A shell would run the part in $( ) and strip the quotes. There is no line break in it,
    // because the stub records one argument a line.
    draft.subject = "Photo sent from Lumivane; $(touch pwned) \"quoted\"";
    auto outcome = deliver(draft);
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->ok);
    EXPECT_EQ(outcome->route, MailDelivery::Route::XdgEmail);
    std::ifstream arguments(folder / "arguments");
    std::vector<std::string> lines;
    for (std::string line; std::getline(arguments, line);)
        lines.push_back(line);
    // Two options with their values and --utf8 in front. A subject split at its spaces would give
    // more lines.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "--utf8");
    EXPECT_EQ(lines[1], "--subject");
    EXPECT_EQ(lines[2], draft.subject) << "passed as one argument, never through a shell";
    EXPECT_EQ(lines[3], "--attach");
    std::ifstream name(folder / "name");
    std::string attachedName;
    std::getline(name, attachedName);
    EXPECT_EQ(attachedName, "IMG_0001.jpg");
    std::ifstream attached(folder / "attached", std::ios::binary);
    std::vector<uint8_t> bytes { std::istreambuf_iterator<char>(attached), {} };
    EXPECT_EQ(bytes, draft.attachments[0].data);
    // The message went out by one way only: the outbox folder isn't even made when xdg-email
    // succeeds.
    EXPECT_FALSE(std::filesystem::exists(folder / "outbox"));

    // When the mail program cannot be started, the message goes to the outbox instead.
    std::ofstream(folder / "status") << "3";
    // The stub now exits with 3. Any file it recorded before is of no interest here, only the
    // route taken after the failure.
    outcome = deliver(photoDraft({ 1, 2, 3 }));
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->ok);
    EXPECT_EQ(outcome->route, MailDelivery::Route::Outbox);
    EXPECT_TRUE(std::filesystem::exists(outcome->outboxFile));

    // A variable that wasn't set is removed again instead of being left empty, since programs may
    // treat the two differently.
    auto restore = [](const char* name, const std::optional<std::string>& value) {
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    };
    restore("PATH", path);
    restore("DISPLAY", display);
    restore("DBUS_SESSION_BUS_ADDRESS", bus);
    restore("XDG_RUNTIME_DIR", runtime);
    // The folder disappears with the temporary directory, so the setting mustn't go on naming it.
    MailDelivery::setOutboxFolder({});
}

}

namespace {

TEST(MailDelivery, ThePortalTakesTheMessageWithoutHoldingTheRunLoop)
{
    if (!PrivateSessionBus::available())
        GTEST_SKIP() << "dbus-daemon is not installed (package dbus-daemon)";
    PrivateSessionBus bus;
    auto loop = kit::RunLoop::makeMain(std::make_shared<kit::ManualClock>());
    {
        // Declared after the bus and inside a block, so the portal leaves the bus before the bus
        // itself is shut down.
        StandInPortal portal(bus.address());
        ASSERT_TRUE(portal.owned());
        auto bytes = everyByte(70000);
        // Declared before the delivery because the callback writes to it by reference: locals go
        // in reverse order, so it outlives the delivery.
        std::optional<MailDelivery::Outcome> outcome;
        auto delivery = MailDelivery::start(photoDraft(bytes), [&](const MailDelivery::Outcome& o) { outcome = o; });
        // Start must return without waiting for the portal's answer and without calling back from
        // inside itself.
        EXPECT_FALSE(outcome) << "told from the run loop";
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // The portal answers from another thread in real time, so the loop is turned in small
        // steps, giving up the processor between them, until the outcome arrives or 20 real
        // seconds have passed.
        while (!outcome && std::chrono::steady_clock::now() < deadline) {
            loop->advance(kit::Seconds(0.02));
            std::this_thread::yield();
        }
        ASSERT_TRUE(outcome);
        EXPECT_TRUE(outcome->ok) << outcome->error;
        EXPECT_EQ(outcome->route, MailDelivery::Route::Portal);
        // No waiting is needed: the portal records the call before it replies, and the outcome
        // comes after the reply.
        auto call = portal.call();
        ASSERT_TRUE(call);
        ASSERT_EQ(call->attachments.size(), 1u);
        EXPECT_EQ(call->attachments[0], bytes);
    }
}

}
