#include "ui/SyncRepaintComponent.h"

SyncRepaintComponent::SyncRepaintComponent() : vBlank (this, [this] { onVBlank(); })
{
}

SyncRepaintComponent::~SyncRepaintComponent() = default;

void SyncRepaintComponent::onVBlank()
{
    if (! isEnabled())
        return;

    const auto now = juce::Time::getMillisecondCounterHiRes() * 0.001;
    if (now - lastRepaintTime >= 1.0 / (double) maxRepaintRate)
    {
        lastRepaintTime = now;
        repaint();
    }
}
