/*
 * Shows one effect slot as a row that embeds the effect's own editor, offers a grid of parameter
 * sliders, or shows a load button while the slot is empty. refreshFromProcessor() is where the row
 * catches up with its slot: it drops the editor of an empty slot, sets which controls show and
 * calls resized(), whose layOut() creates the editor or sliders when they are first needed. Rows
 * with an embedded editor also stand in one process-wide list, through which releaseProcessor()
 * finds and drops the editors that belong to a given processor.
 */
#include "rack/EffectRowUI.h"

#include "framework/InternalPlugin.h"
#include "library/PresetBrowserLayout.h"
#include "library/PresetSavePanel.h"
#include "rack/EffectChooser.h"
#include "rack/PluginWindow.h"
#include "ui/Screen.h"
#include "ui/StyleSheet.h"

namespace
{
// The list holds plain pointers and owns nothing, so a row has to take itself out when it loses
// its editor or is destroyed.
juce::Array<EffectRowUI*>& rowsWithEditors()
{
    static juce::Array<EffectRowUI*> rows;
    return rows;
}

constexpr int maxEditorRowWidth = 450;
constexpr int sliderNameLength = 10;

void setUpButton (juce::DrawableButton& button, juce::Button::Listener& listener, const juce::String& tooltip,
                  int edges)
{
    button.setTooltip (tooltip);
    button.setConnectedEdges (edges);
    button.setWantsKeyboardFocus (false);
    button.addListener (&listener);
}
} // namespace

EffectRowUI::EffectRowUI (PluginReferencer* slotToShow)
    : PluginRow ("Effect", slotToShow),
      levelMeter (slotToShow != nullptr ? slotToShow->getEffect() : nullptr, "name"),
      presetBox (slotToShow),
      mixSlider (slotToShow != nullptr ? &slotToShow->getEffect()->getMixParam() : nullptr)
{
    constexpr int all = juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight | juce::Button::ConnectedOnTop
                        | juce::Button::ConnectedOnBottom;
    constexpr int sides = juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight;
    constexpr int ends = juce::Button::ConnectedOnTop | juce::Button::ConnectedOnBottom;
    setUpButton (loadButton, *this, {}, all);
    showLoaded (false);
    loadButton.setButtonText ("load");
    setUpButton (viewButton, *this, "View Plugin\nView the UI", all);
    viewButton.setButtonText ("viewUI");
    viewButton.setAlwaysOnTop (true);
    setUpButton (automationButton, *this, "Automation Control", sides);
    automationButton.setClickingTogglesState (true);
    setUpButton (saveButton, *this, "save preset", sides);
    setUpButton (browseButton, *this, "browse presets", ends);

    if (auto* sheet = dynamic_cast<StyleSheet*> (&getLookAndFeel()))
    {
        // The fifth image is the one for the toggled-on state, so showLoaded() switches between
        // the load icon and the cross just by setting the toggle state.
        loadButton.setImages (&sheet->loadIcon, nullptr, nullptr, nullptr, &sheet->removeIcon);
        viewButton.setImages (&sheet->windowIcon);
        automationButton.setImages (&sheet->modsIcon);
        saveButton.setImages (&sheet->saveIcon);
        browseButton.setImages (&sheet->browseIcon);
    }

    addAndMakeVisible (loadButton);
    addAndMakeVisible (viewButton);
    addAndMakeVisible (automationButton);
    levelMeter.setLayoutMode (0);
    levelMeter.setWantsKeyboardFocus (false);
    addAndMakeVisible (levelMeter);
    // Shown while the slot holds an effect (refreshFromProcessor keeps that up).
    const bool loaded = slotToShow != nullptr && slotToShow->getEffect()->getProcessor() != nullptr;
    addChildComponent (presetBox);
    addChildComponent (saveButton);
    addChildComponent (browseButton);
    // Set here as well because refreshFromProcessor() returns without doing anything while
    // isReadyToPaint() is false.
    for (auto* c : std::initializer_list<juce::Component*>{ &presetBox, &saveButton, &browseButton })
        c->setVisible (loaded);
    mixSlider.setDisplayName ("%");
    addAndMakeVisible (mixSlider);
    if (slot != nullptr)
        addEnableButton (slot->getEffect()->getEnabledParam());

    // Replaces the base row's 400. It is set before the refresh below, since embedding an editor
    // during that layout may choose another width.
    savedWidth = 250;
    setInterceptsMouseClicks (true, true);
    setWantsKeyboardFocus (true);
    setMouseClickGrabsKeyboardFocus (true);
    setOpaque (false);
    setVisible (true);
    setFocusContainerType (juce::Component::FocusContainerType::focusContainer);
    if (slot != nullptr)
        setComponentID ("Effect" + juce::String (slot->getEffect()->getSlotIndex()));
    refreshFromProcessor();
}

