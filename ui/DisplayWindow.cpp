#include "ui/DisplayWindow.h"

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
