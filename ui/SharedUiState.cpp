/*
 * Holds the interface state that editors share, created on first demand and freed with its last
 * holder. Construction draws the fade mask, while the look-and-feel is installed only when
 * ensureStyleSheet is called.
 */
#include "ui/SharedUiState.h"

#include "ui/StyleSheet.h"

SharedUiState::SharedUiState() : fadeTemplate (makeFadeTemplate())
{
}

std::shared_ptr<SharedUiState> SharedUiState::getInstance()
{
    static juce::SpinLock lock;
    static std::weak_ptr<SharedUiState> cache;

    const juce::SpinLock::ScopedLockType scope (lock);
    // The lock covers both the check and the store below, so two threads arriving together get the
    // same object.
    if (auto live = cache.lock())
        return live;

    auto made = std::make_shared<SharedUiState>();
    cache = made;
    return made;
}

bool SharedUiState::isRunningInsideAuval()
{
    const auto name = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFileNameWithoutExtension();
    return name.containsIgnoreCase ("auval") || name.containsIgnoreCase ("auvaltool");
}

void SharedUiState::ensureStyleSheet()
{
    if (isRunningInsideAuval())
        return;

    // A look-and-feel full of drawable components must not be built, or swapped in, while the message
    // thread paints.
    if (! juce::MessageManager::existsAndIsCurrentThread())
    {
        // The lambda fetches the instance when it runs instead of capturing this, which may be
        // gone by then.
        if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
            juce::MessageManager::callAsync ([] { getInstance()->ensureStyleSheet(); });
        return;
    }

    if (dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()) == nullptr)
        juce::LookAndFeel::setDefaultLookAndFeel (new StyleSheet()); // deletes itself at shut-down
}

juce::Image SharedUiState::makeFadeTemplate()
{
    juce::Image mask (juce::Image::SingleChannel, 128, 128, true);
    juce::Graphics g (mask);
    // Nested rounded squares, each inset 1.5 further and drawn over the last: i = 0 is 128 wide at
    // alpha 0.01, i = 9 is 101 wide at offset 13.5 and alpha 1.
    for (int i = 0; i < 10; ++i)
    {
        const auto opacity = (float) (i + 1) / 10.0f;
        g.setColour (juce::Colours::white.withAlpha (opacity * opacity));
        const auto offset = 1.5f * (float) i;
        const auto size = 128.0f - 3.0f * (float) i;
        g.fillRoundedRectangle (offset, offset, size, size, 24.0f - (float) i);
    }
    return mask;
}
