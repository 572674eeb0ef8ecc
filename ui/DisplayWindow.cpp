#include "ui/DisplayWindow.h"

#include <juce_events/juce_events.h>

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
    // Other threads never wait for the message thread here: they may hold locks it is waiting for.
    if (auto* mm = juce::MessageManager::getInstanceWithoutCreating(); mm != nullptr && ! mm->isThisTheMessageThread())
    {
        juce::MessageManager::callAsync ([text] { showDisplayMessage (text); });
        return;
    }

    auto& shown = getShownMessages();
    const std::lock_guard<std::mutex> lock (shown.lock);
    shown.texts.add (text);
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
