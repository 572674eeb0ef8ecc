#pragma once

#include "framework/MySharedData.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The repaint limiter of SyncRepaintComponent as a member, for a component that cannot derive from it:
// repaints the target from the vertical-blank callback at most maxRepaintRate times a second, while the
// target is enabled and "No Graph Painting" is off. The target must outlive the proxy.
class SyncRepaintProxy
{
public:
    explicit SyncRepaintProxy (juce::Component& targetComponent);

    float maxRepaintRate = 40.0f;

private:
    void onVBlank();

    juce::VBlankAttachment vBlank;
    double lastRepaintTime = 0.0;
    juce::Component& target;
    std::shared_ptr<MySharedData> sharedData;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SyncRepaintProxy)
};
