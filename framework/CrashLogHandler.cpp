#include "framework/CrashLogHandler.h"

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <dlfcn.h>
#include <elf.h>
#include <execinfo.h>
#include <link.h>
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
// "build-id: <hex> <module>" of the module that holds this code, found when the handler is installed.
char buildLine[512] = {};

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

    // Every frame, with the module it lies in and its offset there, so that a build's own frames (which no
    // dynamic symbol names) can be traced with that build's symbols; the nearest dynamic symbol besides, if any.
    TextBuilder builder{text, sizeof (text)};
    builder.append (buildLine);
    for (int i = 0; i < numFrames; ++i)
    {
        if (builder.length > 0)
            builder.append ("\r\n");

        builder.appendNumber ((unsigned long long)i, 10);
        builder.append (": ");

        Dl_info info{};
        const auto address = (const char*)frames[i];
        if (dladdr (frames[i], &info) == 0 || info.dli_fbase == nullptr)
        {
            builder.append ("0x");
            builder.appendNumber ((unsigned long long)(uintptr_t)address, 16);
            continue;
        }

        builder.append (info.dli_fname != nullptr && info.dli_fname[0] != 0 ? baseName (info.dli_fname) : "?");
        builder.append (" + 0x");
        builder.appendNumber ((unsigned long long)(address - (const char*)info.dli_fbase), 16);
        if (info.dli_sname != nullptr && info.dli_sname[0] != 0 && info.dli_saddr != nullptr)
        {
            builder.append (" (");
            builder.append (info.dli_sname);
            builder.append (" + 0x");
            builder.appendNumber ((unsigned long long)(address - (const char*)info.dli_saddr), 16);
            builder.append (")");
        }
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

// The GNU build id of the loaded module that starts at `base`, written into buildLine with the module's name.
struct BuildIdSearch
{
    const void* base;
    const char* moduleName;
};

int findBuildId (dl_phdr_info* info, size_t, void* data)
{
    auto& search = *static_cast<BuildIdSearch*> (data);
    if ((const void*)info->dlpi_addr != search.base)
    {
        // The main program's headers may give its base as 0 while dladdr gives where it is loaded.
        bool covers = false;
        for (int i = 0; i < info->dlpi_phnum && !covers; ++i)
        {
            const auto& header = info->dlpi_phdr[i];
            const auto start = (const char*)info->dlpi_addr + header.p_vaddr;
            covers = header.p_type == PT_LOAD && header.p_offset == 0 && start == (const char*)search.base;
        }
        if (!covers)
            return 0;
    }

    for (int i = 0; i < info->dlpi_phnum; ++i)
    {
        const auto& header = info->dlpi_phdr[i];
        if (header.p_type != PT_NOTE)
            continue;
        auto* note = (const char*)info->dlpi_addr + header.p_vaddr;
        const auto* end = note + header.p_memsz;
        while (note + sizeof (ElfW (Nhdr)) <= end)
        {
            const auto* nhdr = (const ElfW (Nhdr)*)note;
            const auto* name = note + sizeof (ElfW (Nhdr));
            const auto* desc = name + ((nhdr->n_namesz + 3) & ~3u);
            if (nhdr->n_type == NT_GNU_BUILD_ID && nhdr->n_namesz == 4 && std::memcmp (name, "GNU", 4) == 0)
            {
                TextBuilder line{buildLine, sizeof (buildLine) - 1};
                line.append ("build-id: ");
                for (unsigned b = 0; b < nhdr->n_descsz && line.length + 2 < line.capacity; ++b)
                {
                    const auto byte = (unsigned char)desc[b];
                    line.append (&"0123456789abcdef"[byte >> 4], 1);
                    line.append (&"0123456789abcdef"[byte & 15], 1);
                }
                line.append (" ");
                line.append (search.moduleName);
                buildLine[line.length] = 0;
                return 1;
            }
            note = desc + ((nhdr->n_descsz + 3) & ~3u);
        }
    }
    return 1;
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

    // The build of the module this code is in (the program, or the plug-in inside its host) heads every log.
    Dl_info self{};
    if (dladdr ((const void*)&installCrashLogHandler, &self) != 0 && self.dli_fbase != nullptr)
    {
        BuildIdSearch search{self.dli_fbase, self.dli_fname != nullptr ? baseName (self.dli_fname) : "?"};
        dl_iterate_phdr (findBuildId, &search);
    }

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
