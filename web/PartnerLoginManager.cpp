/*
 * Runs a browser sign-in with two threads: the message thread starts a run and supplies the token,
 * while the listener thread accepts connections and answers them. A run goes from startGoogleLogin
 * through the redirect, which stores the code and posts a change message, to the token polls that
 * end it. The code, token and run state are shared under stateLock; the listening socket has its
 * own listenerLock, because either thread may close it. A new run first stops the old thread, so
 * the fields set before startThread need no lock.
 */
#include "web/PartnerLoginManager.h"

#include "ui/DisplayWindow.h"
#include "web/BrowserLauncher.h"
#include "web/SignInPage.h"
#include "web/WebServiceConstants.h"

#include "web/JsonText.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>

namespace
{
// 128 bits from the operating system's randomness as 32 hex digits; empty when none could be had.
juce::String randomToken()
{
    unsigned char bytes[16];
    std::size_t filled = 0;
    // getrandom may return fewer bytes than asked for or be interrupted by a signal, so the loop
    // goes on until all 16 are filled.
    while (filled < sizeof (bytes))
    {
        const auto got = getrandom (bytes + filled, sizeof (bytes) - filled, 0);
        if (got < 0)
        {
            if (errno == EINTR)
                continue;
            return {};
        }
        filled += (std::size_t) got;
    }
    return juce::String::toHexString (bytes, (int) sizeof (bytes), 0);
}

// A program that anything in this process starts (a plug-in, a library) must not inherit the listener or a
// browser's connection: it could answer in the program's place, or keep the port taken after the program ends.
void closeOnExec (juce::StreamingSocket& socket)
{
    if (const auto fd = socket.getRawSocketHandle(); fd >= 0)
        ::fcntl (fd, F_SETFD, ::fcntl (fd, F_GETFD) | FD_CLOEXEC);
}

juce::uint32 now()
{
    return juce::Time::getMillisecondCounter();
}

bool passed (juce::uint32 deadline)
{
    // The signed difference keeps working when the 32-bit counter wraps: with now at 0xFFFFFFFB
    // and the deadline at 5 it is -10, so not yet passed. This holds for spans below about 24
    // days. Equality counts as passed, which run() uses to close a connection by setting its
    // deadline to now().
    return (juce::int32) (now() - deadline) >= 0;
}

// Writes everything, never raising SIGPIPE when the peer has gone; false when the peer went or time ran out.
bool sendAll (juce::StreamingSocket& socket, const juce::String& text, juce::uint32 deadline)
{
    const auto* data = text.toRawUTF8();
    auto left = text.getNumBytesAsUTF8();
    while (left > 0)
    {
        const auto sent = ::send (socket.getRawSocketHandle(), data, left, MSG_NOSIGNAL);
        if (sent > 0)
        {
            // send may take only part of the text; the rest follows in the next round.
            data += sent;
            left -= (std::size_t) sent;
            continue;
        }
        // A full send buffer is waited on for up to 50 ms at a time until the deadline. Other
        // errors end the sending at once.
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) && ! passed (deadline))
        {
            socket.waitUntilReady (false, 50);
            continue;
        }
        return false;
    }
    return true;
}

juce::String reasonFor (int status)
{
    switch (status)
    {
        case 400: return "Bad Request";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 409: return "Conflict";
        case 421: return "Misdirected Request";
        default: return "Error";
    }
}

juce::String httpAnswer (const juce::String& contentType, const juce::String& body)
{
    // No Content-Length is sent, so the browser takes the body as complete when the connection
    // closes. Whoever sends this answer must close the connection afterwards.
    return "HTTP/1.1 200 OK\r\nContent-Type: " + contentType + "\r\n\r\n" + body;
}
} // namespace

PartnerLoginManager::PartnerLoginManager (int first, int count)
    : juce::Thread ("Partner Login Listener"), firstPort (first), numPorts (juce::jmax (1, count)), port (first)
{
}

// The flag is cleared first so that a change message still queued does nothing. The thread is
// stopped before the members it uses are destroyed.
PartnerLoginManager::~PartnerLoginManager()
{
    *alive = false;
    masterReference.clear();
    stopRun();
}

// The exit flag is set before notify(), so a thread lingering in wait() wakes and leaves. Closing
// the listener gives run() a second reason to stop, and its poll returns within 100 ms to notice
// either one.
void PartnerLoginManager::stopRun()
{
    signalThreadShouldExit();
    notify();
    closeListener();
    stopThread (5000);
}

// Called by both threads, possibly for the same socket; the lock and the null check make a second
// call harmless.
void PartnerLoginManager::closeListener()
{
    const juce::ScopedLock sl (listenerLock);
    if (listenSocket != nullptr)
        listenSocket->close();
    listenSocket.reset();
}

