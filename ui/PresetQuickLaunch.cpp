/*
 * Shows a row of favourites whose names are edited in the buttons alone: a press sets or clears
 * presetName or loads the preset it names, and the row's destructor hands the names back to the
 * processor. Each button also listens to the processor, so that a change of preset repaints it and
 * the accent colour moves to the button with the current name. The processor must therefore
 * outlive the row.
 */
#include "ui/PresetQuickLaunch.h"

#include "framework/InternalPlugin.h"
#include "ui/SharedDrawing.h"
#include "ui/StyleSheet.h"

PresetQuickLaunch::PresetButton::PresetButton (InternalPlugin& p, const juce::String& name)
    : processor (p), presetName (name)
{
    static_cast<juce::AudioProcessor&> (processor).addListener (this);
    setRepaintsOnMouseActivity (true);
}

PresetQuickLaunch::PresetButton::~PresetButton()
{
    static_cast<juce::AudioProcessor&> (processor).removeListener (this);
}

void PresetQuickLaunch::PresetButton::audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&)
{
    // The repaint is posted to the message thread, as a processor may notify from another one. The
    // button can be gone by the time the message is handled; the SafePointer is null then and
    // nothing is done.
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<PresetButton> (this)]
                                     {
                                         if (safe != nullptr)
                                             safe->repaint();
                                     });
}

bool PresetQuickLaunch::PresetButton::isPointerInClearZone() const
{
    if (! isMouseOver())
        return false;
    const auto mouse = juce::Desktop::getInstance().getMainMouseSource().getScreenPosition().toInt();
    const auto screen = getScreenBounds();
    // With the right edge at 300 the zone starts at 275, the same 25 pixels that mouseDown() tests
    // in local coordinates.
    return screen.contains (mouse) && mouse.x >= screen.getRight() - clearZone;
}

void PresetQuickLaunch::PresetButton::mouseDown (const juce::MouseEvent& e)
{
    if (presetName.isNotEmpty())
    {
        // Clearing empties the name held here and loads nothing; the next press on the button then
        // stores the current preset's name.
        if (e.x >= getWidth() - clearZone)
            presetName = {};
        else
            processor.loadPresetFromFile (presetName, false);
    }
    else
    {
        presetName = processor.getPresetName();
    }
    repaint();
}

void PresetQuickLaunch::PresetButton::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    auto base = findColour (StyleSheet::controlColourId);
    if (isMouseOver())
        base = base.withMultipliedBrightness (1.5f);
    if (presetName.isNotEmpty())
        base = base.withMultipliedBrightness (1.2f);
    g.setColour (base);
    g.fillRoundedRectangle (2.0f, 2.0f, w - 4.0f, h - 4.0f, h / 4.0f);

    // An unset button does not count as current, even while the processor's own preset name is
    // empty.
    const auto isCurrent = presetName.isNotEmpty() && presetName == processor.getPresetName();
    g.setColour (findColour (isCurrent ? StyleSheet::accentColourId : StyleSheet::textColourId));
    g.drawText (presetName.isNotEmpty() ? presetName : juce::String (" - set - "),
                juce::Rectangle<int> (10, 4, getWidth() - 39, getHeight() - 8), juce::Justification::centredLeft, true);

    g.setFont (15.0f);
    const juce::Rectangle<float> signBox (w - 23.0f, h / 2.0f - 7.5f, 15.0f, 15.0f);
    if (presetName.isNotEmpty())
    {
        g.setColour (isPointerInClearZone() ? juce::Colours::darkred : juce::Colours::lightgrey);
        g.drawText ("x", signBox, juce::Justification::centred, true);
    }
    else
    {
        g.setColour (juce::Colours::lightgrey);
        g.drawText ("+", signBox, juce::Justification::centred, true);
    }

    paintScreenLight (g, *this);
}

//==============================================================================
PresetQuickLaunch::PresetQuickLaunch (InternalPlugin* p) : processor (p)
{
    for (int i = 0; processor != nullptr && i < numButtons; ++i)
    {
        // The stored favourite itself: an unset one stays unset (and reads " - set - "), rather than taking the
        // processor's program name, which every unset button would then show and write back as its favourite.
        auto* button = buttons.add (new PresetButton (*processor, processor->quickLaunchNames[i]));
        addAndMakeVisible (button);
    }
}

PresetQuickLaunch::~PresetQuickLaunch()
{
    // Without a processor there are no buttons, so the null pointer is not touched. Buttons hidden
    // in a narrow row are written back too.
    for (int i = 0; i < buttons.size(); ++i)
        processor->setPresetListEntry (i, buttons[i]->presetName);
    buttons.clear();
}

void PresetQuickLaunch::resized()
{
    const auto n = visibleButtons (getWidth());
    // At a width of 650 six buttons share 642 pixels, 107 each, and the second one starts at x =
    // 111.
    const auto step = (float) (getWidth() - 8) / (float) n;
    for (int j = 0; j < buttons.size(); ++j)
    {
        auto* button = buttons[j];
        button->setVisible (j < n);
        if (j < n)
            button->setBounds (juce::Rectangle<float> (4.0f + (float) j * step, 4.0f, step, (float) (getHeight() - 8))
                                   .toNearestInt());
    }
}

void PresetQuickLaunch::paint (juce::Graphics& g)
{
    const auto area = getLocalBounds().toFloat();
    g.setColour (findColour (StyleSheet::sectionColourId));
    g.fillRoundedRectangle (area, 4.0f);
    g.setColour (findColour (StyleSheet::controlColourId));
    g.drawRoundedRectangle (area, 4.0f, 1.0f);
}
