/*
 * Turns a draft into MIME text and stores it as an .eml file. writeToOutbox makes the folder,
 * draws one random token for both the boundary and the file name, has mimeMessage build the whole
 * text in memory, and writes it under a hidden name before renaming it. Header values pass through
 * headerText and attachment names through parameterName, while base64Lines serves both attachments
 * and non-ASCII headers. mimeMessage takes date and boundary from its caller, so equal input gives
 * equal text.
 */
#include "platform/MailDraft.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>

namespace lumivane {

namespace {

// Packs three bytes into 24 bits and emits them as four 6-bit digits; bytes missing at the end
// count as zero and show as '='. The single byte 0x4D gives n = 0x4D0000, digits 19 and 16, and so
// "TQ==". Empty data gives an empty string.
std::string base64Lines(const std::vector<uint8_t>& data)
{
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // A full line is 57 bytes as 76 characters plus a two-character break: 100 bytes reserve 133 +
    // 2 + 8 = 143 and need 140.
    out.reserve(data.size() * 4 / 3 + data.size() / 57 * 2 + 8);
    size_t lineLength = 0;
    for (size_t i = 0; i < data.size(); i += 3) {
        uint32_t n = uint32_t(data[i]) << 16;
        if (i + 1 < data.size())
            n |= uint32_t(data[i + 1]) << 8;
        if (i + 2 < data.size())
            n |= data[i + 2];
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += i + 1 < data.size() ? alphabet[(n >> 6) & 63] : '=';
        out += i + 2 < data.size() ? alphabet[n & 63] : '=';
        // Lines of 76 characters at most (RFC 2045).
        if ((lineLength += 4) == 76) {
            out += "\r\n";
            lineLength = 0;
        }
    }
    // A full last line already got its break in the loop.
    if (lineLength)
        out += "\r\n";
    return out;
}

// A header value as an RFC 2047 encoded word when it is not plain printable ASCII.
std::string headerText(const std::string& text)
{
    // CR and LF fall outside the plain range, so a value containing them is encoded and cannot
    // begin a header line of its own.
    bool plain = true;
    for (unsigned char c : text)
        plain = plain && c >= 0x20 && c < 0x7f;
    if (plain)
        return text;
    std::vector<uint8_t> bytes(text.begin(), text.end());
    std::string encoded = base64Lines(bytes);
    // base64Lines breaks its output into lines, but an encoded word must stay in one piece.
    std::erase(encoded, '\r');
    std::erase(encoded, '\n');
    return "=?UTF-8?B?" + encoded + "?=";
}

// A file name fit for a quoted MIME parameter: no quotes, backslashes, controls or paths.
std::string parameterName(const std::string& name)
{
    std::string out;
    for (unsigned char c : name)
        out += (c < 0x20 || c == 0x7f || c == '"' || c == '\\' || c == '/') ? '_' : char(c);
    return out.empty() ? "attachment" : out;
}

std::string rfc5322Date()
{
    std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    char buffer[64];
    std::strftime(buffer, sizeof buffer, "%a, %d %b %Y %H:%M:%S %z", &local);
    return buffer;
}

std::string randomToken()
{
    std::random_device device;
    // Four numbers of eight hex digits and the terminating null make 33.
    char buffer[33];
    std::snprintf(buffer, sizeof buffer, "%08x%08x%08x%08x", device(), device(), device(), device());
    return buffer;
}

}

std::string mimeMessage(const MailDraft& draft, const std::string& date, const std::string& boundary)
{
    std::string m;
    m += "Date: " + date + "\r\n";
    if (!draft.recipients.empty()) {
        m += "To: ";
        for (size_t i = 0; i < draft.recipients.size(); ++i)
            m += (i ? ", " : "") + headerText(draft.recipients[i]);
        m += "\r\n";
    }
    m += "Subject: " + headerText(draft.subject) + "\r\n";
    m += "MIME-Version: 1.0\r\n";
    // A draft for the user's mail program to open and finish.
    m += "X-Unsent: 1\r\n";
    // The body goes in as it is, so the boundary must be one that does not occur in it.
    m += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n";
    m += "\r\n";
    m += "--" + boundary + "\r\n";
    m += "Content-Type: text/plain; charset=UTF-8\r\n";
    m += "Content-Transfer-Encoding: 8bit\r\n\r\n";
    m += draft.body + "\r\n";
    for (const auto& attachment : draft.attachments) {
        std::string name = parameterName(attachment.fileName);
        m += "--" + boundary + "\r\n";
        m += "Content-Type: "
            + (attachment.mimeType.empty() ? std::string("application/octet-stream") : attachment.mimeType)
            + "; name=\"" + name + "\"\r\n";
        m += "Content-Transfer-Encoding: base64\r\n";
        m += "Content-Disposition: attachment; filename=\"" + name + "\"\r\n\r\n";
        m += base64Lines(attachment.data);
    }
    m += "--" + boundary + "--\r\n";
    return m;
}

std::filesystem::path defaultOutboxFolder()
{
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state && *state == '/')
        return std::filesystem::path(state) / "lumivane" / "outbox";
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home && *home ? home : ".") / ".local" / "state" / "lumivane" / "outbox";
}

kit::Result<std::filesystem::path> writeToOutbox(const MailDraft& draft, const std::filesystem::path& outbox)
{
    std::error_code error;
    std::filesystem::create_directories(outbox, error);
    if (error)
        return kit::makeError("cannot make the outbox folder " + outbox.string() + ": " + error.message());

    std::string token = randomToken();
    std::string text = mimeMessage(draft, rfc5322Date(), "=_lumivane_" + token);

    char stamp[32];
    std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    auto path = outbox / (std::string(stamp) + "-" + token.substr(0, 8) + ".eml");
    auto partial = outbox / ("." + path.filename().string() + ".part");

    // The partial file sits in the outbox itself because rename() cannot cross file systems.
    // O_EXCL refuses an existing name, and mode 0600 keeps the mail to this user.
    int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return kit::makeError("cannot write " + partial.string());
    size_t written = 0;
    while (written < text.size()) {
        ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n <= 0)
            break;
        written += size_t(n);
    }
    // The data is synced before the rename, so the final name does not appear ahead of the
    // contents.
    bool ok = written == text.size() && ::fsync(fd) == 0;
    // close() stands on the left so that it runs even when the write has already failed.
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(partial.c_str(), path.c_str()) != 0) {
        ::unlink(partial.c_str());
        return kit::makeError("cannot write " + path.string());
    }
    return path;
}

}
