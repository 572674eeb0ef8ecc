/*
 * Binds the control to its parameter and turns mouse input, typed text and change broadcasts into
 * edits or repaints. A drag opens a change gesture in mouseDown, moves the value through
 * applyDragRule and closes the gesture in mouseUp, or in focusLost or the destructor when no
 * release arrived; dragOpen records that this control owns the open gesture. Change broadcasts
 * pass through the async updater, so several in a row can end in one refresh. Separately,
 * timerCallback samples the modulation into the trail arrays that the painting code reads.
 */
#include "ui/QL_Slider.h"

#include "framework/InternalPlugin.h"
#include "framework/MidiParam.h"
#include "framework/MySharedData.h"
#include "ui/AP_Editor.h"
#include "ui/EditorFrameServices.h"
#include "ui/SharedKnobCache.h"

#include <utility>

QL_Slider::QL_Slider (MidiParam* p) : knobCache (SharedKnobCache::getInstance())
{
    glow.setGlowProperties (0.0f, juce::Colours::lightblue);

    addAndMakeVisible (label);
    label.setJustificationType (juce::Justification::centred);
    label.addListener (this);
    label.setWantsKeyboardFocus (false);
    // The label lies over the whole slider when it is laid out as a bar: presses there belong to the slider. Only
    // the text editor that a double-click opens inside the label takes them itself.
    label.setInterceptsMouseClicks (false, true);

    setRepaintsOnMouseActivity (true);
    setWantsKeyboardFocus (true);
    setOpaque (false);
    setComponentEffect (nullptr);

    if (p != nullptr)
    {
        setName (p->getParamName());
        label.setName (p->getParamName());
    }

    setParameter (p, false);
    if (isShowing())
        refreshLinkedParameter();
}

QL_Slider::~QL_Slider()
{
    // Closes a gesture that is still open while the parameter can be reached, then cuts the timer,
    // the pending update and the listeners before the members are destroyed.
    endOpenDrag();
    stopTimer();
    cancelPendingUpdate();
    if (auto* p = param.get())
        p->removeChangeListener (this);
    label.removeListener (this);
    label.listenTo (nullptr);
}

MidiParam* QL_Slider::getParam() const
{
    return param.get();
}

void QL_Slider::setParameter (MidiParam* p, bool rename)
{
    // The listener moves only when the parameter differs; a call with the same one just updates
    // the name and the label.
    if (p != param.get())
    {
        if (auto* old = param.get())
            old->removeChangeListener (this);

        param = p;

        if (p != nullptr)
        {
            p->addChangeListener (this);

            if (auto* vo = p->getValueObject())
            {
                p->attachToValueObject (vo);
                refreshLinkedParameter();
                setEnabled ((bool)vo->enabled.getValue());
            }
            else
            {
                // An empty name makes updateNameLabel fall back to the parameter's own name.
                setName ({});
            }
        }
        refreshLinkedParameter();
    }

    if (p == nullptr)
        setName ("-");
    else if (rename)
        setName (p->getParamName());

    updateNameLabel();
}

void QL_Slider::setDisplayName (const juce::String& name)
{
    if (getName() == name)
        return;

    setName (name);
    updateNameLabel();
}

void QL_Slider::updateNameLabel()
{
    auto* p = param.get();
    auto text = getName();
    if (text.isEmpty() && p != nullptr)
        text = p->getParamName();

    if (label.displayName != text || label.getName() != text)
    {
        label.displayName = text;
        // The qualified call runs Component's own setName and bypasses any override in the label's
        // class.
        label.juce::Component::setName (text);
    }

    if (label.getListenedParam() != p)
        label.listenTo (p);

    // While the label's timer runs its text is left alone, so a rename does not overwrite what it
    // shows at that moment.
    if (!label.isTimerRunning())
        label.setText (text, juce::dontSendNotification);

    if (showLabel)
        label.setVisible (isVisible());

    copyAllExplicitColoursTo (label);
}

