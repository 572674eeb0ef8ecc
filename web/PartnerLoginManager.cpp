#include "web/PartnerLoginManager.h"

#include "ui/DisplayWindow.h"
#include "web/BrowserLauncher.h"
#include "web/SignInPage.h"
#include "web/WebServiceConstants.h"

#include <cerrno>
#include <sys/random.h>
#include <sys/socket.h>

namespace
{
// 128 bits from the operating system's randomness as 32 hex digits; empty when none could be had.
juce::String randomToken()
{
    unsigned char bytes[16];
    std::size_t filled = 0;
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

juce::uint32 now()
{
    return juce::Time::getMillisecondCounter();
}

bool passed (juce::uint32 deadline)
{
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
            data += sent;
            left -= (std::size_t) sent;
            continue;
        }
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

juce::String answer (const juce::String& contentType, const juce::String& body)
{
    return "HTTP/1.1 200 OK\r\nContent-Type: " + contentType + "\r\n\r\n" + body;
}

juce::String jsonObject (const juce::Identifier& name, const juce::var& value)
{
    auto object = std::make_unique<juce::DynamicObject>();
    object->setProperty (name, value);
    return juce::JSON::toString (juce::var (object.release()), true);
}
} // namespace

PartnerLoginManager::PartnerLoginManager (int first, int count)
    : juce::Thread ("Partner Login Listener"), firstPort (first), numPorts (juce::jmax (1, count)), port (first)
{
}

PartnerLoginManager::~PartnerLoginManager()
{
    *alive = false;
    masterReference.clear();
    stopRun();
}

void PartnerLoginManager::stopRun()
{
    signalThreadShouldExit();
    notify();
    closeListener();
    stopThread (5000);
}

void PartnerLoginManager::closeListener()
{
    const juce::ScopedLock sl (listenerLock);
    if (listenSocket != nullptr)
        listenSocket->close();
    listenSocket.reset();
}

void PartnerLoginManager::startGoogleLogin()
{
    stopRun();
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
    for (int i = 0; i < numPorts && ! bound; ++i)
    {
        port = firstPort + i;
        bound = socket->createListener (port, "127.0.0.1");
    }

    const auto state = randomToken(), pageKey = randomToken();
    if (! bound || state.isEmpty() || pageKey.isEmpty())
    {
        showDisplayMessage ("Login Failed");
        return;
    }

    {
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
    runDeadline = now() + (juce::uint32) juce::jmax (0, runTimeLimitMs);
    startThread();

    juce::String address (googleAuthorisationEndpoint);
    address << "?client_id=" << juce::URL::addEscapeChars (googleClientId, true) << "&redirect_uri=http://127.0.0.1:"
            << juce::String (port.load()) << "&response_type=code&scope=email%20profile&state=" << state;

    if (! openInBrowser (address))
    {
        stopRun();
        showDisplayMessage ("Login Failed");
    }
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

LoginRunState PartnerLoginManager::currentRunState() const
{
    const juce::ScopedLock sl (stateLock);
    return runState;
}

void PartnerLoginManager::run()
{
    while (! threadShouldExit())
    {
        if (passed (runDeadline))
            break;

        std::unique_ptr<juce::StreamingSocket> connection;
        {
            const juce::ScopedLock sl (listenerLock);
            if (listenSocket == nullptr)
                break;
            const auto ready = listenSocket->waitUntilReady (true, 200);
            if (ready < 0)
                break;
            if (ready > 0)
                connection.reset (listenSocket->waitForNextConnection());
        }

        // Only this machine's loopback address may talk to the listener.
        if (connection == nullptr || connection->getHostName() != "127.0.0.1")
            continue;

        if (serve (*connection) == Served::tokenDelivered)
        {
            connection.reset();
            wait (lingerAfterTokenMs);
            break;
        }
    }

    closeListener();
}

PartnerLoginManager::Served PartnerLoginManager::serve (juce::StreamingSocket& connection)
{
    char head[maxLoginRequestHead];
    std::size_t received = 0;
    const auto deadline = now() + (juce::uint32) requestTimeoutMs;

    auto verdict = checkLoginRequest (head, received, currentRunState());
    while (verdict.kind == LoginRequestVerdict::Kind::needMore)
    {
        if (threadShouldExit() || passed (deadline))
            return Served::other;
        const auto ready = connection.waitUntilReady (true, 100);
        if (ready < 0)
            return Served::other;
        if (ready == 0)
            continue;
        const auto got = connection.read (head + received, (int) (sizeof (head) - received), false);
        if (got <= 0)
            return Served::other;
        received += (std::size_t) got;
        verdict = checkLoginRequest (head, received, currentRunState());
    }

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
                authCode = verdict.code;
                runState.codeTaken = true;
                page = buildSignInPage (runState.pageKey, accountSite, accountStylesheet);
            }
            sendAll (connection, answer ("text/html", page),
                     now() + (juce::uint32) requestTimeoutMs);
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
            const auto body = token.isNotEmpty() ? jsonObject ("token", token) : jsonObject ("pending", true);
            const auto delivered = sendAll (connection, answer ("application/json", body),
                                            now() + (juce::uint32) requestTimeoutMs);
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
    juce::MessageManager::callAsync ([this, flag = alive, run = runNumber.load()] {
        if (*flag && runNumber.load() == run)
            sendSynchronousChangeMessage();
    });
}