EffectRowUI::~EffectRowUI()
{
    // Leave the shared list first, so that releaseProcessor() cannot reach a row that is being
    // destroyed. The editor then goes while the slot and the row's other members still exist.
    rowsWithEditors().removeAllInstancesOf (this);
    embeddedEditor.reset();
}

const juce::Array<EffectRowUI*>& EffectRowUI::getRowsWithEditors()
{
    return rowsWithEditors();
}

//==============================================================================
void EffectRowUI::dropEmbeddedEditor()
{
    if (embeddedEditor != nullptr)
    {
        removeChildComponent (embeddedEditor.get());
        embeddedEditor.reset();
    }
    // The source and the list entry are cleared along with the editor, because releaseProcessor()
    // picks rows from the list by comparing editorSource.
    editorSource = nullptr;
    rowsWithEditors().removeAllInstancesOf (this);
}

void EffectRowUI::releaseProcessor (juce::AudioProcessor* processor)
{
    if (processor == nullptr)
        return;
    auto& rows = rowsWithEditors();
    // Dropping an editor removes its row from this same list. Going backwards keeps the remaining
    // indices valid: of three rows, dropping index 2 leaves 0 and 1 to visit. The second size
    // check covers the case where more than one entry has gone by then.
    for (int i = rows.size(); --i >= 0;)
        if (i < rows.size())
            if (auto* row = rows.getUnchecked (i); row->editorSource == processor)
            {
                row->dropEmbeddedEditor();
                row->showLoaded (false);
            }
}

void EffectRowUI::refreshFromProcessor()
{
    if (slot == nullptr || !isReadyToPaint())
        return;

    levelMeter.attachProcessor (slot->getEffect());
    const bool loaded = slot->getEffect()->getProcessor() != nullptr;
    if (loaded)
    {
        presetBox.setVisible (true);
        saveButton.setVisible (true);
        browseButton.setVisible (true);
    }
    else
    {
        dropEmbeddedEditor();
        // With a notification this would arrive in buttonClicked() as a click and make the row 250
        // pixels narrower.
        automationButton.setToggleState (false, juce::dontSendNotification);
        presetBox.setVisible (false);
        saveButton.setVisible (false);
        browseButton.setVisible (false);
        setName ("Effect");
    }
    showLoaded (loaded);
    // The contents may have changed while the size has not, so the layout is run by hand.
    resized();
}

void EffectRowUI::unloadEffect()
{
    if (slot == nullptr)
        return;
    if (slot->getEffect()->getProcessor() != nullptr)
        slot->clear();
    showLoaded (false);
    refreshFromProcessor();
}

//==============================================================================
void EffectRowUI::hideAutomationSliders()
{
    for (auto* slider : automationSliders)
        slider->setVisible (false);
}

void EffectRowUI::showLoaded (bool loaded)
{
    // One button loads an empty slot and, showing a cross, removes the effect of a loaded one.
    loadButton.setToggleState (loaded, juce::dontSendNotification);
    loadButton.setTooltip (loaded ? "Remove\nRemove this effect from the slot" : "Load\nChoose an effect for this slot");
}

