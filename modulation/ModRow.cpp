#include "modulation/ModRow.h"

#include "framework/InternalPlugin.h"
#include "modulation/ModulatorHost.h"
#include "modulation/MidiModPanel.h"
#include "modulation/ModHistory.h"
#include "modulation/ModLinkViewer.h"
#include "ui/StyleSheet.h"

namespace
{
constexpr int metaWidth = 120, midiWidth = 180, collapsedWidth = 20, sideGap = 4;
constexpr int wideSlot = 250, narrowSlot = 100, slotGap = 2, addWidth = 20;
constexpr int tooNarrow = 240;

// The modulators of one list, copied under its lock.
AutoMod::ModList snapshotOf (AutoMod::ModList& list)
{
    AutoMod::ModList copy;
    const juce::ScopedLock lock (list.getLock());
    copy.ensureStorageAllocated (list.size());
    for (int i = 0; i < list.size(); ++i)
        copy.add (list[i]);
    return copy;
}

juce::Colour colourOfEntry (AutoMod::ModList& list, int index)
{
    AutoMod::Ptr entry;
    {
        const juce::ScopedLock lock (list.getLock());
        entry = list[index];
    }
    return entry != nullptr ? entry->colour : juce::Colours::yellow;
}
} // namespace

ModRow::ModRow (InternalPlugin* processorToShow) : processor (processorToShow)
{
    setName ("ModRow");
    metaPanel = std::make_unique<MetaModPanel> (processor);
    midiPanel = std::make_unique<MidiModPanel> (processor);
    addAndMakeVisible (*metaPanel);
    addAndMakeVisible (*midiPanel);

    addAndMakeVisible (viewport);
    viewport.setViewedComponent (&content, false);
    viewport.setScrollBarsShown (false, true, false, false);

    content.addAndMakeVisible (addButton);
    addButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    addButton.getProperties().set ("square", true);
    addButton.getProperties().set ("alwaysOn", true);
    addButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (85, 85, 85));
    addButton.setColour (juce::TextButton::textColourOnId, juce::Colours::white);
    addButton.onClick = [this] { addStep(); };

    addMouseListener (this, true);

    juce::WeakReference<ModRow> weakThis (this);
    juce::MessageManager::callAsync (
        [weakThis]
        {
            if (auto* row = weakThis.get())
                row->layoutModContainers();
        });

    setSize (430, 210);

    if (processor != nullptr)
    {
        processor->addChangeListener (this);
        processor->getModulationBroadcaster().addChangeListener (this);
    }
    if (sharedData != nullptr)
        sharedData->addChangeListener (this);

    startTimer (100);
    refreshContainers();
}

ModRow::~ModRow()
{
    stopTimer();
    if (processor != nullptr)
    {
        processor->removeChangeListener (this);
        processor->getModulationBroadcaster().removeChangeListener (this);
    }
    if (sharedData != nullptr)
        sharedData->removeChangeListener (this);
    removeMouseListener (this);

    midiPanel.reset();
    metaPanel.reset();
    const juce::ScopedLock lock (slotLock);
    for (auto* slot : slots)
        juce::Desktop::getInstance().getAnimator().cancelAnimation (slot, false);
    slots.clear();
}

int ModRow::getNumSlots() const
{
    const juce::ScopedLock lock (slotLock);
    return slots.size();
}

ModRow::ModContainer* ModRow::getSlot (int index) const
{
    const juce::ScopedLock lock (slotLock);
    return slots[index];
}

