/*
 * Keeps a panel of controls in step with one effect slot and arranges them by the panel's shape. A
 * change message from the slot leads through an asynchronous update to refresh(), which rebinds
 * the sliders, enables or disables the controls and runs the layout. The tall layout creates
 * sliders as room allows, while the other two reuse the first one or two that exist. The drag
 * callbacks and paint() share a component property that decides whether the drop outline is drawn.
 */
#include "rack/EffectPanel.h"

#include "framework/InternalPlugin.h"
#include "framework/MidiParam.h"
#include "library/PresetBrowserLayout.h"
#include "ui/Screen.h"
#include "ui/SettingsWindow.h"
#include "ui/StyleSheet.h"

namespace
{
const juce::Identifier dragActiveProperty ("dragActive");

bool isTallAspect (float aspect)
{
    // Exactly 0.5 or 1.5 counts as tall: a 400 x 200 rack gives 100 x 200 panels.
    return aspect <= 0.5f || aspect >= 1.5f;
}

// A slot held apart from its chain has no knob to offer yet: nothing could reach or keep what a knob there was given.
MidiParam* slotParam (PluginReferencer* slot, int index)
{
    // A null result is passed on to the slider as it is: with a slot of two parameters, the third
    // slider exists but has no parameter.
    return slot != nullptr && ! slot->isHeldApart() && index < slot->getNumParams() ? slot->getParam (index) : nullptr;
}
} // namespace

EffectPanel::EffectPanel (PluginReferencer* slotToShow) : slot (slotToShow), selector (slotToShow), pad (slotToShow)
{
    setName ("Effects");
    setFocusContainerType (juce::Component::FocusContainerType::focusContainer);
    setWantsKeyboardFocus (true);
    setMouseClickGrabsKeyboardFocus (true);
    setInterceptsMouseClicks (true, true);
    // Listening to itself with nested events on makes clicks on the child controls reach
    // mouseDown() as well, which repaints the panel.
    addMouseListener (this, true);

    addAndMakeVisible (selector);
    makeEnableButton();
    addAndMakeVisible (pad);

    // The icons come from a StyleSheet look-and-feel; under any other one the cast gives null and
    // the buttons get no images, but their actions are still connected.
    auto* sheet = dynamic_cast<StyleSheet*> (&getLookAndFeel());
    viewButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    if (sheet != nullptr)
        viewButton.setImages (&sheet->windowIcon, nullptr, nullptr, nullptr, &sheet->windowIcon);
    viewButton.setAlwaysOnTop (true);
    viewButton.setWantsKeyboardFocus (false);
    viewButton.setTooltip ("View plugin controls and UI");
    viewButton.setColour (StyleSheet::controlColourId, juce::Colours::transparentBlack);
    viewButton.onClick = [this]
    {
        if (slot != nullptr)
            slot->openEditor();
    };
    addAndMakeVisible (viewButton);

    if (sheet != nullptr)
        browseButton.setImages (&sheet->browseIcon);
    browseButton.setTooltip ("browse presets");
    browseButton.setConnectedEdges (juce::Button::ConnectedOnTop | juce::Button::ConnectedOnBottom);
    browseButton.setWantsKeyboardFocus (false);
    browseButton.setColour (StyleSheet::controlColourId, juce::Colours::transparentBlack);
    browseButton.onClick = [this] { openPresetBrowser(); };
    addAndMakeVisible (browseButton);

    if (slot != nullptr)
        slot->addChangeListener (this);
    // Sizing comes last because it runs resized(), which places the controls made above. 50 x 200
    // is an aspect of 0.25, so a panel with a slot starts in the tall layout and makes its first
    // sliders here.
    setSize (50, 200);
}

EffectPanel::~EffectPanel()
{
    cancelPendingUpdate();
    removeMouseListener (this);
    if (slot != nullptr)
        slot->removeChangeListener (this);
}

// The toggle is bound to its parameter when it is built, so moving to another slot means building
// a new button.
void EffectPanel::makeEnableButton()
{
    if (enableButton != nullptr)
        removeChildComponent (enableButton.get());
    enableButton = std::make_unique<QL_Button> (slot != nullptr ? &slot->getEffect()->getEnabledParam() : nullptr);
    addAndMakeVisible (*enableButton);
}

