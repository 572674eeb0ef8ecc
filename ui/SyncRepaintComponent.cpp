#include "ui/SyncRepaintComponent.h"

#include "ui/PaintPacer.h"

// The frames are also paced by PaintPacer, whose clock the component carries as its cached image: while the
// animated views' paints take more than their share of the message thread, no new frame is asked for.
SyncRepaintComponent::SyncRepaintComponent() : vBlank (this, [this] { onVBlank(); })
{
    PaintPacer::attachClock (*this);
}

SyncRepaintComponent::~SyncRepaintComponent() = default;

void SyncRepaintComponent::onVBlank()
{
    if (! isEnabled())
        return;

    const auto now = PaintPacer::now();
    if (now - lastRepaintTime >= 1.0 / (double)maxRepaintRate && PaintPacer::mayRequestFrame (now) && hasNewFrame())
    {
        lastRepaintTime = now;
        repaint();
    }
}
