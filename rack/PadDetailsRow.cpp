/*
 * Keeps a strip of effect rows pointed at the chain of the focused processor. The timer compares
 * that processor's host with the one last seen and hands a new one to showHost(), which re-points
 * the strip, renames the component and lays it out again. Dropped plug-ins go to the strip's host.
 * The strip is owned here and merely viewed by the viewport, so it has to exist before the first
 * layout and be detached before it is deleted.
 */
#include "rack/PadDetailsRow.h"

#include "framework/InternalPlugin.h"
#include "rack/EffectsHost.h"
#include "ui/SharedDrawing.h"
#include "ui/StyleSheet.h"

PadDetailsRow::PadDetailsRow (EffectsReferencer* givenModel) : DynamicControl ("details row")
{
    if (givenModel != nullptr)
        model = givenModel;
    setName ("details row ");
    setComponentID ("PadDetailsRow");
    if (givenModel != nullptr)
        setComponentID (idFor (givenModel->itemName.toString()));

    addAndMakeVisible (resizer);
    setInterceptsMouseClicks (true, false);
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);

    if (auto* sheet = dynamic_cast<StyleSheet*> (&getLookAndFeel()))
    {
        auto off = std::make_unique<juce::DrawablePath>();
        off->setPath (sheet->lockIcon.getPath());
        off->setFill (juce::Colours::grey);
        off->setStrokeFill (juce::Colours::transparentBlack);
        off->setStrokeType (sheet->lockIcon.getStrokeType());
        lockOffImage = std::move (off);
        lockButton.setImages (lockOffImage.get(), nullptr, nullptr, nullptr, &sheet->lockIcon);
    }
    lockButton.setColour (juce::DrawableButton::backgroundColourId, juce::Colours::black);
    lockButton.setColour (StyleSheet::controlColourId, juce::Colours::transparentBlack);
    lockButton.setWantsKeyboardFocus (false);
    lockButton.setClickingTogglesState (true);
    lockButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    lockButton.addListener (this);
    lockButton.setTooltip ("Lock\nDon't change focus, continue viewing this item");
    addAndMakeVisible (lockButton);

    setFocusContainerType (juce::Component::FocusContainerType::focusContainer);
    setWantsKeyboardFocus (true);

    viewport.setWantsKeyboardFocus (false);
    addAndMakeVisible (viewport);
    {
        const juce::MessageManagerLock lock;
        strip = std::make_unique<CollapsingRowUI> (model);
        addChildComponent (*strip);
        viewport.setViewedComponent (strip.get(), false);
        viewport.setScrollBarsShown (false, true);
    }
    resizer.toFront (false);
    // setSize() runs resized(), which uses the strip, so it comes after the strip is made. The
    // timer starts last, when showHost() has what it needs.
    setSize (400, 120);
    startTimer (100);
}

PadDetailsRow::~PadDetailsRow()
{
    stopTimer();
    // The viewport does not own the strip, so it lets go before the strip is deleted. The timer is
    // already stopped and cannot reach it any more.
    viewport.setViewedComponent (nullptr, false);
    strip.reset();
}

juce::String PadDetailsRow::idFor (const juce::String& name)
{
    // "Pad 1 (Kick)" gives "PadDetailsRowPad1Kick"; names that differ just in dropped characters
    // share an id.
    return "PadDetailsRow"
           + name.retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_");
}

//==============================================================================
void PadDetailsRow::timerCallback()
{
    auto* focused = sharedData != nullptr ? sharedData->getFocusedProcessor() : nullptr;
    if (focused == nullptr)
        return;
    auto* host = focused->getEffectsHost();
    if (host == nullptr || host == shownHost.get())
        return;
    shownHost = host;
    showHost (host);
}

void PadDetailsRow::showHost (EffectsHost* host)
{
    if (host == nullptr || lockButton.getToggleState())
        return;
    if (model == nullptr)
        model = new EffectsReferencer();
    // The costly rebuild is kept for a change of host; the id and the layout are renewed either
    // way.
    if (strip->getHost() != host)
    {
        strip->setHost (host);
        strip->rebuildRows();
    }
    viewport.setViewedComponent (strip.get(), false);
    viewport.setScrollBarsShown (false, true);
    setComponentID (idFor (host->getNameValue().toString()));
    resized();
}

void PadDetailsRow::buttonClicked (juce::Button* button)
{
    if (button == &lockButton)
        model->locked = lockButton.getToggleState();
}

//==============================================================================
void PadDetailsRow::mouseDown (const juce::MouseEvent&)
{
    toFront (false);
}

void PadDetailsRow::mouseDrag (const juce::MouseEvent& e)
{
    // The mouse has to travel more than 20 pixels before a drag begins, so a slightly shaky click
    // stays a click. While one drag runs, no second one is started.
    if (isDragAndDropActive() || e.getDistanceFromDragStart() <= 20)
        return;
    if (e.originalComponent != this && e.originalComponent != strip.get())
        return;
    startDragging ("component", this, juce::ScaledImage(), true);
}

void PadDetailsRow::itemDropped (const SourceDetails& details)
{
    const auto text = details.description.toString();
    if (text.isEmpty())
        return;
    // A dropped row carries the word "component" as its text, which ends here unless a known
    // plug-in is listed under it.
    auto description = MySharedData::getInstance()->knownPlugins.getTypeForFile (text);
    if (description == nullptr)
        return;
    if (auto* host = strip->getHost())
        host->addEffect (std::move (description));
}

//==============================================================================
void PadDetailsRow::resized()
{
    DynamicControl::resized();
    resizer.setVisible (false);
    const int w = getWidth(), h = getHeight();
    // At 400 by 120 the viewport is 377 by 117 at x 22, just right of the lock button's span of 2
    // to 20, and the strip is 365 wide.
    viewport.setBounds (22, 2, w - 23, h - 3);
    lockButton.setBounds (2, 4, 18, 18);
    strip->setBounds (11, 0, viewport.getWidth() - 12, viewport.getHeight());
}

void PadDetailsRow::paint (juce::Graphics& g)
{
    updateShiftedColours();
    paintShadedPanel (g, *this);
}
