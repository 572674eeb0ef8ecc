#include "modulation/MetaModPanel.h"

#include "framework/InternalPlugin.h"
#include "framework/ModulatorHost.h"
#include "modulation/ModRow.h"
#include "ui/SharedDrawing.h"
#include "ui/StyleSheet.h"

namespace
{
std::unique_ptr<juce::DrawablePath> strokedLinkIcon (juce::Colour colour, float thickness)
{
    auto icon = std::make_unique<juce::DrawablePath>();
    if (auto* sheet = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
        icon->setPath (sheet->linkIcon.getPath());
    icon->setFill (juce::Colours::transparentBlack);
    icon->setStrokeFill (colour);
    icon->setStrokeThickness (thickness);
    return icon;
}
} // namespace

MetaModPanel::MetaModPanel (InternalPlugin* processorToShow)
    : processor (processorToShow), pressListener ([this] (const juce::MouseEvent& e) { handleGlobalPress (e); })
{
    collapseButton.setClickingTogglesState (true);
    collapseButton.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    collapseButton.setColour (juce::TextButton::buttonOnColourId, juce::Colours::transparentBlack);
    collapseButton.setColour (juce::TextButton::textColourOffId, juce::Colours::grey);
    collapseButton.setColour (juce::TextButton::textColourOnId, juce::Colours::white);
    collapseButton.onClick = [this] { collapseStep(); };
    addAndMakeVisible (collapseButton);

    linkButton.setClickingTogglesState (true);
    const auto normal = strokedLinkIcon (juce::Colours::grey, 2.3f);
    const auto on = strokedLinkIcon (juce::Colours::white, 2.5f);
    linkButton.setImages (normal.get(), nullptr, nullptr, nullptr, on.get());
    linkButton.setColour (juce::DrawableButton::backgroundColourId, juce::Colours::transparentBlack);
    linkButton.setColour (juce::DrawableButton::backgroundOnColourId, juce::Colours::transparentBlack);
    linkButton.setTooltip ("Link this meta knob to a slider or knob");
    linkButton.onClick = [this] { linkButtonStep(); };
    addChildComponent (linkButton);
}

MetaModPanel::~MetaModPanel()
{
    if (sharedData != nullptr)
        LinkTargetPress::starterGone (*sharedData, *this);
    knobs.clear();
}

//==============================================================================
void MetaModPanel::rebuild()
{
    if (processor == nullptr)
        return;

    auto& list = processor->getModulatorHost().getModulators (ModulatorHost::meta);
    juce::ReferenceCountedArray<MetaMod> listed;
    {
        const juce::ScopedLock lock (list.getLock());
        for (int i = 0; i < list.size(); ++i)
        {
            AutoMod::Ptr entry = list[i];
            listed.add (dynamic_cast<MetaMod*> (entry.get()));
        }
    }

    bool same = listed.size() == metaMods.size();
    for (int i = 0; same && i < listed.size(); ++i)
        same = listed[i] == metaMods[i];
    if (same)
        return;

    knobs.clear();
    metaMods.clear();
    for (int i = 0; i < listed.size(); ++i)
    {
        auto* meta = listed[i].get();
        if (meta == nullptr)
            continue;
        metaMods.add (meta);
        auto* knob = knobs.add (new QL_Slider (&meta->metaParam));
        knob->alwaysKnob = true;
        knob->setDisplayName ("Meta " + juce::String (i + 1));
        addAndMakeVisible (knob);
    }
    resized();
}

void MetaModPanel::updateLinkButton()
{
    if (selectedIndex < 0 || selectedIndex >= metaMods.size())
    {
        linkButton.setVisible (false);
        return;
    }
    linkButton.setVisible (! collapsed);
    const auto on = sharedData != nullptr && sharedData->linkMode
                 && sharedData->getSelectedMod() == metaMods[selectedIndex].get();
    linkButton.setToggleState (on, juce::dontSendNotification);
}

//==============================================================================
void MetaModPanel::paint (juce::Graphics& g)
{
    updateShiftedColours();
    const auto bounds = getLocalBounds().toFloat();
    const auto fill = findColour (StyleSheet::controlColourId);
    const auto text = findColour (StyleSheet::textColourId);
    g.setFont (fontWithKerning (12.0f, 0.075f, juce::Font::italic));

    if (collapsed)
    {
        g.setColour (fill.withBrightness (0.3f));
        g.fillRoundedRectangle (bounds, 3.0f);
        g.setColour (text.withAlpha (0.5f));
        const juce::Graphics::ScopedSaveState saved (g);
        const auto centre = bounds.getCentre();
        g.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi, centre.x, centre.y));
        const auto turned = juce::Rectangle<float> (bounds.getHeight(), bounds.getWidth()).withCentre (centre);
        g.drawText ("META", turned, juce::Justification::centred, false);
        return;
    }

    g.setColour (fill.withBrightness (0.25f));
    g.fillRoundedRectangle (bounds, 3.0f);
    if (auto* knob = knobs[selectedIndex]; knob != nullptr && knob->isVisible())
    {
        g.setColour (text.withAlpha (0.15f));
        g.fillRoundedRectangle (knob->getBounds().expanded (2).toFloat(), 3.0f);
    }
    g.setColour (text.withAlpha (0.5f));
    g.drawText ("META", juce::Rectangle<float> (0.0f, 4.0f, bounds.getWidth(), juce::jmin (14.0f, bounds.getHeight())),
                juce::Justification::centred, true);
}

