/*
 * Fills a row of panels from an effects host and keeps them in step with it. The constructor
 * builds the panels and then listens to the model. A change message only schedules an async
 * update, so several changes in quick succession end in one refresh(). The destructor drops a
 * pending update first and then stops listening.
 */
#include "rack/EffectsRack.h"

#include "rack/EffectsHost.h"

EffectsRack::EffectsRack (EffectsHost* host) : model (new EffectsReferencer())
{
    model->setHost (host);
    setName ("Effects Rack");
    setComponentID ("EffectsRack");
    setFocusContainerType (juce::Component::FocusContainerType::focusContainer);
    setWantsKeyboardFocus (false);
    setInterceptsMouseClicks (false, true);
    for (int i = 0; i < numPanels; ++i)
    {
        auto slot = host != nullptr ? host->getShownSlot (i) : nullptr;
        addAndMakeVisible (panels.add (new EffectPanel (slot.get())));
    }
    model->addChangeListener (this);
    refresh();
    setSize (400, 200);
}

EffectsRack::~EffectsRack()
{
    cancelPendingUpdate();
    model->removeChangeListener (this);
}

void EffectsRack::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == model.get())
        triggerAsyncUpdate();
}

void EffectsRack::refresh()
{
    auto* host = model->getHost();
    if (!isReadyToPaint() || host == nullptr)
        return;
    for (int i = numPanels; --i >= 0;)
        panels.getUnchecked (i)->setSlot (host->getShownSlot (i).get());
}

void EffectsRack::resized()
{
    // At a width of 402 a quarter is 100.5, so the panels start at 0, 100, 201 and 301, each 100
    // wide.
    const float quarter = (float)getWidth() / 4.0f;
    for (int i = 0; i < panels.size(); ++i)
        panels.getUnchecked (i)->setBounds ((int)std::floor ((float)i * quarter), 0, (int)std::floor (quarter),
                                            getHeight());
}