//==============================================================================
void ModRow::layoutModContainers()
{
    if (processor == nullptr)
        return;

    auto& host = processor->getModulatorHost();
    const auto listed = snapshotOf (host.getModulators());

    for (int j = 0; j < listed.size(); ++j)
    {
        AutoMod::Ptr modulator = listed[j];
        if (auto* slot = getSlot (j))
        {
            if (slot->getModulator() != modulator.get())
                slot->setModulator (modulator);
            continue;
        }
        auto* slot = new ModContainer (modulator);
        {
            const juce::ScopedLock lock (slotLock);
            slots.add (slot);
        }
        content.addAndMakeVisible (slot);
    }

    while (getNumSlots() > listed.size())
    {
        std::unique_ptr<ModContainer> last;
        {
            const juce::ScopedLock lock (slotLock);
            last.reset (slots.removeAndReturn (slots.size() - 1));
        }
        juce::Desktop::getInstance().getAnimator().cancelAnimation (last.get(), false);
        content.removeChildComponent (last.get());
    }

    for (int k = 0; k < listed.size(); ++k)
    {
        auto* slot = getSlot (k);
        const auto colour = listed[k]->colour;
        slot->setColour (juce::TextButton::buttonColourId, colour);
        slot->setColour (StyleSheet::seedColourId, colour);
        slot->applyColour (colour);
    }

    // Two meta knobs when the processor has none; a load running on its own thread may set the count meanwhile.
    host.addMetaModsWhenNone (2);

    if (metaPanel != nullptr)
        metaPanel->rebuild();
    rebuildMidiPanel();

    resized();
    repaint();
}

void ModRow::refreshContainers()
{
    if (! isReadyToPaint() || processor == nullptr)
        return;

    auto& list = processor->getModulatorHost().getModulators();
    for (int i = 0; i < getNumSlots(); ++i)
        getSlot (i)->setVisible (true);
    addButton.setVisible (true);

    if (auto* focused = getSlot (focusIndex))
    {
        AutoMod::Ptr entry;
        {
            const juce::ScopedLock lock (list.getLock());
            entry = list[focusIndex];
        }
        if (entry != nullptr)
            focused->applyColour (entry->colour);
    }

    for (int i = 0; i < getNumSlots(); ++i)
    {
        auto* slot = getSlot (i);
        const auto colour = colourOfEntry (list, i);
        slot->setColour (juce::TextButton::buttonColourId, colour);
        slot->setColour (StyleSheet::seedColourId, colour);
        slot->repaint();
    }

    resized();
    repaint();
}

void ModRow::addStep()
{
    if (processor == nullptr)
        return;
    processor->createModulator (modTypeNone);
    focusIndex = processor->getModulatorHost().getModulators().size() - 1;
    refreshContainers();
}

juce::Component& ModRow::getMidiPanel() noexcept
{
    return *midiPanel;
}

bool ModRow::isMidiPanelCollapsed() const
{
    return midiPanel->collapsed;
}

void ModRow::rebuildMidiPanel()
{
    midiPanel->rebuild();
}

//==============================================================================
bool ModRow::needsRepair()
{
    if (processor == nullptr)
        return false;

    auto& host = processor->getModulatorHost();
    auto& list = host.getModulators();
    if (getNumSlots() != list.size())
        return true;

    {
        const juce::ScopedTryLock lock (list.getLock());
        if (lock.isLocked())
        {
            auto& animator = juce::Desktop::getInstance().getAnimator();
            for (int j = 0; j < list.size(); ++j)
            {
                auto* slot = getSlot (j);
                if (slot == nullptr || slot->getModulator() != list.getUnchecked (j).get())
                    return true;
                if (! slot->isExpanded())
                    continue;
                if (slot->getWidth() < tooNarrow && ! animator.isAnimating (slot))
                    return true;
                if (auto* ed = slot->getEditor(); ed != nullptr
                    && (! ed->isVisible() || ed->getWidth() == 0 || ed->getHeight() == 0 || ed->getAlpha() < 0.1f))
                    return true;
            }
        }
    }

    return metaPanel != nullptr && metaPanel->metaMods.size() != host.getModulators (ModulatorHost::meta).size();
}

void ModRow::timerCallback()
{
    // A link mode whose selected modulator has gone ends here too, not only at the next press.
    if (sharedData != nullptr && sharedData->linkMode && sharedData->getSelectedMod() == nullptr)
        LinkTargetPress::end (*sharedData);

    if (needsRepair())
        layoutModContainers();
}