void QL_Slider::refreshLinkedParameter()
{
    // Until the control is on screen with a size and the editor has painted once, a refresh does
    // nothing at all.
    if (!isShowing() || getWidth() <= 0 || getHeight() <= 0 || !sharedData->editorHasPainted.load())
        return;

    auto* p = param.get();
    if (p == nullptr || p->getValueObject() == nullptr)
        return;

    if (paramOwner != nullptr || nameFollowsParameter)
    {
        setName (p->getParamName());
        updateNameLabel();
    }
    repaint();
}

void QL_Slider::hideNameAndValueLabel()
{
    showLabel = false;
    label.setVisible (false);
}

void QL_Slider::setVisible (bool shouldBeVisible)
{
    ColorShiftingComponent::setVisible (shouldBeVisible);
    // showLabel wins: a label hidden by hideNameAndValueLabel stays hidden when the control is
    // shown again.
    label.setVisible (shouldBeVisible && showLabel);
}

juce::Colour QL_Slider::getParamColour (const MidiParam& p)
{
    const auto* end = &p;
    // The walk ends at a parameter with no source or with itself as source. The limit of 64 steps
    // also ends it when the sources form a longer loop.
    for (int guard = 0; guard < 64; ++guard)
    {
        auto* next = end->getMirrorSource();
        if (next == nullptr || next == end)
            break;
        end = next;
    }
    return end->tint;
}

bool QL_Slider::isTwoState (const MidiParam& p)
{
    const auto* vo = p.getValueObject();
    if (vo == nullptr || !vo->integerSteps)
        return false;
    const auto range = p.getCurrentRange();
    return range.start == 0.0f && range.end == 1.0f;
}

//==============================================================================
void QL_Slider::changeListenerCallback (juce::ChangeBroadcaster*)
{
    triggerAsyncUpdate();
}

void QL_Slider::handleAsyncUpdate()
{
    refreshLinkedParameter();
}

void QL_Slider::mouseEnter (const juce::MouseEvent&)
{
    if (param.get() == nullptr)
        return;
    label.showValueFor (500);
}

void QL_Slider::focusLost (FocusChangeType)
{
    // A knob still held keeps its drag when the window loses the focus (a system window or menu coming and going):
    // its release ends the gesture. Only a drag whose release went elsewhere ends here, and never a gesture that
    // this knob did not open.
    if (dragOpen && !isMouseButtonDown())
        endOpenDrag();
}

void QL_Slider::endOpenDrag()
{
    // The flag is cleared before the call out, so a second call, or one made from inside
    // endChangeGesture, finds nothing left to end.
    if (!std::exchange (dragOpen, false))
        return;
    if (auto* p = param.get())
        p->endChangeGesture();
}

void QL_Slider::mouseDown (const juce::MouseEvent& e)
{
    auto* p = param.get();
    if (p == nullptr || p->getValueObject() == nullptr || !p->isEnabled() || !isEnabled())
        return;

    // Recorded before the link-mode test, so a press in link mode still marks the parameter as
    // last touched.
    sharedData->lastTouchedParam = p;
    if (sharedData->linkMode)
        return;

    // The first matching branch wins: Ctrl with the right button opens the link viewer, not the
    // menu.
    if (e.mods.isCtrlDown())
    {
        openModLinkViewer();
    }
    else if (e.mods.isAltDown())
    {
        const auto value = p->applySkew (p->getDefaultValue());
        // The reset has a complete gesture of its own and leaves dragOpen false, so mouseUp does
        // not end it a second time.
        p->beginChangeGesture();
        p->setNormalisedValue (value, true, 0.0);
        p->endChangeGesture();
    }
    else if (e.mods.isRightButtonDown())
    {
        showParameterMenuForMouse();
    }
    else if (p->isWaitingForMidi())
    {
        p->startLearning();
    }
    else if (isTwoState (*p))
    {
        p->setNormalisedValue (p->getValue() > 0.0f ? 0.0f : 1.0f, true, 0.0);
    }
    else
    {
        p->beginChangeGesture();
        dragOpen = true;
        // The start value must be stored before applyDragRule, which measures from it. On a bar
        // the press alone moves the value to the pointer; on a knob the distance is still 0 and
        // the value stays.
        dragStartValue = p->getValue();
        mouseDownScreenPosition = e.getScreenPosition().toFloat();
        applyDragRule (e);
    }
}