bool PartnerLoginManager::startGoogleLogin()
{
    stopRun();
    // Counted up only after the old thread has stopped: a change message that thread queued
    // carries the old number and is ignored.
    ++runNumber;

    {
        const juce::ScopedLock sl (stateLock);
        authCode.clear();
        ssoToken.clear();
        tokenSent = false;
        runState = {};
    }

    auto socket = std::make_unique<juce::StreamingSocket>();
    bool bound = false;
    // With the default range this tries 8080 to 8085. port ends as the one that was bound, and it
    // must match the redirect address sent to Google.
    for (int i = 0; i < numPorts && ! bound; ++i)
    {
        port = firstPort + i;
        bound = socket->createListener (port, "127.0.0.1");
    }
    closeOnExec (*socket);

    // Two separate secrets: state goes out through Google and must come back in the redirect,
    // while pageKey is known only to the page served afterwards.
    const auto state = randomToken(), pageKey = randomToken();
    if (! bound || state.isEmpty() || pageKey.isEmpty())
    {
        // The thread has not been started and the socket is still local, so returning here closes
        // it.
        showDisplayMessage ("Login Failed");
        return false;
    }

    {
        // The run state and the account addresses are complete before the thread starts, so the
        // listener never reads the settings itself.
        const juce::ScopedLock sl (stateLock);
        runState.state = state;
        runState.pageKey = pageKey;
        runState.port = port;
        accountSite = getAccountSite();
        accountStylesheet = getAccountStylesheet();
    }
    {
        const juce::ScopedLock sl (listenerLock);
        listenSocket = std::move (socket);
    }
    // Written while no listener thread is running. A negative limit counts as 0 and ends the run
    // at its first check.
    runDeadline = now() + (juce::uint32) juce::jmax (0, runTimeLimitMs);
    startThread();

    juce::String address (googleAuthorisationEndpoint);
    // The listener is already up at this point, so the redirect finds it however soon the browser
    // returns.
    address << "?client_id=" << juce::URL::addEscapeChars (googleClientId, true) << "&redirect_uri=http://127.0.0.1:"
            << juce::String (port.load()) << "&response_type=code&scope=email%20profile&state=" << state;

    if (! openInBrowser (address))
    {
        stopRun();
        showDisplayMessage ("No web browser could be opened for the Google sign-in");
        return false;
    }
    return true;
}

void PartnerLoginManager::setSsoToken (const juce::String& token)
{
    const juce::ScopedLock sl (stateLock);
    ssoToken = token;
}

juce::String PartnerLoginManager::getAuthCode() const
{
    const juce::ScopedLock sl (stateLock);
    return authCode;
}

bool PartnerLoginManager::isTokenSent() const
{
    const juce::ScopedLock sl (stateLock);
    return tokenSent;
}

// Returns a copy, so a request is checked without holding the lock.
LoginRunState PartnerLoginManager::currentRunState() const
{
    const juce::ScopedLock sl (stateLock);
    return runState;
}

// One connection whose request head is still arriving.
struct PartnerLoginManager::Pending
{
    std::unique_ptr<juce::StreamingSocket> socket;
    // received counts the valid bytes of head, and each read is limited to the space left after
    // them.
    char head[maxLoginRequestHead];
    std::size_t received = 0;
    juce::uint32 deadline = 0;
};