void ModRow::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (processor != nullptr && source == &processor->getModulationBroadcaster())
        layoutModContainers();
    else if (sharedData != nullptr && source == sharedData.get())
        layoutModContainers();
}

//==============================================================================
void ModRow::mouseDown (const juce::MouseEvent& e)
{
    ModContainer* slot = nullptr;
    for (auto* c = e.eventComponent; c != nullptr && c != this; c = c->getParentComponent())
        if ((slot = dynamic_cast<ModContainer*> (c)) != nullptr)
            break;
    if (slot != nullptr && sharedData != nullptr && slot->getModulator() != nullptr)
        sharedData->setSelectedMod (slot->getModulator());
}

void ModRow::paint (juce::Graphics& g)
{
    // The gradient is kept for the colour and height it was made for.
    const auto colour = findColour (StyleSheet::sectionColourId);
    if (colour != backgroundColour || getHeight() != backgroundHeight)
    {
        backgroundFill = juce::ColourGradient (colour.withAlpha (0.0f), 0.0f, 0.0f, colour, 0.0f, (float) getHeight(), false);
        backgroundColour = colour;
        backgroundHeight = getHeight();
    }
    g.setFillType (backgroundFill);
    g.fillAll();
}

void ModRow::resized()
{
    const auto w = getWidth(), h = getHeight();
    int a = 0, b = 0;

    if (processor != nullptr && ! processor->getModulatorHost().getModulators (ModulatorHost::meta).isEmpty())
    {
        a = metaPanel->collapsed ? collapsedWidth : metaWidth;
        metaPanel->setBounds (0, 0, a, h);
        metaPanel->setVisible (true);
    }
    else
    {
        metaPanel->setVisible (false);
    }

    if (processor != nullptr && ! processor->getModulatorHost().getModulators (ModulatorHost::midi).isEmpty())
    {
        b = isMidiPanelCollapsed() ? collapsedWidth : midiWidth;
        midiPanel->setBounds (w - b, 0, b, h);
        midiPanel->setVisible (true);
    }
    else
    {
        midiPanel->setVisible (false);
    }

    viewport.setBounds (a + sideGap, 0, w - b - a - 2 * sideGap, h);
    const auto v = viewport.getWidth(), d = viewport.getHeight();

    auto* selected = sharedData != nullptr ? sharedData->getSelectedMod() : nullptr;
    const auto isWide = [selected] (ModContainer* slot)
    { return slot->isPinned() || (slot->getModulator() != nullptr && slot->getModulator() == selected); };

    const juce::ScopedLock lock (slotLock);
    int s = addWidth;
    for (auto* slot : slots)
        s += (isWide (slot) ? wideSlot : narrowSlot) + slotGap;

    content.setSize (juce::jmax (v, s), d);
    const int slotHeight = s > v ? d - viewport.getScrollBarThickness() : d;

    auto& animator = juce::Desktop::getInstance().getAnimator();
    int x = juce::jmax (v, s) / 2 - s / 2;
    for (auto* slot : slots)
    {
        const int width = isWide (slot) ? wideSlot : narrowSlot;
        const juce::Rectangle<int> target (x, 0, width, slotHeight);
        if (slot->getBounds() != target)
        {
            if (slot->getWidth() > 0 && slot->getHeight() > 0)
            {
                if (! (animator.isAnimating (slot) && animator.getComponentDestination (slot) == target))
                    animator.animateComponent (slot, target, 1.0f, slotAnimationMs, false, 1.0, 0.5);
            }
            else
            {
                slot->setBounds (target);
            }
        }
        else if (! animator.isAnimating (slot))
        {
            // Already in place: its own layout still runs, so that a repair shows an expanded slot's editor again.
            slot->resized();
        }
        x += width + slotGap;
    }
    addButton.setBounds (x, 0, addWidth, slotHeight);
}

