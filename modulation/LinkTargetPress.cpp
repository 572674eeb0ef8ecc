/*
 * Keeps track of which component started link mode and turns a press into a link on its behalf.
 * linkFromPress is the whole path: isHandledBy checks the mode and the listener, targetOf finds
 * the slider, link makes the connection and end closes the mode. The flag and the selection live
 * in MySharedData but the starter is a static here, so changing the flag elsewhere would leave the
 * two out of step.
 */
#include "modulation/LinkTargetPress.h"

#include "framework/MidiParam.h"
#include "framework/MySharedData.h"
#include "framework/ParameterValueObject.h"
#include "modulation/AutoMod.h"
#include "ui/QL_Slider.h"

namespace LinkTargetPress
{
namespace
{
// The starter of the present link mode. Link mode is process-wide, like the state that holds its flag.
juce::Component::SafePointer<juce::Component>& starterSlot()
{
    // A SafePointer turns null when its component is deleted, which is how isHandledBy notices a
    // lost starter.
    static juce::Component::SafePointer<juce::Component> starter;
    return starter;
}
} // namespace

void setLinkMode (MySharedData& shared, juce::Component& starter, bool on)
{
    shared.linkMode = on;
    starterSlot() = on ? &starter : nullptr;
}

void end (MySharedData& shared)
{
    shared.linkMode = false;
    starterSlot() = nullptr;
    shared.setSelectedMod (nullptr);
}

void starterGone (MySharedData& shared, const juce::Component& starter)
{
    // Other components may go away during link mode without disturbing it.
    if (starterSlot().getComponent() == &starter)
    {
        starterSlot() = nullptr;
        shared.linkMode = false;
    }
}

juce::Component* getStarter()
{
    return starterSlot().getComponent();
}

bool isHandledBy (MySharedData& shared, const juce::Component& listener)
{
    if (! shared.linkMode)
        return false;
    // Tested before the listener is compared, so whichever listener asks first clears a stale
    // mode; the lost starter could not do it.
    if (starterSlot().getComponent() == nullptr || shared.getSelectedMod() == nullptr)
    {
        end (shared);
        return false;
    }
    return starterSlot().getComponent() == &listener;
}

QL_Slider* targetOf (juce::Component* pressed, bool walkUp)
{
    if (! walkUp)
        return dynamic_cast<QL_Slider*> (pressed);
    for (auto* c = pressed; c != nullptr; c = c->getParentComponent())
        if (auto* slider = dynamic_cast<QL_Slider*> (c))
            return slider;
    return nullptr;
}

bool link (AutoMod& modulator, QL_Slider& target, juce::ModifierKeys mods)
{
    auto* param = target.getParam();
    if (param == nullptr)
        return false;
    // Refused when the parameter's value object is absent or does not accept audio modulation.
    if (modulator.getModType() == modTypeAudio)
    {
        auto* object = param->getValueObject();
        if (object == nullptr || ! object->acceptsAudioMod)
            return false;
    }
    linkModToParam (param, &modulator, mods);
    return true;
}

bool linkFromPress (MySharedData& shared, const juce::Component& listener, const juce::MouseEvent& press, bool& ended)
{
    ended = false;
    if (! isHandledBy (shared, listener))
        return false;
    // The search walks up, so a press on a child inside a slider still finds that slider.
    auto* target = targetOf (press.eventComponent, true);
    auto* modulator = dynamic_cast<AutoMod*> (shared.getSelectedMod());
    // A press that makes no link leaves link mode on, and the user can try another control.
    if (target == nullptr || modulator == nullptr || ! link (*modulator, *target, press.mods))
        return false;
    if (! keepsLinkMode (press.mods))
    {
        end (shared);
        ended = true;
    }
    return true;
}

//==============================================================================
GlobalPressListener::GlobalPressListener (std::function<void (const juce::MouseEvent&)> onPress)
    : handler (std::move (onPress))
{
    // The desktop keeps a plain pointer to the listener, so the destructor has to take it out
    // again.
    juce::Desktop::getInstance().addGlobalMouseListener (this);
}

GlobalPressListener::~GlobalPressListener()
{
    juce::Desktop::getInstance().removeGlobalMouseListener (this);
}

void GlobalPressListener::mouseDown (const juce::MouseEvent& e)
{
    // Calling an empty std::function would throw.
    if (handler)
        handler (e);
}
} // namespace LinkTargetPress
