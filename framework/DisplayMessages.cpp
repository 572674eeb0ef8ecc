/*
 * Keeps each shown text in one locked, process-wide list and then opens a window for it where that
 * is possible. A call from another thread posts itself to the message thread, so its text enters
 * the list only once that posted call runs.
 */
#include "framework/DisplayMessages.h"

#include "framework/ProgramViews.h"

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <mutex>

namespace
{
struct ShownMessages
{
    std::mutex lock;
    juce::StringArray texts;
};

ShownMessages& getShownMessages()
{
    static ShownMessages messages;
    return messages;
}
} // namespace

void showDisplayMessage (const juce::String& text)
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();

    // Other threads never wait for the message thread here: they may hold locks it is waiting for.
    if (mm != nullptr && !mm->isThisTheMessageThread())
    {
        if (juce::Thread::currentThreadShouldExit())
            return;
        juce::MessageManager::callAsync ([text] { showDisplayMessage (text); });
        return;
    }

    {
        // The inner block ends the lock before the window opens, so code run by the window can
        // read or clear the record without deadlocking.
        auto& shown = getShownMessages();
        const std::lock_guard<std::mutex> lock (shown.lock);
        shown.texts.add (text);
    }

    // Without a message manager or a display the text stays in the record alone.
    if (mm != nullptr && juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr)
        if (auto* views = ProgramViews::get())
            views->showMessageWindow (text);
}

juce::StringArray getShownDisplayMessages()
{
    auto& shown = getShownMessages();
    const std::lock_guard<std::mutex> lock (shown.lock);
    return shown.texts;
}

void clearShownDisplayMessages()
{
    auto& shown = getShownMessages();
    const std::lock_guard<std::mutex> lock (shown.lock);
    shown.texts.clear();
}
