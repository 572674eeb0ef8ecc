#include "framework/CrashLogHandler.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

namespace
{
constexpr int handledSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS};
constexpr int numHandledSignals = (int)(sizeof (handledSignals) / sizeof (handledSignals[0]));
constexpr int maxFrames = 128;

std::atomic<bool> installed{false};
std::atomic<bool> handling{false};
struct sigaction previousActions[numHandledSignals];
char logPath[4096] = {};

// Everything below runs inside the signal handler: no allocation, no locks, only fixed buffers and write().
char text[maxFrames * 600];

struct TextBuilder
{
    char* out;
    size_t capacity;
    size_t length = 0;

    void append (const char* s, size_t n)
    {
        n = std::min (n, capacity - length);
        std::memcpy (out + length, s, n);
        length += n;
    }

    void append (const char* s) { append (s, std::strlen (s)); }

    void appendNumber (unsigned long long value, unsigned base)
    {
        char digits[32];
        int n = 0;
        do
        {
            digits[n++] = "0123456789abcdef"[value % base];
            value /= base;
        } while (value != 0);

        while (n > 0)
            append (&digits[--n], 1);
    }
};

const char* baseName (const char* path)
{
    const char* slash = std::strrchr (path, '/');
    return slash != nullptr ? slash + 1 : path;
}

bool isSpace (char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

void writeCrashLog()
{
    void* frames[maxFrames];
    const int numFrames = backtrace (frames, maxFrames);

    TextBuilder builder{text, sizeof (text)};
    for (int i = 0; i < numFrames; ++i)
    {
        Dl_info info{};
        if (dladdr (frames[i], &info) == 0 || info.dli_sname == nullptr || info.dli_sname[0] == 0)
            continue;

        if (builder.length > 0)
            builder.append ("\r\n");

        builder.appendNumber ((unsigned long long)i, 10);
        builder.append (": ");
        if (info.dli_fname != nullptr && info.dli_fname[0] != 0)
        {
            builder.append (baseName (info.dli_fname));
            builder.append (": ");
        }
        builder.append (info.dli_sname);
        builder.append (" + 0x");
        builder.appendNumber ((unsigned long long)((const char*)frames[i] - (const char*)info.dli_saddr), 16);
    }

    size_t start = 0, end = builder.length;
    while (start < end && isSpace (text[start]))
        ++start;
    while (end > start && isSpace (text[end - 1]))
        --end;

    if (end == start)
        return;

    ::unlink (logPath);
    const int fd = ::open (logPath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return;

    for (size_t written = start; written < end;)
    {
        const auto n = ::write (fd, text + written, end - written);
        if (n <= 0)
            break;
        written += (size_t)n;
    }
    ::close (fd);
}

void restorePreviousActions()
{
    for (int i = 0; i < numHandledSignals; ++i)
        sigaction (handledSignals[i], &previousActions[i], nullptr);
}

void handleFatalSignal (int signal)
{
    if (!handling.exchange (true))
        writeCrashLog();

    // Hand the crash on: with the earlier actions back in place, the re-raised signal (delivered once this
    // handler returns) reaches whatever was installed before, or ends the process the default way.
    restorePreviousActions();
    raise (signal);
}
} // namespace

bool installCrashLogHandler (const juce::File& logFile)
{
    if (installed.exchange (true))
        return false;

    logFile.getParentDirectory().createDirectory();
    logFile.getFullPathName().copyToUTF8 (logPath, sizeof (logPath));

    // The first backtrace() may load the unwinder, which allocates: do it now, not inside the handler.
    void* warmUp[4];
    juce::ignoreUnused (backtrace (warmUp, 4));

    struct sigaction action
    {
    };
    action.sa_handler = handleFatalSignal;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_ONSTACK;

    for (int i = 0; i < numHandledSignals; ++i)
        sigaction (handledSignals[i], &action, &previousActions[i]);

    return true;
}