//==============================================================================
// The slot.
ModRow::ModContainer::ModContainer (AutoMod::Ptr modulator)
    : mod (modulator), pressListener ([this] (const juce::MouseEvent& e) { handleGlobalPress (e); })
{
    setName ("ModContainer");
    const auto colour = mod != nullptr ? mod->colour : juce::Colours::yellow;

    sheet = std::make_unique<StyleSheet> (colour);
    keepSeed (colour);
    setLookAndFeel (sheet.get());

    struct ButtonSetUp
    {
        juce::DrawableButton& button;
        const char* tooltip;
        std::function<void()> click;
    };
    for (auto& [button, tooltip, click] : { ButtonSetUp{enableButton, "Enable/Disable Modulator", [this] { enableAction(); }},
                                            ButtonSetUp{clearButton, "Clear/Remove Modulator", [this] { clearAction(); }},
                                            ButtonSetUp{linkButton, "Link\nLink this mod to a slider or knob", [this] { linkAction(); }},
                                            ButtonSetUp{pinButton, "Pin Modulator open", [this] { pinAction(); }},
                                            ButtonSetUp{showLinksButton, "Show Links\nView all parameters linked to this modulator",
                                                        [this] { showLinksAction(); }} })
    {
        button.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
        button.setColour (juce::DrawableButton::backgroundColourId, juce::Colours::transparentBlack);
        button.setColour (juce::DrawableButton::backgroundOnColourId, juce::Colours::transparentBlack);
        button.setTooltip (&button == &linkButton ? juce::String (tooltip) + "\n" + LinkTargetPress::unlinkHint
                                                  : juce::String (tooltip));
        button.onClick = click;
        addAndMakeVisible (button);
    }
    enableButton.setClickingTogglesState (true);
    linkButton.setClickingTogglesState (true);
    pinButton.setClickingTogglesState (true);
    pinButton.setToggleState (true, juce::dontSendNotification);

    // The clear image: the remove icon in every state.
    clearButton.setImages (sheet->removeIcon.createCopy().get());

    setButtonImages (colour);
    setColour (StyleSheet::seedColourId, colour);

    enableButton.setVisible (false);
    clearButton.setVisible (false);
    linkButton.setVisible (false);
    // Every button stays out of sight until the mouse first enters the slot.
    for (auto* button : { &enableButton, &clearButton, &linkButton, &pinButton, &showLinksButton })
        button->setAlpha (0.0f);

    addMouseListener (&hoverWatch, true);

    AutoMod::Ptr first (std::exchange (mod, nullptr));
    setModulator (first);
}

ModRow::ModContainer::~ModContainer()
{
    removeMouseListener (&hoverWatch);
    if (sharedData != nullptr)
        LinkTargetPress::starterGone (*sharedData, *this);
    if (mod != nullptr)
        mod->removeChangeListener (this);
    auto& animator = juce::Desktop::getInstance().getAnimator();
    for (auto* button : { &enableButton, &clearButton, &linkButton, &pinButton, &showLinksButton })
        animator.cancelAnimation (button, false);
    setLookAndFeel (nullptr);
    editor.reset();
    sheet.reset();
}

bool ModRow::ModContainer::isWorking() const
{
    return mod != nullptr && mod->enabled.load() && mod->getModType() != modTypeNone;
}

ModRow* ModRow::ModContainer::findRow() const
{
    return findParentComponentOfClass<ModRow>();
}

bool ModRow::ModContainer::isSelectedInRow() const
{
    return mod != nullptr && sharedData != nullptr && findRow() != nullptr && sharedData->getSelectedMod() == mod.get();
}

bool ModRow::ModContainer::isExpanded() const
{
    return isPinned() || isSelectedInRow();
}