// Lays the parameters out in at most two rows of sliders whose size follows the row's height. At
// 250 x 120 with 10 parameters, g is 60 and the column pitch 35, so columns = min(6, 220 / 35) = 6
// and all 10 are shown, six above four. Slider 7 falls in column 1 of the second line, at x 60, y
// 80, and is 30 x 20.
void EffectRowUI::layOutSliderGrid (juce::AudioProcessor& processor, int w, int h)
{
    const auto& parameters = processor.getParameters();
    const int n = parameters.size();
    const int g = h / 2;
    // The column pitch is g - 25: a row lower than 52 px has no room for a grid.
    if (g - 25 <= 0)
        return;
    const int columns = juce::jmin (n / 2 + 1, (w - 30) / (g - 25));
    // In a row too narrow for even one column this is 0, so the loop that divides by columns does
    // not run.
    const int shown = juce::jmin (2 * columns, n);
    auto* effect = slot->getEffect();

    for (int i = 0; i < shown; ++i)
    {
        // Indices are visited in order, so a new slider lands exactly at index i. It is bound to
        // the slot's parameter i but takes its name from the processor's parameter i.
        if (i >= automationSliders.size())
        {
            auto* made = automationSliders.add (new QL_Slider (effect->getParam (i)));
            addAndMakeVisible (made);
        }
        auto* slider = automationSliders.getUnchecked (i);
        slider->setVisible (true);
        // A hosted VST3 parameter ignores the length it is asked for: cut the name here.
        slider->setDisplayName (parameters.getUnchecked (i)->getName (sliderNameLength).substring (0, sliderNameLength));
        const int k = i % columns, line = i / columns;
        // The k / 4 term adds a gap of 5 pixels after every four columns: with a pitch of 35,
        // column 3 starts at x 130 and column 4 at 170.
        slider->setBounds ((k / 4) * 5 + (g - 25) * k + 25, line * (g - 15) + 35, g - 30, g - 40);
    }
    // Sliders beyond the two lines, left over from a wider layout, are hidden rather than deleted,
    // so they can be shown again when the row grows.
    if (automationSliders.size() > shown && automationSliders.size() > 2 * columns)
        for (int i = 2 * columns; i < automationSliders.size(); ++i)
            automationSliders.getUnchecked (i)->setVisible (false);
}

void EffectRowUI::resized()
{
    if (layingOut || slot == nullptr)
        return;
    // The difference of the two corners is the size as a point, which stays the same when the row
    // only moves. The setSize() in layOut() comes back into this method, where layingOut turns it
    // away, so the change has to be noticed by comparing sizes.
    const auto startSize = getBounds().getBottomRight() - getPosition();
    {
        const juce::ScopedValueSetter<bool> guard (layingOut, true);
        layOut();
    }
    // Making the embedded editor resizes the row while it is laid out: lay it out once more at its new size.
    if (getBounds().getBottomRight() - getPosition() != startSize)
    {
        const juce::ScopedValueSetter<bool> guard (layingOut, true);
        layOut();
    }
}

void EffectRowUI::layOut()
{

    auto* effect = slot->getEffect();
    auto* processor = effect->getProcessor();
    int w = getWidth(), h = getHeight();

    if (processor != nullptr)
    {
        const auto description = effect->getPluginDescription();
        setComponentID ("Effect" + juce::String (effect->getSlotIndex()));
        setName (effect->getName());
        if (w > 50)
        {
            if (w > 140)
            {
                // Centred where they fit; a narrower row moves them left of the view button and the cross (at
                // w - 32 and w - 17), which stay in front, so the cross can always empty the slot.
                const auto x = juce::jmax (0, juce::jmin (w / 2 - 50, w - 32 - 134));
                // At w = 250, x is 75 and the browse button ends at 209, short of the view button
                // at 218. At w = 200, x is 34 instead of 50, so the group ends at 168, exactly
                // where the view button starts.
                presetBox.setBounds (x, 3, 100, 17);
                saveButton.setBounds (x + 100, 3, 17, 17);
                browseButton.setBounds (x + 117, 3, 17, 17);
                viewButton.toFront (false);
                loadButton.toFront (false);
            }
            automationButton.setVisible (false);
            automationButton.setBounds (viewButton.getX(), viewButton.getBottom(), 15, 15);
        }

        if (description.category == "Native")
        {
            // The editor is made once and kept over later layouts. If createUI() returns null, the
            // next layout asks again.
            if (embeddedEditor == nullptr)
                if (auto* internal = effect->getInternalEffect())
                    if (auto* editor = internal->createUI())
                    {
                        // The row takes ownership of the editor, and records its processor and
                        // joins the list before the resizing below.
                        embeddedEditor.reset (editor);
                        editorSource = processor;
                        rowsWithEditors().add (this);
                        editor->setFocusContainerType (juce::Component::FocusContainerType::focusContainer);
                        editor->setWantsKeyboardFocus (true);
                        copyAllExplicitColoursTo (*editor);
                        const int ew = editor->getWidth(), eh = editor->getHeight();
                        // The row may be dragged between 70% and twice the editor's own size. A
                        // 400 x 200 editor gives limits of 280 x 140 to 800 x 400 and a row of 420
                        // x 220; one 500 wide would ask for 520 and is held to 450.
                        constrainer.setSizeLimits ((int)(0.7 * ew), (int)(0.7 * eh), 2 * ew, 2 * eh);
                        savedWidth = juce::jmin (ew + 20, maxEditorRowWidth);
                        setSize (savedWidth, eh + 20);
                        addAndMakeVisible (editor);
                        editor->setTopLeftPosition (20, 22);
                    }
            // Uses the current size, not w and h, because setSize() above may have changed it. A
            // 420 x 220 row gives a 380 x 190 editor, leaving 20 pixels at each side and 8 below.
            // A row collapsed to 20 pixels leaves the editor's size alone.
            if (embeddedEditor != nullptr && getWidth() > 20)
                embeddedEditor->setSize (juce::jmax (0, getWidth() - 40), juce::jmax (0, getHeight() - 30));
            hideAutomationSliders();
        }
        else if (w > 50)
        {
            if (processor->getParameters().isEmpty())
                return;
            layOutSliderGrid (*processor, w, h);
        }
    }
    else if (w < 51)
    {
        viewButton.setVisible (false);
        loadButton.setVisible (false);
        loadButton.setBounds (savedWidth + 4, h / 2 - 10, 20, 20);
        hideAutomationSliders();
    }
    else
    {
        loadButton.setVisible (true);
        viewButton.setVisible (false);
        automationButton.setVisible (false);
        hideAutomationSliders();
        repaint();
    }

    // Read again, since embedding an editor may have resized the row after w and h were taken.
    w = getWidth();
    h = getHeight();
    if (w < 51)
    {
        viewButton.setVisible (false);
        loadButton.setVisible (false);
    }
    else if (processor != nullptr)
    {
        loadButton.setVisible (true);
        showLoaded (true);
        loadButton.setBounds (w - 17, 2, 15, 15);
        viewButton.setVisible (true);
        viewButton.setBounds (loadButton.getX() - 15, 2, 15, 15);
    }
    else
    {
        loadButton.setBounds (w / 2 - 15, h / 2 - 17, 30, 30);
        viewButton.setVisible (false);
        automationButton.setVisible (false);
    }

    DynamicControl::resized();
    // The meter keeps to the bottom-right corner: in a 250 x 120 row it is at x 235 and runs from
    // y 70 to 110.
    levelMeter.setBounds (w - 15, h - 50, 10, 40);
}