void EffectPanel::setSlot (PluginReferencer* newSlot)
{
    if (newSlot == nullptr)
        return;
    if (newSlot != slot.get())
    {
        // Stop listening while the pointer still names the old slot. changeListenerCallback()
        // compares its source with the current slot, so a message from the old one has no effect
        // afterwards.
        if (slot != nullptr)
            slot->removeChangeListener (this);
        slot = newSlot;
        slot->addChangeListener (this);

        // The controls follow the slot, so the panel never shows one slot and acts on another.
        selector.setSlot (newSlot);
        // The replacement button starts visible and without bounds, so both are carried over; in
        // the compact layout, which hides the toggle, it would otherwise show until the next
        // layout.
        const auto bounds = enableButton->getBounds();
        const bool shown = enableButton->isVisible();
        makeEnableButton();
        enableButton->setBounds (bounds);
        enableButton->setVisible (shown);
        pad.setSlot (newSlot);
        for (int k = 0; k < sliders.size(); ++k)
            sliders.getUnchecked (k)->setParameter (slotParam (newSlot, k), true);
    }
    // Runs for an unchanged slot too, so passing the same slot again brings the controls up to
    // date.
    refresh();
}

void EffectPanel::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // The asynchronous update merges several changes in a row into one refresh.
    if (slot != nullptr && source == slot.get())
        triggerAsyncUpdate();
}

void EffectPanel::refresh()
{
    if (!isReadyToPaint())
        return;

    const bool loaded = slot != nullptr && slot->isLoaded();
    // Only sliders whose parameter differs are rebound. This happens, for instance, when a slot
    // stops being held apart and slotParam() begins to return its parameters.
    for (int k = 0; k < sliders.size(); ++k)
        if (auto* slider = sliders.getUnchecked (k); slider->getParam() != slotParam (slot.get(), k))
            slider->setParameter (slotParam (slot.get(), k), true);
    for (auto* slider : sliders)
    {
        slider->paramOwner = slot != nullptr ? slot->getEffect() : nullptr;
        slider->setEnabled (loaded);
        // The linked parameter's refresh renames the slider after it: an empty slot's "-" comes after it.
        slider->refreshLinkedParameter();
        if (!loaded && slider->getName() != "-")
            slider->setDisplayName ("-");
    }
    enableButton->setEnabled (loaded);
    viewButton.setEnabled (loaded);
    browseButton.setEnabled (loaded);
    // Called directly because the contents may have changed without the size changing. When
    // refresh() itself is called from layOutTall(), layingOut is set and this call returns at
    // once.
    resized();
    repaint();
}

//==============================================================================
void EffectPanel::layOutTall (int w, int h)
{
    selector.setBounds (2, 4, w - 4, 15);
    // Three equal buttons share the width less a margin of 4 on each side: at w = 50, t is 14 and
    // they start at x 4, 18 and 32.
    const float t = (float)(w - 8) / 3.0f;
    const int q = (w - 4) / 4;
    enableButton->setBounds (4, 21, (int)t, q);
    browseButton.setBounds ((int)(t + 4.0f), 21, (int)t, q);
    viewButton.setBounds ((int)(2.0f * t + 4.0f), 21, (int)t, q);
    for (auto* c : std::initializer_list<juce::Component*>{ enableButton.get(), &browseButton, &viewButton })
        c->setVisible (true);

    const int top = 21 + q + 4;
    const int free = h - top;
    // m is the least height a slider may have, and n is how many fit with gaps of 4. The height
    // left is then shared out as pitch. At 50 x 200, top is 36, free is 164 and m is 37.5, so n =
    // floor(160 / 41.5) = 3 and pitch is 152 / 3, about 50.7; the sliders start at y 36, 90 and
    // 145. With too little height n is clamped to 0, and the division is skipped.
    const float m = juce::jlimit (20.0f, 45.0f, 0.75f * (float)w);
    const int n = juce::jlimit (0, 4, (int)std::floor ((float)(free - 4) / (m + 4.0f)));
    const float pitch = n > 0 ? (float)(free - 4 * n) / (float)n : 0.0f;

    for (int k = 0; k < n; ++k)
    {
        // Sliders are made the first time there is room for them and are only hidden later, so the
        // array never shrinks here. refresh() gives the new slider its owner, enabled state and
        // name.
        if (k >= sliders.size())
        {
            auto* made = sliders.add (new QL_Slider (slotParam (slot.get(), k)));
            addAndMakeVisible (made);
            refresh();
        }
        auto* slider = sliders.getUnchecked (k);
        slider->setVisible (true);
        slider->setBounds (8, (int)((float)k * (pitch + 4.0f) + (float)top), w - 16, (int)std::floor (pitch));
    }
    for (int k = n; k < sliders.size(); ++k)
        sliders.getUnchecked (k)->setVisible (false);
    pad.setVisible (false);
}

