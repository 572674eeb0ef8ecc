#include "ui/PassThroughTooltipWindow.h"

PassThroughTooltipWindow::PassThroughTooltipWindow()
{
    setInterceptsMouseClicks (false, false);
    follower.onTick = [this] { followPointer(); };
    // Well within the tip's delay: a tip shows in the window it belongs to.
    follower.startTimer (50);
}

PassThroughTooltipWindow::~PassThroughTooltipWindow()
{
    follower.stopTimer();
    if (auto* parent = getParentComponent())
        parent->removeChildComponent (this);
}

void PassThroughTooltipWindow::followPointer()
{
    auto* under = juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse();
    if (under == nullptr)
        return;
    auto* window = under->getTopLevelComponent();
    // A popup menu's window lays out its own items: its items need no tips.
    if (window == nullptr || window == getParentComponent() || ! window->isShowing() || window->getName() == "menu")
        return;
    hideTip();
    window->addChildComponent (this);
}