//==============================================================================
void EffectRowUI::buttonClicked (juce::Button* button)
{
    if (slot == nullptr)
        return;
    auto* effect = slot->getEffect();

    if (button == &loadButton)
    {
        if (effect->getProcessor() != nullptr)
        {
            slot->clear();
            showLoaded (false);
            refreshFromProcessor();
            return;
        }
        showEffectChooser (loadButton, slot.get());
        // The default menu is asynchronous, so its choice has not been made at this point; the
        // test takes effect with a presenter that calls back at once.
        if (effect->getProcessor() != nullptr)
            showLoaded (true);
    }
    else if (button == &viewButton)
    {
        if (auto* processor = effect->getProcessor())
            PluginWindow::openFor (processor, PluginWindow::normal);
    }
    else if (button == &automationButton)
    {
        // The button toggles itself before this runs, so a state of true means it was just
        // switched on: a row of 250 grows to 500, and the next click takes it back to 250.
        setSize (getWidth() + (automationButton.getToggleState() ? 250 : -250), getHeight());
        resized();
    }
    else if (button == &saveButton)
    {
        // The preset panels work on an internal effect, so a click does nothing here for a hosted
        // plug-in.
        if (effect->isInternalEffect())
            showInScreen (new PresetSavePanel (effect->getInternalEffect()), "Save Preset");
        resized();
    }
    else if (button == &browseButton)
    {
        if (effect->isInternalEffect())
            if (auto* internal = effect->getInternalEffect())
                showInScreen (new PresetBrowserLayout (internal), internal->getName() + " Presets");
    }
}

bool EffectRowUI::keyPressed (const juce::KeyPress& key, juce::Component* origin)
{
    // The slot is emptied only when the row itself has the focus. Passing false leaves children
    // out, so Backspace typed into a focused child of the row does not remove the effect;
    // returning false lets the key travel on.
    if (origin != this || !hasKeyboardFocus (false)
        || (key != juce::KeyPress::deleteKey && key != juce::KeyPress::backspaceKey))
        return false;
    unloadEffect();
    return true;
}

juce::String EffectRowUI::getTooltip()
{
    // An embedded editor that supplies tooltips takes precedence; without an editor the cast gives
    // null and the general text is used.
    if (auto* client = dynamic_cast<juce::TooltipClient*> (embeddedEditor.get()))
        return client->getTooltip();
    return "Effect Control\nAdd an effect here";
}
