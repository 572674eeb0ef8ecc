#include "ui/SyncRepaintProxy.h"

SyncRepaintProxy::SyncRepaintProxy (juce::Component& targetComponent)
    : vBlank (&targetComponent, [this] { onVBlank(); }), target (targetComponent),
      sharedData (MySharedData::getInstance())
{
}

void SyncRepaintProxy::onVBlank()
{
    if (sharedData->noGraphPainting.load())
        return;

    // The vertical-blank callback passes no time: read the high-resolution clock.
    const auto t = juce::Time::getMillisecondCounterHiRes() * 0.001;
    if (target.isEnabled() && t - lastRepaintTime >= 1.0 / (double) maxRepaintRate)
    {
        target.repaint();
        lastRepaintTime = t;
    }
}
