/*
 * Styles the two kinds of button and draws the turned title that the panels share, as free
 * functions that keep no state. After a setup call, the button's own toggle state picks its
 * colours or image.
 */
#include "modulation/PanelButtons.h"

#include "modulation/LinkTargetPress.h"
#include "ui/StyleSheet.h"

namespace
{
std::unique_ptr<juce::DrawablePath> strokedLinkIcon (juce::Colour colour, float thickness)
{
    auto icon = std::make_unique<juce::DrawablePath>();
    // With a default look and feel that is not a StyleSheet the path stays empty and the icon
    // draws nothing.
    if (auto* sheet = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
        icon->setPath (sheet->linkIcon.getPath());
    icon->setFill (juce::Colours::transparentBlack);
    icon->setStrokeFill (colour);
    icon->setStrokeThickness (thickness);
    return icon;
}
} // namespace

void setUpCollapseButton (juce::TextButton& button)
{
    button.setClickingTogglesState (true);
    button.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    button.setColour (juce::TextButton::buttonOnColourId, juce::Colours::transparentBlack);
    button.setColour (juce::TextButton::textColourOffId, juce::Colours::grey);
    button.setColour (juce::TextButton::textColourOnId, juce::Colours::white);
}

void setUpLinkButton (juce::DrawableButton& button, const juce::String& tooltip)
{
    button.setClickingTogglesState (true);
    const auto normal = strokedLinkIcon (juce::Colours::grey, 2.3f);
    const auto on = strokedLinkIcon (juce::Colours::white, 2.5f);
    // The button takes its own copies, so both icons may be freed on return. The null hover, down
    // and disabled images fall back to the normal one.
    button.setImages (normal.get(), nullptr, nullptr, nullptr, on.get());
    button.setColour (juce::DrawableButton::backgroundColourId, juce::Colours::transparentBlack);
    button.setColour (juce::DrawableButton::backgroundOnColourId, juce::Colours::transparentBlack);
    button.setTooltip (tooltip + "\n" + LinkTargetPress::unlinkHint);
}

void drawTurnedTitle (juce::Graphics& g, const juce::String& title, juce::Rectangle<float> bounds)
{
    const juce::Graphics::ScopedSaveState saved (g);
    const auto centre = bounds.getCentre();
    g.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi, centre.x, centre.y));
    // Width and height swap about the same centre: a strip 20 wide and 100 high lays its text out
    // in 100 by 20, which the turn fits back onto the strip.
    const auto turned = juce::Rectangle<float> (bounds.getHeight(), bounds.getWidth()).withCentre (centre);
    g.drawText (title, turned, juce::Justification::centred, false);
}
