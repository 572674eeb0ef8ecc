#include "ui/SyncRepaintComponent.h"

#include "ui/PaintPacer.h"

// The frames are also paced by PaintPacer, whose clock the component carries as its cached image: while the
// animated views' paints take more than their share of the message thread, no new frame is asked for.
SyncRepaintComponent::SyncRepaintComponent() : vBlank (this, [this] { onVBlank(); })
{
    PaintPacer::attachClock (*this);
}

SyncRepaintComponent::~SyncRepaintComponent() = default;

void SyncRepaintComponent::keepFrameImage()
{
    if (auto* clock = dynamic_cast<PaintPacer::Clock*> (getCachedComponentImage()))
        clock->setKeepsImage (true);
}

void SyncRepaintComponent::onVBlank()
{
    if (! isEnabled())
        return;

    // The view is asked at most maxRepaintRate times a second, whatever its answer: a still view is not asked at
    // every vertical blank (the display's rate, or 100 a second where it names none).
    const auto now = PaintPacer::now();
    if (now - lastAskTime < 1.0 / (double)maxRepaintRate || ! PaintPacer::mayRequestFrame (now))
        return;
    lastAskTime = now;
    if (hasNewFrame())
        repaintNewFrame();
}
