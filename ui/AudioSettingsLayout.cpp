/*
 * Wraps JUCE's device selector so that colours set on it reach the widgets nested inside it.
 * AudioSettingsLayout sets a colour in resized, which triggers colourChanged, and that copies the
 * whole set two levels down.
 */
#include "ui/AudioSettingsLayout.h"

QL_AudioDevSelector::QL_AudioDevSelector (juce::AudioDeviceManager& manager)
    : juce::AudioDeviceSelectorComponent (manager, 0, 16, 0, 16, true, true, true, false)
{
}

void QL_AudioDevSelector::colourChanged()
{
    // Colours set on a component are kept among its properties under "jcclr_" and the id in hexadecimal.
    std::vector<std::pair<int, juce::Colour>> colours;
    const auto& properties = getProperties();
    for (int i = 0; i < properties.size(); ++i)
    {
        const auto name = properties.getName (i).toString();
        if (name.startsWith ("jcclr_"))
            colours.emplace_back (name.substring (6).getHexValue32(),
                                  juce::Colour ((juce::uint32) (int) properties.getValueAt (i)));
    }

    auto apply = [&colours] (juce::Component& c)
    {
        // The green thumb is set after the copied colours, so it wins over a thumb colour among
        // them.
        for (const auto& [id, colour] : colours)
            c.setColour (id, colour);
        c.setColour (juce::Slider::thumbColourId, juce::Colours::green);
    };
    for (auto* child : getChildren())
    {
        apply (*child);
        for (auto* grandchild : child->getChildren())
            apply (*grandchild);
    }
}

AudioSettingsLayout::AudioSettingsLayout (juce::AudioDeviceManager& manager)
    : deviceManager (manager), sharedData (MySharedData::getInstance()),
      selector (std::make_unique<QL_AudioDevSelector> (manager))
{
    addAndMakeVisible (*selector);
    setRepaintsOnMouseActivity (true);
    setOpaque (false);
    // Runs resized, which uses the selector, so the selector must exist by now. It gets 380 x 480
    // at (10, 10).
    setSize (400, 500);
}

AudioSettingsLayout::~AudioSettingsLayout() = default;

void AudioSettingsLayout::resized()
{
    selector->setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    // Runs colourChanged even when the colour above was already set, so children created since the
    // last pass get the colours too.
    selector->sendLookAndFeelChange();
    selector->setBounds (10, 10, getWidth() - 20, getHeight() - 20);
}
