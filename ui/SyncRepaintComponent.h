#pragma once

#include "ui/ColorShiftingComponent.h"
#include "ui/EdgeFadeFilter.h"

// A colour-shifting component for views fed by the audio thread. It repaints itself from the display's
// vertical-blank callback, at most maxRepaintRate times a second, only while enabled and only when the view has
// something new to show (hasNewFrame, itself asked at most that often), and owns an edge fade that a subclass may install as its component effect.
class SyncRepaintComponent : public ColorShiftingComponent
{
public:
    SyncRepaintComponent();
    ~SyncRepaintComponent() override;

    EdgeFadeFilter edgeFade;
    float maxRepaintRate = 40.0f;

protected:
    // Whether the view would show something its last frame did not; asked before each vertical-blank repaint. A
    // view that knows what it last drew answers from that, so that a still view paints nothing; the default
    // answer is yes.
    virtual bool hasNewFrame() { return true; }

    // Asks for the new frame: the whole view by default; a view that knows which of its pixels the frame
    // changes repaints only those.
    virtual void repaintNewFrame() { repaint(); }

    // For a view lying over an animated one: its last frame is kept in an image, and the other's frames draw that
    // image instead of painting the view again (PaintPacer::Clock).
    void keepFrameImage();

private:
    void onVBlank();

    juce::VBlankAttachment vBlank;
    double lastAskTime = 0.0; // when hasNewFrame was last asked

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SyncRepaintComponent)
};
