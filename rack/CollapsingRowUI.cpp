/*
 * Builds the strip from the components its host makes, and turns clicks and drags into new slots,
 * editors or windows. rebuildRows() replaces the whole set of rows, while a click on the add
 * button appends a single one. A change of a row's bounds comes back through childBoundsChanged(),
 * which stores the state and lays the strip out again; the flags rebuilding and layingOut break
 * the loops this would cause. stateHost is the host the present rows came from, and differs from
 * host between setHost() and the next rebuild.
 */
#include "rack/CollapsingRowUI.h"

#include "framework/InternalPlugin.h"
#include "framework/PoppedOutWindows.h"
#include "rack/DynamicControl.h"
#include "rack/EffectRowUI.h"
#include "rack/EffectsHost.h"
#include "ui/SettingsWindow.h"
#include "ui/StyleSheet.h"

namespace
{
// Least travel, in pixels, that pops a row out. mouseDrag() shows the hand above 14, the same
// threshold in whole pixels.
constexpr int popOutTravel = 15;
} // namespace

CollapsingRowUI::CollapsingRowUI (EffectsReferencer::Ptr modelToUse) : model (std::move (modelToUse))
{
    if (model == nullptr)
        model = new EffectsReferencer();
    host = model->getHost();
    listenTo (host.get());
    setName ("collapsing row");
    DynamicControl::markAsRowStrip (*this);

    if (auto* sheet = dynamic_cast<StyleSheet*> (&getLookAndFeel()))
        addButton.setImages (&sheet->addIcon, nullptr, nullptr, nullptr, &sheet->addOnIcon);
    addButton.addListener (this);
    addButton.setWantsKeyboardFocus (false);
    addButton.setTooltip ("Add\nAdd another effect to this chain");
    addButton.setColour (juce::DrawableButton::backgroundColourId, juce::Colours::grey);
    addButton.setColour (juce::DrawableButton::backgroundOnColourId, juce::Colours::grey);
    addAndMakeVisible (addButton);

    setFocusContainerType (juce::Component::FocusContainerType::none);
    setWantsKeyboardFocus (false);
    // The strip itself lets clicks fall through while its children take them; the nested listener
    // below brings the children's mouse events to mouseDrag() and mouseUp().
    setInterceptsMouseClicks (false, true);
    addMouseListener (this, true);

    const juce::MessageManagerLock lock;
    rebuildRows();
}

CollapsingRowUI::~CollapsingRowUI()
{
    // No change message may reach a strip being taken down, and with rebuilding set, a bounds
    // change during the deletion neither stores state nor lays out.
    listenTo (nullptr);
    removeMouseListener (this);
    rebuilding = true;
    rows.clear (true);
}

void CollapsingRowUI::setHost (EffectsHost* newHost)
{
    host = newHost;
    listenTo (newHost);
}

void CollapsingRowUI::listenTo (EffectsHost* newHost)
{
    if (auto* previous = listenedHost.get())
        previous->removeChangeListener (this);
    listenedHost = newHost;
    if (newHost != nullptr)
        newHost->addChangeListener (this);
}

int CollapsingRowUI::countEffectRows() const
{
    int count = 0;
    for (auto* row : rows)
        if (dynamic_cast<EffectRowUI*> (row) != nullptr)
            ++count;
    return count;
}

void CollapsingRowUI::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // Acts just when the rows shown are the current host's own and no rebuild is running. With 3
    // effect rows and a host grown to 5 slots, the rows are made again.
    auto* target = host.get();
    if (target == nullptr || source != target || rebuilding || stateHost.get() != target)
        return;
    if (countEffectRows() != target->getNumSlots())
        rebuildRows();
}

//==============================================================================
void CollapsingRowUI::storeState()
{
    if (auto* target = stateHost.get())
    {
        // The host empties the array it is given: hand it a copy, never the rows themselves.
        juce::Array<juce::Component*> copy (rows.begin(), rows.size());
        target->storeUIState (copy);
    }
}

void CollapsingRowUI::rebuildRows()
{
    for (auto* row : rows)
        copyAllExplicitColoursTo (*row);

    auto* target = host.get();
    if (target == nullptr)
        return;

    // The order is fixed: the old rows are stored while they exist and stateHost still names their
    // host, then they are deleted, then the new ones are made. The guard keeps
    // childBoundsChanged() from storing half-restored rows over the saved state.
    const juce::ScopedValueSetter<bool> guard (rebuilding, true);
    storeState();
    stateHost = target;
    rows.clear (true);

    juce::Array<juce::Component*> made;
    target->createRowComponents (made);
    juce::Array<juce::Component*> restored (made);
    target->restoreUIState (restored);
    for (auto* row : made)
    {
        rows.add (row);
        addAndMakeVisible (row);
    }

    uiState = target->getUIState();
    juce::Array<juce::Component*> again (made);
    target->restoreUIState (again);
    resized();
}

//==============================================================================
bool CollapsingRowUI::isNarrowerThanParent() const
{
    auto* parent = getParentComponent();
    // True when the parent is the narrower one, that is, when the strip overflows it.
    return parent != nullptr && parent->getWidth() < getWidth();
}