void ModRow::ModContainer::setModulator (AutoMod::Ptr newModulator)
{
    if (mod != nullptr)
        mod->removeChangeListener (this);
    mod = newModulator;
    if (mod != nullptr)
        mod->addChangeListener (this);

    if (editor != nullptr)
        removeChildComponent (editor.get());
    editor.reset();
    if (mod != nullptr)
        editor.reset (mod->createModUI());
    if (editor != nullptr)
        addAndMakeVisible (*editor);

    const auto hasKind = mod != nullptr && mod->getModType() != modTypeNone;
    enableButton.setToggleState (isWorking(), juce::dontSendNotification);
    clearButton.setToggleState (hasKind, juce::dontSendNotification);
    resized();
    repaint();
}

juce::Colour ModRow::ModContainer::offColourFor (juce::Colour base)
{
    return base.withBrightness (0.66f).withSaturation (0.25f);
}

juce::Colour ModRow::ModContainer::onColourFor (juce::Colour base)
{
    return offColourFor (base).interpolatedWith (base, 0.65f);
}

void ModRow::ModContainer::setIcons (juce::DrawableButton& button, const juce::DrawablePath& icon, juce::Colour base,
                                     float thickness)
{
    // Outlines the look has stroked this thick before are not stroked again (nor are the button's copies).
    const auto outline = [&icon] (StyleIcon& image, juce::Colour colour, float t)
    {
        image.setFill (juce::Colours::transparentBlack);
        image.setStrokeFill (colour);
        image.setOutline (icon.getPath(), juce::PathStrokeType (t));
    };
    StyleIcon off, on;
    outline (off, offColourFor (base), thickness);
    outline (on, onColourFor (base), thickness + 0.2f);
    button.setImages (&off, nullptr, nullptr, nullptr, &on);
}

void ModRow::ModContainer::seedSheet (juce::Colour base)
{
    sheet->setSeedColour (base);
    keepSeed (base);
}

void ModRow::ModContainer::keepSeed (juce::Colour base)
{
    sheet->setColour (StyleSheet::trackColourId, sheet->findColour (StyleSheet::trackColourId).withAlpha (0.33f));
    seededWith = base;
}

void ModRow::ModContainer::applyColour (juce::Colour base)
{
    // Reseeding rebuilds every colour and icon of the sheet: only when the colour changed.
    if (seededWith == base)
        return;
    seedSheet (base);
    setLookAndFeel (nullptr);
    setLookAndFeel (sheet.get());
    setButtonImages (base);
}

void ModRow::ModContainer::setButtonImages (juce::Colour base)
{
    setIcons (enableButton, sheet->powerIcon, base, 1.2f);
    setIcons (linkButton, sheet->linkIcon, base, 2.3f);
    setIcons (pinButton, sheet->pinIcon, base, 1.5f);
    setIcons (showLinksButton, sheet->linksIcon, base, 1.5f);
}

void ModRow::ModContainer::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (mod == nullptr || source != mod.get())
        return;
    enableButton.setToggleState (isWorking(), juce::dontSendNotification);
    updateButtons();
    resized();
    repaint();
}

//==============================================================================
void ModRow::ModContainer::enableAction()
{
    if (mod == nullptr)
        return;
    const auto on = enableButton.getToggleState();
    if (mod->enabled.exchange (on) != on)
        mod->sendChangeMessage();
    updateButtons();
    repaint();
}

void ModRow::ModContainer::clearAction()
{
    auto* row = findRow();
    if (row == nullptr || mod == nullptr || mod->isBuiltIn || row->getProcessor() == nullptr)
        return;
    auto* processor = row->getProcessor();
    const auto index = findModulatorIndex (processor->getModulatorHost().getModulators(), mod.get());

    if (mod->getModType() != modTypeNone)
    {
        const auto wasSelected = sharedData != nullptr && sharedData->getSelectedMod() == mod.get();
        if (index >= 0)
            processor->setModulatorType (index, modTypeNone);
        if (wasSelected)
        {
            // A cleared selection leaves no modulator to link: link mode ends with it.
            if (sharedData->linkMode)
                LinkTargetPress::end (*sharedData);
            else
                sharedData->setSelectedMod (nullptr);
        }
        row->layoutModContainers();
    }
    else if (index >= 0)
    {
        processor->removeModulator (index);
    }
}