void EffectPanel::resized()
{
    const int w = getWidth(), h = getHeight();
    // A zero height must not get past this point, as it is the divisor of the aspect below. The
    // flag stops refresh() from starting a second layout inside this one.
    if (slot == nullptr || layingOut || h <= 0)
        return;
    const juce::ScopedValueSetter<bool> guard (layingOut, true);

    if (h < 100)
    {
        layout = Layout::compact;
        selector.setBounds (2, 0, w - 4, 15);
        enableButton->setVisible (false);
        browseButton.setVisible (false);
        viewButton.setVisible (false);
        // Indexing an OwnedArray out of range gives null, so a panel that has no sliders yet skips
        // this.
        if (auto* first = sliders[0])
        {
            first->setVisible (true);
            first->setBounds (0, 15, w, w);
        }
        pad.setVisible (false);
        return;
    }

    if (isTallAspect ((float)w / (float)h))
    {
        layout = Layout::tall;
        layOutTall (w, h);
        return;
    }

    layout = Layout::square;
    enableButton->setVisible (true);
    enableButton->setBounds (0, 0, 17, 17);
    selector.setBounds (21, 0, w / 2, 17);
    viewButton.setVisible (true);
    viewButton.setBounds (w - 17, 0, 17, 17);
    browseButton.setVisible (true);
    browseButton.setBounds (w - 34, 0, 17, 17);
    // Hide them all first, then bring back the two that serve as the pad's axes.
    for (auto* slider : sliders)
        slider->setVisible (false);
    pad.setVisible (true);
    // The pad leaves 19 pixels on the left and below for its sliders. At 200 x 200 it is 177 x 159
    // at (19, 22), with the first slider under it at y 185 and the second beside it at x 0, as
    // high as the pad.
    pad.setBounds (19, 22, w - 23, h - 41);
    if (auto* x = sliders[0])
    {
        x->setVisible (true);
        x->setBounds (19, h - 15, w - 23, 15);
    }
    if (auto* y = sliders[1])
    {
        y->setVisible (true);
        y->setBounds (0, 22, 15, h - 41);
    }
}

void EffectPanel::paint (juce::Graphics& g)
{
    updateShiftedColours();
    const float w = (float)getWidth(), h = (float)getHeight();
    if (h > 100.0f && isTallAspect (w / h))
    {
        const auto colour = findColour (StyleSheet::sectionColourId).withAlpha (0.7f);
        const auto box = getLocalBounds().toFloat();
        g.setColour (colour);
        g.fillRoundedRectangle (box.reduced (1.0f), 4.0f);
        // The rim fades radially from a brighter to a darker shade, with a hue shift that grows
        // with the width: 0.01 at 150 pixels.
        g.setGradientFill (juce::ColourGradient (
            colour.withMultipliedBrightness (1.35f).withRotatedHue (0.0f / 15000.0f), 0.2f * w, 0.2f * h,
            colour.withMultipliedBrightness (0.75f).withRotatedHue (w / 15000.0f), 0.9f * w, 0.9f * h, true));
        g.drawRoundedRectangle (box.reduced (1.5f), 4.0f, 1.5f);
        g.drawRoundedRectangle (box.reduced (0.75f), 4.0f, 1.5f);
    }
    if (isDragActive())
    {
        g.setColour (findColour (StyleSheet::accentColourId));
        g.drawRoundedRectangle (1.0f, 1.0f, w - 2.0f, h - 2.0f, 6.0f, 2.0f);
    }
}

//==============================================================================
void EffectPanel::openPresetBrowser()
{
    if (slot == nullptr || !slot->getEffect()->isInternalEffect())
        return;
    if (auto* internal = slot->getEffect()->getInternalEffect())
        new Screen (new SettingsWindow (internal->getName() + " Presets", new PresetBrowserLayout (internal), 1.0f), {});
}

bool EffectPanel::isDragActive() const
{
    return (bool)getProperties().getWithDefault (dragActiveProperty, false);
}

void EffectPanel::setDragActive (bool active)
{
    getProperties().set (dragActiveProperty, active);
    repaint();
}

std::unique_ptr<juce::PluginDescription> EffectPanel::findDropped (const SourceDetails& details) const
{
    const auto text = details.description.toString();
    if (text.isEmpty())
        return nullptr;
    return MySharedData::getInstance()->knownPlugins.getTypeForFile (text);
}

bool EffectPanel::isInterestedInDragSource (const SourceDetails& details)
{
    return findDropped (details) != nullptr;
}

void EffectPanel::itemDragEnter (const SourceDetails& details)
{
    setDragActive (isInterestedInDragSource (details));
}

void EffectPanel::itemDragExit (const SourceDetails&)
{
    setDragActive (false);
}

void EffectPanel::itemDropped (const SourceDetails& details)
{
    // Nothing is kept from the hover, so the description is looked up again. A drop passes false
    // to loadDescription() where the chooser passes true.
    if (auto description = findDropped (details); description != nullptr && slot != nullptr)
        slot->loadDescription (*description, false);
    setDragActive (false);
}