void CollapsingRowUI::resized()
{
    const int h = getHeight();
    if (h == 0 || getWidth() == 0 || rows.isEmpty())
        return;

    const juce::ScopedValueSetter<bool> guard (layingOut, true);
    const int rowHeight = isNarrowerThanParent() ? h - 10 : h - 2;
    for (int i = 0; i < rows.size(); ++i)
    {
        // Rows bring their own widths; position and height are imposed. Widths of 120, 200 and 200
        // put the rows at x 2, 126 and 328, the last ending at 528; the button goes to 542 and the
        // strip becomes 576 wide.
        auto* row = rows.getUnchecked (i);
        if (i == 0)
            row->setBounds (2, 2, row->getWidth(), rowHeight);
        else
            row->setBounds (rows.getUnchecked (i - 1)->getRight() + (i == 1 ? 4 : 2), 0, row->getWidth(), rowHeight);
    }
    addButton.setBounds (rows.getLast()->getRight() + 14, h / 2 - 10, 20, 20);
    // A strip that grows while its end is in view keeps its end, the "+", in view.
    auto* viewport = findParentComponentOfClass<juce::Viewport>();
    // Read before setSize(), which changes the width compared here. setSize() also re-enters
    // resized(), which ends once the rows add up to the same width again.
    const bool endInView = viewport != nullptr && viewport->getViewArea().getRight() >= getWidth();
    setSize (addButton.getRight() + 14, h);
    if (endInView && viewport->getViewArea().getRight() < getWidth())
        viewport->setViewPosition (getWidth() - viewport->getViewWidth(), viewport->getViewPositionY());
    repaint();
}

void CollapsingRowUI::paint (juce::Graphics& g)
{
    for (auto* row : rows)
        copyAllExplicitColoursTo (*row);
    if (!addButton.isVisible())
        return;
    const auto add = addButton.getBounds();
    g.setColour (findColour (StyleSheet::controlColourId));
    g.drawRoundedRectangle ((float)add.getX() - 10.0f, 1.0f, (float)add.getWidth() + 20.0f,
                            (float)getHeight() - (isNarrowerThanParent() ? 12.0f : 4.0f), 4.0f, 1.0f);
}

void CollapsingRowUI::childBoundsChanged (juce::Component*)
{
    if (rebuilding)
        return;
    storeState();
    if (!layingOut)
        resized();
}

//==============================================================================
void CollapsingRowUI::buttonClicked (juce::Button* button)
{
    auto* target = host.get();
    if (button != &addButton || target == nullptr || target->getNumSlots() >= maxSlots)
        return;

    // One row is appended without a rebuild, so the other rows keep their components. The new slot
    // is the last: growing from 3 to 4 gives index 3.
    target->addSlot();
    auto slot = target->getExistingSlot (target->getNumSlots() - 1);
    if (slot == nullptr)
        return;
    auto* row = rows.add (new EffectRowUI (slot.get()));
    addAndMakeVisible (row);
    resized();
}

void CollapsingRowUI::mouseDrag (const juce::MouseEvent& e)
{
    if (e.getDistanceFromDragStart() > 14)
        setMouseCursor (juce::MouseCursor::DraggingHandCursor);
}

void CollapsingRowUI::mouseUp (const juce::MouseEvent& e)
{
    setMouseCursor (juce::MouseCursor::NormalCursor);
    auto* window = getTopLevelComponent();
    if (window == nullptr || window->getScreenBounds().contains (e.getScreenPosition()))
        return;

    // The listener also hears controls nested inside the rows; those give -1 and are ignored.
    const int index = rows.indexOf (e.originalComponent);
    if (index < 0)
        return;

    // An effect row opens its slot's editor, whatever the travel, instead of being copied.
    if (auto* effectRow = dynamic_cast<EffectRowUI*> (e.originalComponent))
    {
        if (auto* slot = effectRow->getSlot())
            slot->openEditor();
        return;
    }

    if (e.getDistanceFromDragStart() >= popOutTravel)
        popOut (index);
}

void CollapsingRowUI::popOut (int index)
{
    auto* target = host.get();
    if (target == nullptr)
        return;

    // The host's own row list, so the copy is the same kind of row as the one dragged out.
    juce::Array<juce::Component*> made;
    target->createRowComponents (made);
    std::unique_ptr<juce::Component> copy;
    // index was counted in rows but is used on a fresh list, so the host must make its rows in the
    // same order. The components in made belong to this method, which deletes those it does not
    // want.
    for (int i = 0; i < made.size(); ++i)
    {
        if (i == index)
            copy.reset (made.getUnchecked (i));
        else
            delete made.getUnchecked (i);
    }
    if (copy == nullptr)
        return;

    // The copy reaches into the instance whose window it was dragged out of (its deck, its chains): the window goes
    // when that instance goes.
    const juce::AudioProcessor* owner = target->getOwner();
    // Inside a plug-in editor, that editor's processor takes the place of the host's owner. With
    // neither, the window is not adopted.
    if (auto* editor = findParentComponentOfClass<juce::AudioProcessorEditor>())
        owner = editor->getAudioProcessor();
    auto* settings = new SettingsWindow ("Control", copy.release(), 1.25f);
    popOutToDesktop (settings);
    if (owner != nullptr)
        adoptPoppedOutWindow (*settings, *owner);
    settings->toFront (true);
}
