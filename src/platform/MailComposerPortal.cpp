/*
 * Asks the desktop's e-mail portal over D-Bus to compose the draft, without needing a running GLib
 * main loop. beginEmailPortalCall connects, writes and opens the attachment copies, and sends the
 * request; a failure on the way is stored as the call's result at once. Otherwise the reply waits
 * in the call's private GMainContext until pollEmailPortalCall iterates it, which runs answered()
 * and fills in the result. composeWithEmailPortal is the same sequence with a blocking poll.
 */
#include "platform/MailDraft.h"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <optional>

namespace lumivane {

namespace {

// Lets unique_ptr drop its GObject reference on each return path.
struct GObjectDeleter {
    void operator()(gpointer object) const
    {
        if (object)
            g_object_unref(object);
    }
};
template<typename T>
using GObjectPtr = std::unique_ptr<T, GObjectDeleter>;

}

// State of one request. pending is true from sending until answered() has run, and result is empty
// until there is an answer or an early failure. GLib holds a plain pointer to this object as user
// data, so it must not go away while pending is set.
struct EmailPortalCall {
    GMainContext* context { g_main_context_new() };
    GCancellable* cancellable { g_cancellable_new() };
    GDBusConnection* bus { nullptr };
    bool pending { false };
    std::optional<kit::Result<void>> result;

    ~EmailPortalCall()
    {
        if (pending) {
            // The answer is delivered through this context: let the cancelled call finish.
            g_cancellable_cancel(cancellable);
            // Cancelling only queues the callback; answered() has to run here, while the object
            // still exists, and clears pending to end the loop.
            while (pending)
                g_main_context_iteration(context, true);
        }
        if (bus)
            g_object_unref(bus);
        g_object_unref(cancellable);
        g_main_context_unref(context);
    }

    // Runs only while someone iterates the call's context, in pollEmailPortalCall or the
    // destructor. A refusal, a timeout and a cancellation all arrive as a null reply with an
    // error.
    static void answered(GObject* source, GAsyncResult* asyncResult, gpointer user)
    {
        auto* call = static_cast<EmailPortalCall*>(user);
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_with_unix_fd_list_finish(
            G_DBUS_CONNECTION(source), nullptr, asyncResult, &error);
        call->pending = false;
        if (!reply) {
            call->result = kit::Result<void>(kit::makeError(
                std::string("the e-mail portal refused: ") + (error ? error->message : "unknown error")));
            g_clear_error(&error);
            return;
        }
        g_variant_unref(reply);
        call->result = kit::Result<void>();
    }
};

std::shared_ptr<EmailPortalCall> beginEmailPortalCall(
    const MailDraft& draft, const std::filesystem::path& scratchFolder, int timeoutMs)
{
    auto call = std::make_shared<EmailPortalCall>();
    // The caller still gets a call object: pending is false and result is set, so the first poll
    // returns the error without waiting.
    auto fail = [&](std::string message) {
        call->result = kit::Result<void>(kit::makeError(std::move(message)));
        return call;
    };
    // Only a session bus that is there: no autolaunching one for this.
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address || !*address)
        return fail("no session bus");

    GError* error = nullptr;
    call->bus = g_dbus_connection_new_for_address_sync(address,
        GDBusConnectionFlags(
            G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!call->bus) {
        std::string message = error ? error->message : "unknown error";
        g_clear_error(&error);
        return fail("cannot reach the session bus: " + message);
    }

    auto copies = writeAttachmentCopies(draft, scratchFolder);
    if (!copies.ok())
        return fail("cannot hand the attachment over: " + copies.error());
    GObjectPtr<GUnixFDList> fds(g_unix_fd_list_new());
    GVariantBuilder handles;
    g_variant_builder_init(&handles, G_VARIANT_TYPE("ah"));
    for (const auto& copy : *copies) {
        int fd = ::open(copy.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        // The list stores its own duplicate of the descriptor, so ours is closed straight away
        // whether or not the append worked.
        int index = fd < 0 ? -1 : g_unix_fd_list_append(fds.get(), fd, &error);
        if (fd >= 0)
            ::close(fd);
        if (index < 0) {
            std::string message = error ? error->message : "no file descriptor";
            g_clear_error(&error);
            // A builder that is not ended has to be cleared, or what it has gathered leaks.
            g_variant_builder_clear(&handles);
            return fail("cannot hand the attachment over: " + message);
        }
        // An "h" value is an index into the descriptor list sent alongside the message, not a
        // descriptor number.
        g_variant_builder_add(&handles, "h", index);
    }

    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    if (!draft.subject.empty())
        g_variant_builder_add(&options, "{sv}", "subject", g_variant_new_string(draft.subject.c_str()));
    if (!draft.body.empty())
        g_variant_builder_add(&options, "{sv}", "body", g_variant_new_string(draft.body.c_str()));
    if (!draft.recipients.empty()) {
        GVariantBuilder addresses;
        g_variant_builder_init(&addresses, G_VARIANT_TYPE_STRING_ARRAY);
        for (const auto& recipient : draft.recipients)
            g_variant_builder_add(&addresses, "s", recipient.c_str());
        g_variant_builder_add(&options, "{sv}", "addresses", g_variant_builder_end(&addresses));
    }
    g_variant_builder_add(&options, "{sv}", "attachment_fds", g_variant_builder_end(&handles));

    // The answer comes through the call's own context, which pollEmailPortalCall drives.
    g_main_context_push_thread_default(call->context);
    call->pending = true;
    g_dbus_connection_call_with_unix_fd_list(call->bus, "org.freedesktop.portal.Desktop",
        "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Email", "ComposeEmail",
        g_variant_new("(sa{sv})", "", &options), G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, timeoutMs, fds.get(),
        call->cancellable, &EmailPortalCall::answered, call.get());
    g_main_context_pop_thread_default(call->context);
    return call;
}

// Returns a copy and leaves the result in the call, so polling again gives the same answer.
// Without wait it dispatches what is ready and returns empty if the answer is not among it.
std::optional<kit::Result<void>> pollEmailPortalCall(EmailPortalCall& call, bool wait)
{
    if (wait) {
        while (!call.result)
            g_main_context_iteration(call.context, true);
    } else {
        while (!call.result && g_main_context_iteration(call.context, false)) { }
    }
    return call.result;
}

kit::Result<void> composeWithEmailPortal(
    const MailDraft& draft, const std::filesystem::path& scratchFolder, int timeoutMs)
{
    auto call = beginEmailPortalCall(draft, scratchFolder, timeoutMs);
    // A waiting poll returns only once the result is set, so the optional is never empty here.
    return *pollEmailPortalCall(*call, true);
}

}