void QL_Slider::mouseDrag (const juce::MouseEvent& e)
{
    auto* p = param.get();
    // Without the dragOpen test, moving the mouse after a press that opened a menu or reset the
    // value would start to change the parameter.
    if (!dragOpen || p == nullptr || p->getValueObject() == nullptr || !p->isEnabled() || !isEnabled()
        || sharedData->linkMode || isTwoState (*p))
        return;

    applyDragRule (e);
}

void QL_Slider::applyDragRule (const juce::MouseEvent& e)
{
    auto* p = param.get();
    const auto w = (float)getWidth(), h = (float)getHeight();
    const auto x = e.position.x, y = e.position.y;

    // A vertical fader or a bar takes the value from the pointer's place, a knob from the distance
    // moved, where 300 pixels to the right or up cover the full range. From 0.5, a move of 60
    // right and 30 down gives (60 - 30) / 300 + 0.5 = 0.6.
    float v;
    if (style == juce::Slider::LinearVertical)
        v = (h - y) / h;
    else if (w >= 2.0f * h && !alwaysKnob && !fixedStyle)
        v = x / w;
    else if (h >= 2.0f * w && !alwaysKnob && !fixedStyle)
        v = (h - y) / h;
    else
        v = (float)(e.getDistanceFromDragStartX() - e.getDistanceFromDragStartY()) / 300.0f + dragStartValue;

    v = juce::jlimit (0.0f, 1.0f, v);

    // The modifiers are read live, so a key pressed in mid-drag switches to fine steps. Only a
    // tenth of the offset from the start counts: start 0.5 and pointer value 0.9 give 0.54.
    const auto held = juce::ModifierKeys::getCurrentModifiers();
    if (held.isShiftDown() || held.isCtrlDown() || held.isAltDown())
        v = (v - dragStartValue) / 10.0f + dragStartValue;

    p->setNormalisedValue (v, true, 0.0);
    setMouseCursor (juce::MouseCursor::NoCursor);
    repaint();
}

void QL_Slider::mouseUp (const juce::MouseEvent& e)
{
    auto* p = param.get();
    if (p == nullptr || sharedData->linkMode)
        return;

    const auto wasOpen = std::exchange (dragOpen, false);
    const auto dragged = e.mouseWasDraggedSinceMouseDown();

    // A press released without dragging opens the list of value names, if the parameter has one.
    if (wasOpen && !dragged && !p->choices.isEmpty())
        showMenu (buildValueNameMenu (*p), &QL_Slider::handleValueNameMenuResult);

    if (wasOpen)
        p->endChangeGesture();

    // The pointer was hidden during the drag, so it reappears where the press began.
    if (wasOpen && dragged)
        movePointerTo (mouseDownScreenPosition);

    setMouseCursor (juce::MouseCursor::NormalCursor);
}

void QL_Slider::mouseDoubleClick (const juce::MouseEvent&)
{
    auto* p = param.get();
    if (p == nullptr || !p->isEnabled() || !isEnabled() || !showLabel || !label.isVisible())
        return;

    // The label gets the bare number first, so the editor opens on text that editorHidden can
    // parse.
    label.setText (juce::String (p->getPlainValue()), juce::dontSendNotification);
    label.showEditor();
    repaint();
}

