#include "ui/SyncRepaintProxy.h"

#include "ui/PaintPacer.h"

SyncRepaintProxy::SyncRepaintProxy (juce::Component& targetComponent)
    : vBlank (&targetComponent, [this] { onVBlank(); }), target (targetComponent),
      sharedData (MySharedData::getInstance())
{
    // Paced by PaintPacer like SyncRepaintComponent: the target gets its paint clock unless it already carries a
    // cached image of its own.
    PaintPacer::attachClock (target);
}

void SyncRepaintProxy::onVBlank()
{
    if (sharedData->noGraphPainting.load())
        return;

    // The vertical-blank callback passes no time: read the high-resolution clock.
    const auto t = PaintPacer::now();
    if (target.isEnabled() && t - lastRepaintTime >= 1.0 / (double)maxRepaintRate && PaintPacer::mayRequestFrame (t))
    {
        target.repaint();
        lastRepaintTime = t;
    }
}