void ModRow::ModContainer::linkAction()
{
    if (sharedData == nullptr || mod == nullptr)
        return;
    LinkTargetPress::setLinkMode (*sharedData, *this, linkButton.getToggleState());
    sharedData->linkColour = mod->colour;
    sharedData->setSelectedMod (mod.get());
    updateButtons();
}

void ModRow::ModContainer::pinAction()
{
    if (isPinned() || sharedData == nullptr)
    {
        return;
    }
    if (mod != nullptr && sharedData->getSelectedMod() == mod.get())
    {
        // Cleared directly, without the selection's change message.
        sharedData->selectedModulator = nullptr;
        if (sharedData->linkMode)
            LinkTargetPress::end (*sharedData);
    }
    // The slot shrinks at once, selected or not.
    if (auto* row = findRow())
        row->resized();
}

void ModRow::ModContainer::showLinksAction()
{
    auto* row = findRow();
    if (row == nullptr || mod == nullptr)
        return;
    auto* viewer = new ModLinkViewer (row->getProcessor(), mod);
    viewer->setVisible (true);
    const auto mouse = juce::Desktop::getMousePosition();
    viewer->setTopLeftPosition (mouse.x - 10, mouse.y - 10);
    viewer->addToDesktop (juce::ComponentPeer::windowIsTemporary);
    viewer->grabKeyboardFocus();
}

void ModRow::ModContainer::handleGlobalPress (const juce::MouseEvent& e)
{
    if (sharedData == nullptr || mod == nullptr)
        return;
    auto* pressed = e.eventComponent;

    if (pressed == this && findRow() != nullptr && sharedData->getSelectedMod() != mod.get())
    {
        sharedData->setSelectedMod (mod.get());
        updateButtons();
    }

    if (! LinkTargetPress::isHandledBy (*sharedData, *this) || sharedData->getSelectedMod() != mod.get())
        return;
    auto* target = LinkTargetPress::targetOf (pressed, false);
    if (target == nullptr || ! LinkTargetPress::link (*mod, *target, e.mods))
        return;

    if (! LinkTargetPress::keepsLinkMode (e.mods))
    {
        LinkTargetPress::end (*sharedData);
        linkButton.setToggleState (false, juce::sendNotificationSync);
        linkButton.repaint();
    }
    updateButtons();
}

//==============================================================================
void ModRow::ModContainer::fade (juce::Component& button)
{
    auto& animator = juce::Desktop::getInstance().getAnimator();
    if (button.isVisible() && button.getAlpha() > 0.0f
        && ! (animator.isAnimating (&button) && animator.getComponentDestination (&button) == button.getBounds()))
        animator.animateComponent (&button, button.getBounds(), 0.0f, 500, false, 1.0, 1.0);
}

void ModRow::ModContainer::updateButtons()
{
    if (mod == nullptr)
        return;
    const auto expanded = isExpanded();
    const auto working = isWorking();
    auto& animator = juce::Desktop::getInstance().getAnimator();

    if (isMouseOver (true))
    {
        for (auto* button : { &enableButton, &clearButton, &linkButton, &pinButton, &showLinksButton })
        {
            animator.cancelAnimation (button, false);
            button->setAlpha (1.0f);
        }
        enableButton.setVisible (expanded);
        linkButton.setVisible (working && expanded);
        showLinksButton.setVisible (working && expanded);
        pinButton.setVisible (working && expanded);
        clearButton.setVisible (! working && ! mod->isBuiltIn && expanded);
        clearButton.setToggleState (mod->getModType() != modTypeNone, juce::dontSendNotification);
        return;
    }

    for (auto* button : { &enableButton, &clearButton, &showLinksButton, &pinButton })
        fade (*button);
    if (linkButton.getToggleState() && sharedData != nullptr && sharedData->getSelectedMod() != mod.get())
        linkButton.setToggleState (false, juce::dontSendNotification);
    if (! (linkButton.getToggleState() && working))
        fade (linkButton);
}