void PartnerLoginManager::run()
{
    // Connections are served side by side: one that sends nothing, or sends slowly, holds only itself.
    std::vector<std::unique_ptr<Pending>> pending;
    std::vector<pollfd> fds;

    while (! threadShouldExit())
    {
        if (passed (runDeadline))
            break;

        int listenerHandle = -1;
        {
            const juce::ScopedLock sl (listenerLock);
            if (listenSocket == nullptr)
                break;
            // Only the handle is fetched under the lock. Polling while holding it would make
            // closeListener wait for up to 100 ms.
            listenerHandle = listenSocket->getRawSocketHandle();
        }

        // Entry 0 is the listener and entry i + 1 belongs to pending[i]. This pairing is valid
        // only until pending changes, so the connections are read before any is erased or added.
        fds.clear();
        fds.push_back ({ listenerHandle, POLLIN, 0 });
        for (const auto& p : pending)
            fds.push_back ({ p->socket->getRawSocketHandle(), POLLIN, 0 });
        // The time limit brings the loop back to check the exit flag, the run's deadline and the
        // connections' deadlines even when nothing arrives.
        const auto ready = ::poll (fds.data(), (nfds_t) fds.size(), 100);
        if (ready < 0 && errno != EINTR)
            break;

        bool delivered = false;
        for (size_t i = 0; i < pending.size() && ready > 0; ++i)
        {
            if (fds[i + 1].revents == 0)
                continue;
            auto& p = *pending[i];
            // The false argument takes what has arrived instead of waiting until the buffer is
            // full.
            const auto got = p.socket->read (p.head + p.received, (int) (sizeof (p.head) - p.received), false);
            if (got <= 0)
            {
                p.deadline = now(); // the peer went: dropped below
                continue;
            }
            p.received += (std::size_t) got;
            // The head is checked from its first byte after each read, against the current state,
            // so a redirect accepted a moment ago already counts.
            const auto verdict = checkLoginRequest (p.head, p.received, currentRunState());
            if (verdict.kind == LoginRequestVerdict::Kind::needMore)
                continue;
            // answer() stands first so that it is called even when delivered is already true; the
            // other order would skip it.
            delivered = answer (*p.socket, verdict) == Served::tokenDelivered || delivered;
            // Marks the answered connection for the erase below; closing it also ends the body of
            // the answer.
            p.deadline = now();
        }

        // Finished, gone and timed-out connections are closed.
        pending.erase (std::remove_if (pending.begin(), pending.end(), [] (const auto& p) { return passed (p->deadline); }),
                       pending.end());

        if (delivered)
        {
            pending.clear();
            // This wait ends early when stopRun calls notify().
            wait (lingerAfterTokenMs);
            break;
        }

        if (ready > 0 && (fds[0].revents & POLLIN) != 0)
        {
            std::unique_ptr<juce::StreamingSocket> connection;
            {
                const juce::ScopedLock sl (listenerLock);
                // The message thread may have closed the listener since the poll, so it is looked
                // up again under the lock.
                if (listenSocket == nullptr)
                    break;
                connection.reset (listenSocket->waitForNextConnection());
            }
            if (connection != nullptr)
                closeOnExec (*connection);
            // Only this machine's loopback address may talk to the listener.
            if (connection != nullptr && connection->getHostName() == "127.0.0.1")
            {
                // Beyond the most connections kept, the one waiting longest makes room.
                if ((int) pending.size() >= maxPendingConnections)
                    pending.erase (pending.begin());
                auto p = std::make_unique<Pending>();
                p->socket = std::move (connection);
                // Set once and not extended by later reads, so a head sent byte by byte still has
                // to be complete within 2000 ms.
                p->deadline = now() + (juce::uint32) requestTimeoutMs;
                pending.push_back (std::move (p));
            }
        }
        else if (ready > 0 && (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0)
        {
            break;
        }
    }

    pending.clear();
    // Also reached when the time limit ends the run, so the port is released without waiting for
    // the next start or the destructor.
    closeListener();
}

// Runs on the listener thread. Shared values are copied or changed under stateLock and sent after
// it is released, so a slow browser does not hold up the message thread.
PartnerLoginManager::Served PartnerLoginManager::answer (juce::StreamingSocket& connection, const LoginRequestVerdict& verdict)
{
    const auto deadline = now() + (juce::uint32) requestTimeoutMs;
    switch (verdict.kind)
    {
        case LoginRequestVerdict::Kind::needMore:
        case LoginRequestVerdict::Kind::drop:
            return Served::other;

        case LoginRequestVerdict::Kind::refuse:
            sendAll (connection, "HTTP/1.1 " + juce::String (verdict.status) + " " + reasonFor (verdict.status) + "\r\n\r\n",
                     deadline);
            return Served::other;

        case LoginRequestVerdict::Kind::redirect:
        {
            juce::String page;
            {
                const juce::ScopedLock sl (stateLock);
                if (runState.codeTaken)
                    return Served::other; // a second redirect answered at the same time: the first one won
                authCode = verdict.code;
                // Tested and set under the same lock that stores the code, so one run takes one
                // code.
                runState.codeTaken = true;
                page = buildSignInPage (runState.pageKey, accountSite, accountStylesheet);
            }
            sendAll (connection, httpAnswer ("text/html", page), deadline);
            // Closed before the listeners are told: the page is then complete in the browser and
            // can start polling while the code is exchanged.
            connection.close();
            postChangeMessage();
            return Served::other;
        }

        case LoginRequestVerdict::Kind::tokenPoll:
        {
            juce::String token;
            {
                const juce::ScopedLock sl (stateLock);
                token = ssoToken;
            }
            // Without a token the page gets the pending answer and asks again; with one, the token
            // is quoted as a JSON string.
            const auto body = token.isNotEmpty() ? "{\"token\": " + jsonStringLiteral (token) + "}"
                                                 : juce::String ("{\"pending\": true}");
            const auto delivered = sendAll (connection, httpAnswer ("application/json", body), deadline);
            if (token.isEmpty())
                return Served::other;

            // The token goes once: whether or not the page got it whole, the run ends.
            const juce::ScopedLock sl (stateLock);
            tokenSent = delivered;
            return Served::tokenDelivered;
        }
    }
    return Served::other;
}

void PartnerLoginManager::postChangeMessage()
{
    // The lambda holds its own share of the flag, so the flag outlives this object. It must be
    // tested first, because runNumber is a member and may be gone. The captured number drops a
    // message from an earlier run.
    juce::MessageManager::callAsync ([this, flag = alive, run = runNumber.load()] {
        if (*flag && runNumber.load() == run)
            sendSynchronousChangeMessage();
    });
}