void QL_Slider::editorHidden (juce::Label*, juce::TextEditor& editor)
{
    auto* p = param.get();
    if (p == nullptr)
        return;

    const auto text = editor.getText();
    // Text with any other character is dropped and the parameter keeps its value: "-12.5" is
    // taken, "12 dB" is not.
    if (!text.containsOnly ("0123456789.-"))
        return;

    const auto x = text.getDoubleValue();
    // With this prefix a typed x is stored as 1 - 1/x: 4 gives 0.75 and 1 gives 0.
    if (p->displayPrefix == ":1")
        p->setPlainValue ((float)(1.0 - 1.0 / x));
    else
        p->setPlainValue ((float)x);
}

void QL_Slider::showMenu (juce::PopupMenu menu, MenuHandler handler)
{
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this),
                        juce::ModalCallbackFunction::forComponent (handler, this));
}

void QL_Slider::movePointerTo (juce::Point<float> screenPosition)
{
    juce::Desktop::setMousePosition (screenPosition.roundToInt());
}

void QL_Slider::openModLinkViewer()
{
    auto* p = param.get();
    auto* editor = findParentComponentOfClass<AP_Editor>();
    const auto& makeViewer = EditorFrameServices::get().makeLinkViewer;
    if (p == nullptr || editor == nullptr || ! makeViewer)
        return;

    auto* viewer = makeViewer (editor->getProcessor(), p);
    if (viewer == nullptr)
        return;
    const auto area = getScreenBounds();
    viewer->setTopLeftPosition (area.getCentreX() - viewer->getWidth() / 2, area.getBottom() + 2);
    viewer->setVisible (true);
    viewer->addToDesktop (juce::ComponentPeer::windowIsTemporary);
}

//==============================================================================
void QL_Slider::timerCallback()
{
    auto* p = param.get();
    auto* vo = p != nullptr ? p->getValueObject() : nullptr;
    if (vo == nullptr)
        return;

    const auto screen = getScreenPosition().toFloat();
    // Layer 2 is turned by the control's place on the screen, which also changes when the whole
    // window moves and moved() is not called.
    if (screen.x != lastScreenX || screen.y != lastScreenY)
    {
        lastScreenX = screen.x;
        lastScreenY = screen.y;
        layers[2].dirty = true;
    }

    // A parameter of another processor than the master is modulated without an offset of its own: what the
    // audio thread published is what shows.
    if (const auto published = p->getPublishedModulation(); p->isModulated() || published != shownModulation)
    {
        shownModulation = published;
        repaint();
    }

    const auto hi = vo->audioModMax.load(), lo = vo->audioModMin.load();
    if (std::abs (hi) > 1.0e-6f || std::abs (lo) > 1.0e-6f)
    {
        // trailCount keeps growing and the remainder picks the slot: with a count of 50 the sample
        // goes to slot 2, over the oldest one.
        trailHigh[(size_t)(trailCount % trailSize)] = hi;
        trailLow[(size_t)(trailCount % trailSize)] = lo;
        frozenCount = 0;
        frozenFade = 0.0f;
        ++trailCount;
        repaint();
    }
    else if (trailCount > 0)
    {
        // When the modulation stops, the ring is copied out oldest first: with a count of 50, n is
        // 48 and the copy starts at slot 2. Setting trailCount to 0 afterwards makes this happen
        // once per stop.
        const auto n = juce::jmin (trailCount, trailSize);
        for (int i = 0; i < n; ++i)
        {
            const auto source = (size_t)((trailCount - n + i) % trailSize);
            frozenHigh[(size_t)i] = trailHigh[source];
            frozenLow[(size_t)i] = trailLow[source];
        }
        frozenCount = n;
        frozenFade = 1.0f;
        trailCount = 0;
        repaint();
    }

    if (frozenCount > 0)
    {
        // Fading by a tenth per tick falls below 0.001 after 66 ticks, a little over two seconds
        // at 33 ms.
        frozenFade *= 0.9f;
        if (frozenFade < 0.001f)
        {
            frozenCount = 0;
            frozenFade = 0.0f;
        }
        repaint();
    }
}