void MetaModPanel::resized()
{
    collapseButton.setBounds (2, 2, 16, 16);
    linkButton.setBounds (getWidth() - 18, 2, 16, 16);

    if (collapsed)
    {
        for (auto* knob : knobs)
            knob->setVisible (false);
    }
    else if (const auto n = knobs.size(); n > 0)
    {
        const auto area = getLocalBounds().reduced (4).withTrimmedTop (22).toFloat();
        const auto rows = (n + 1) / 2;
        const auto g = area.getHeight() / (float) rows, h = area.getWidth() / 2.0f;
        const auto m = juce::jlimit (30.0f, 50.0f, juce::jmin (g, h) - 8.0f);
        for (int j = 0; j < n; ++j)
        {
            const auto x = area.getX() + (float) (j % 2) * h + (h - m) / 2.0f;
            const auto y = area.getY() + (float) (j / 2) * g + (g - m) / 2.0f;
            knobs[j]->setBounds ((int) x, (int) y, (int) m, (int) m);
            knobs[j]->setVisible (true);
        }
    }
    updateLinkButton();
}

//==============================================================================
void MetaModPanel::layOutRow()
{
    resized();
    if (auto* row = findParentComponentOfClass<ModRow>())
        row->resized();
    repaint();
}

void MetaModPanel::setCollapsed (bool shouldCollapse)
{
    collapsed = shouldCollapse;
    collapseButton.setToggleState (shouldCollapse, juce::dontSendNotification);
    collapseButton.setButtonText (shouldCollapse ? ">>" : "<<");
    layOutRow();
}

void MetaModPanel::collapseStep()
{
    setCollapsed (collapseButton.getToggleState());
}

void MetaModPanel::linkButtonStep()
{
    if (sharedData == nullptr || selectedIndex < 0 || selectedIndex >= metaMods.size())
        return;
    LinkTargetPress::setLinkMode (*sharedData, *this, linkButton.getToggleState());
    sharedData->linkColour = findColour (StyleSheet::textColourId);
    sharedData->setSelectedMod (metaMods[selectedIndex].get());
    updateLinkButton();
}

void MetaModPanel::handleGlobalPress (const juce::MouseEvent& e)
{
    if (sharedData == nullptr)
        return;
    auto* pressed = e.eventComponent;

    if (collapsed)
    {
        if (pressed != &collapseButton)
            setCollapsed (false);
        return;
    }

    if (const auto i = knobs.indexOf (dynamic_cast<QL_Slider*> (pressed)); i >= 0)
    {
        selectedIndex = i;
        auto* meta = metaMods[i].get();
        const auto linking = sharedData->linkMode;
        if (! linking || sharedData->getSelectedMod() == meta)
        {
            if (! linking)
                sharedData->setSelectedMod (meta);
            updateLinkButton();
            repaint();
            return;
        }
    }

    // A target press: only the panel that started link mode acts on it.
    if (! LinkTargetPress::isHandledBy (*sharedData, *this))
        return;
    auto* target = LinkTargetPress::targetOf (pressed, true);
    auto* modulator = sharedData->getSelectedMod();
    if (target == nullptr || modulator == nullptr || ! LinkTargetPress::link (*modulator, *target, e.mods))
        return;

    if (! LinkTargetPress::keepsLinkMode (e.mods))
    {
        LinkTargetPress::end (*sharedData);
        linkButton.setToggleState (false, juce::dontSendNotification);
    }
    updateLinkButton();
}