void ModRow::ModContainer::resized()
{
    const auto w = getWidth(), h = getHeight();
    enableButton.setBounds (3, 3, 17, 17);
    pinButton.setBounds (20, 3, 17, 17);
    linkButton.setBounds (w - 20, 3, 17, 17);
    showLinksButton.setBounds (w - 37, 3, 17, 17);
    clearButton.setBounds (w - 20, 3, 17, 17);

    if (editor == nullptr)
        return;
    editor->setBounds (4, 22, w - 8, h - 24);
    if (isExpanded())
    {
        editor->setVisible (true);
        editor->setAlpha (1.0f);
        editor->repaint();
    }
    else
    {
        editor->setVisible (false);
    }
}

const juce::Path& ModRow::ModContainer::buildHistoryPath()
{
    auto& path = historyPath;
    path.clear();
    if (mod == nullptr || isSelectedInRow() || ! isWorking() || isPinned())
        return path;

    readModHistory (*mod, historyValues);
    const auto& values = historyValues;
    path.startNewSubPath (0.0f, 1.0f);
    path.startNewSubPath (0.0f, -1.0f);
    if (! values.isEmpty())
    {
        path.startNewSubPath (0.0f, -values[0]);
        for (int i = 1; i < values.size(); ++i)
            path.lineTo ((float) i, -values[i]);
    }
    const auto bounds = path.getBounds();
    if (bounds.getWidth() <= 0.0f || bounds.getHeight() <= 0.0f)
    {
        path.clear();
        return path;
    }
    const auto w = (float) getWidth(), h = (float) getHeight();
    path.applyTransform (path.getTransformToScaleToFit (4.0f, h / 2.0f - 6.0f, w - 8.0f, h / 2.0f - 8.0f, false));
    return path;
}

void ModRow::ModContainer::paint (juce::Graphics& g)
{
    const auto w = getWidth(), h = getHeight();
    if (h < 15 || w < 40 || mod == nullptr)
        return;

    const auto working = isWorking();
    auto fill = findColour (StyleSheet::controlColourId);
    fill = isSelectedInRow() ? fill.withBrightness (0.4f).withSaturation (0.6f)
                             : fill.withBrightness (0.2f).withSaturation (0.3f);
    if (! working)
        fill = fill.withSaturation (fill.getSaturation() * 0.6f).withBrightness (fill.getBrightness() * 0.6f);

    // The face, its gradient and the title are kept between frames and built again only when they change.
    if (fill != backgroundColour || h != backgroundHeight)
    {
        backgroundFill = juce::ColourGradient (fill, 0.0f, 0.0f, fill.withBrightness (0.1f), 0.0f, (float) h, false);
        backgroundColour = fill;
        backgroundHeight = h;
    }
    if (getLocalBounds() != backgroundFor)
    {
        backgroundBox.clear();
        backgroundBox.addRoundedRectangle (1.0f, 1.0f, (float) w - 2.0f, (float) h - 2.0f, 4.0f);
        backgroundFor = getLocalBounds();
    }
    g.setFillType (backgroundFill);
    g.fillPath (backgroundBox);

    if (mod->getModType() != titleKind || mod->customName != titleName)
    {
        titleKind = mod->getModType();
        titleName = mod->customName;
        title = mod->getModTypeName().toUpperCase();
    }
    g.setColour (fill.withLightness (0.6f).withAlpha (working ? 0.7f : 0.33f));
    g.setFont (titleFont);
    g.drawText (title, juce::Rectangle<int> (0, 4, w, 12), juce::Justification::centred, true);

    const auto& history = buildHistoryPath();
    if (! history.isEmpty())
    {
        g.setColour (mod->colour);
        historyOutline.fill (g, history, 1.33f);
    }
}
