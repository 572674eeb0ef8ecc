#include "web/BrowserLauncher.h"

#include "framework/SpawnProcess.h"
#include "web/ServiceBaseSetting.h"

#include <cerrno>
#include <mutex>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
std::mutex& spawnLock()
{
    static std::mutex lock;
    return lock;
}

std::function<bool (const juce::String&)>& spawnOverride()
{
    static std::function<bool (const juce::String&)> spawn;
    return spawn;
}

// Starts `xdg-open <address>` without a shell, with this process's standard input, output and error and no other
// descriptor, and reaps it on a detached waiter, so no zombie stays behind.
bool spawnOpener (const juce::String& address)
{
    const auto pid = spawnProcess ({ "xdg-open", address }, STDOUT_FILENO);
    if (pid <= 0)
        return false;

    std::thread ([pid] {
        int status = 0;
        while (waitpid (pid, &status, 0) < 0 && errno == EINTR)
        {
        }
    }).detach();
    return true;
}
} // namespace

bool openInBrowser (const juce::String& address)
{
    if (! isFetchableWebAddress (address))
        return false;

    std::function<bool (const juce::String&)> spawn;
    {
        const std::lock_guard<std::mutex> lock (spawnLock());
        spawn = spawnOverride();
    }
    return spawn != nullptr ? spawn (address) : spawnOpener (address);
}

void setBrowserSpawnForTesting (std::function<bool (const juce::String&)> spawn)
{
    const std::lock_guard<std::mutex> lock (spawnLock());
    spawnOverride() = std::move (spawn);
}
