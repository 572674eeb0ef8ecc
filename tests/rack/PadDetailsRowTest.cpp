// The details row: following the focused processor, the lock, its id, keys, presses and drops.
#include "RackTestSupport.h"
#include "../deck/DeckViewTestSupport.h"
#include "../ui/ControlTestSupport.h"

#include "rack/ControlsContainer.h"
#include "rack/PadDetailsRow.h"

using namespace ql::test;
using namespace ql::test::rack;

namespace
{
// A host with one panel "Alpha" (a 200 x 100 component) whose activations are counted.
struct FocusHost : public EffectsHost
{
    using EffectsHost::EffectsHost;
    juce::StringArray getPanelNames() override { return { "Alpha" }; }
    juce::Component* createPanel (int index) override
    {
        // The one name in the list makes 0 the only valid index; any other gets null. The new
        // panel is handed over as a raw pointer and this host keeps no reference to it.
        if (index != 0)
            return nullptr;
        auto* panel = new juce::Component ("Alpha");
        panel->setSize (200, 100);
        return panel;
    }
    // Counts the call and does nothing else, so a test can tell whether a mouse press reached the
    // host.
    void activate() override { ++activations; }
    int activations = 0;
};

// A processor with a named FocusHost. The processor owns the host through the unique_ptr it is
// given; `host` is only a typed view of it and is valid as long as the processor lives.
struct Owner
{
    explicit Owner (const juce::String& name)
    {
        processor.setEffectsHost (std::make_unique<FocusHost> (&processor));
        host = dynamic_cast<FocusHost*> (processor.getEffectsHostIfCreated());
        host->setHostName (name);
    }
    PlainProcessor processor;
    FocusHost* host = nullptr;
};

// The row under test inside an on-screen window. Members are built in declaration order, so
// `window` must come before `onScreen` and `mouse`, which refer to it. Tests that set the focus
// declare their Owners first, so that this object goes before the processors do.
struct DetailsWindow
{
    DetailsWindow()
    {
        model = new EffectsReferencer();
        row = std::make_unique<PadDetailsRow> (model.get());
        window.addAndMakeVisible (*row);
        row->setBounds (0, 0, 1000, 200);
    }
    ~DetailsWindow()
    {
        // The shared data outlives this window, so the focus is cleared while the focused
        // processor still exists. Otherwise the next test would start with a dangling pointer.
        MySharedData::getInstance()->setFocusedProcessor (nullptr);
        row.reset();
    }

    EditorShowing showing;
    EffectsReferencer::Ptr model;
    juce::Component window;
    std::unique_ptr<PadDetailsRow> row;
    OnScreen onScreen{ window, { 40, 40, 1100, 300 } };
    PeerMouse mouse{ window };
};

// Only records the processor in the shared data. The row picks it up later from its timer, so
// callers have to pump messages before they check the strip.
void focus (InternalPlugin& processor)
{
    MySharedData::getInstance()->setFocusedProcessor (&processor);
}
} // namespace

TEST (PadDetailsRow, IdKeepsOnlyLettersDigitsAndUnderscores)
{
    // Case and underscores are kept, while spaces, hyphens, punctuation and the accented letter
    // drop out: "a-b c_d!.?/é" leaves "abc_d". An empty name leaves the bare prefix.
    const std::vector<std::pair<juce::String, juce::String>> cases{
        { "Turntable 1", "PadDetailsRowTurntable1" }, { "Sampler0", "PadDetailsRowSampler0" },
        { "FXHost", "PadDetailsRowFXHost" }, { "a-b c_d!.?/é", "PadDetailsRowabc_d" }, { "", "PadDetailsRow" }
    };
    DetailsWindow w;
    for (const auto& [name, id] : cases)
    {
        SCOPED_TRACE (name);
        EXPECT_EQ (PadDetailsRow::idFor (name), id);
        Owner owner (name);
        w.row->showHost (owner.host);
        EXPECT_EQ (w.row->getComponentID(), id);
        // Showing no host keeps the last id, and also takes the row off this host before `owner`
        // is destroyed at the end of the pass.
        w.row->showHost (nullptr);
        EXPECT_EQ (w.row->getComponentID(), id);
    }
}

TEST (PadDetailsRow, FollowsTheFocusedProcessorAndRestoresEachHostsRows)
{
    Owner a ("Host A"), b ("Host B");
    DetailsWindow w;
    EXPECT_EQ (w.row->getName(), "details row ");
    EXPECT_FALSE (w.row->getResizer().isVisible());

    focus (a.processor);
    ASSERT_TRUE (pumpUntil ([&] { return w.row->getStrip().getHost() == a.host; }));
    EXPECT_EQ (w.row->getComponentID(), "PadDetailsRowHostA");
    EXPECT_EQ (w.row->getShownHost(), a.host);
    EXPECT_EQ (w.row->getViewport().getViewedComponent(), &w.row->getStrip());
    // In the 1000 x 200 row the viewport ends at x = 22 + 977 = 999 and y = 2 + 197 = 199, one
    // pixel short of both edges. It starts 2 pixels right of the lock, which ends at x = 20.
    EXPECT_EQ (w.row->getViewport().getBounds(), juce::Rectangle<int> (22, 2, 977, 197));
    EXPECT_EQ (w.row->getLockButton().getBounds(), juce::Rectangle<int> (2, 4, 18, 18));

    auto* control = dynamic_cast<ControlsContainer*> (w.row->getStrip().getRow (1));
    ASSERT_NE (control, nullptr);
    control->openPanelByName ("Alpha");
    // Only the width changes. 250 differs from the 20 that host B shows below, so finding it again
    // on host A proves it was remembered per host.
    w.row->getStrip().getRow (2)->setSize (250, w.row->getStrip().getRow (2)->getHeight());

    focus (b.processor);
    ASSERT_TRUE (pumpUntil ([&] { return w.row->getStrip().getHost() == b.host; }));
    EXPECT_EQ (w.row->getComponentID(), "PadDetailsRowHostB");
    control = dynamic_cast<ControlsContainer*> (w.row->getStrip().getRow (1));
    EXPECT_EQ (control->getName(), "Control");
    EXPECT_EQ (w.row->getStrip().getRow (2)->getWidth(), 20);

    focus (a.processor);
    ASSERT_TRUE (pumpUntil ([&] { return w.row->getStrip().getHost() == a.host; }));
    control = dynamic_cast<ControlsContainer*> (w.row->getStrip().getRow (1));
    EXPECT_EQ (control->getName(), "Alpha");
    EXPECT_NE (control->getOpenPanel(), nullptr);
    EXPECT_EQ (w.row->getStrip().getRow (2)->getWidth(), 250);

    // A change of the model's own host does not move the strip.
    w.model->setHost (b.host);
    // Nothing is expected to happen, so there is no condition to wait for; a fixed pump gives a
    // wrong move time to show.
    pump (300);
    EXPECT_EQ (w.row->getStrip().getHost(), a.host);
}

TEST (PadDetailsRow, LockKeepsTheHostAndSetsTheModelsFlag)
{
    Owner a ("Host A"), b ("Host B");
    DetailsWindow w;
    focus (a.processor);
    ASSERT_TRUE (pumpUntil ([&] { return w.row->getStrip().getHost() == a.host; }));

    auto& lock = w.row->getLockButton();
    // The mouse works in window coordinates, so the button's centre is converted once and used
    // again for the unlocking click.
    const auto at = w.window.getLocalPoint (&lock, lock.getLocalBounds().getCentre()).toFloat();
    w.mouse.click (at.x, at.y);
    EXPECT_TRUE (lock.getToggleState());
    EXPECT_TRUE (w.model->locked);

    focus (b.processor);
    // The timer still records the focused host; the strip stays.
    ASSERT_TRUE (pumpUntil ([&] { return w.row->getShownHost() == b.host; }));
    // The shown host and the strip's host now differ on purpose: the first is B, the second still
    // A. The extra pump would expose a strip that followed late.
    pump (250);
    EXPECT_EQ (w.row->getStrip().getHost(), a.host);
    EXPECT_EQ (w.row->getComponentID(), "PadDetailsRowHostA");

    w.mouse.click (at.x, at.y);
    EXPECT_FALSE (lock.getToggleState());
    EXPECT_FALSE (w.model->locked);
    // As built, the row moves at the next change of focus only.
    focus (a.processor);
    // The last recorded host is B, so focusing B straight away would be no change. The timer has
    // to see A first. Waiting for the strip to show A would not do, as it already does and the
    // wait would end at once.
    pump (250);
    focus (b.processor);
    ASSERT_TRUE (pumpUntil ([&] { return w.row->getStrip().getHost() == b.host; }));
}

TEST (PadDetailsRow, DeleteIsConsumedAndAPressActivatesNothing)
{
    Owner a ("Host A");
    DetailsWindow w;
    focus (a.processor);
    ASSERT_TRUE (pumpUntil ([&] { return w.row->getStrip().getHost() == a.host; }));
    juce::Component::SafePointer<PadDetailsRow> row (w.row.get());

    // This point is left of the viewport (x below 22) and under the lock (which ends at y = 22),
    // so the press lands on the row itself.
    w.mouse.click (10, 150);
    EXPECT_EQ (a.host->activations, 0);

    // An ordinary letter is consumed just like the two deleting keys.
    for (int key : { (int)juce::KeyPress::deleteKey, (int)juce::KeyPress::backspaceKey, (int)'x' })
    {
        // A key press goes to the component with the keyboard focus, so the focus is taken again
        // before each key.
        row->grabKeyboardFocus();
        pump (20);
        EXPECT_TRUE (row->getPeer()->handleKeyPress (juce::KeyPress (key))) << key;
        pump (20);
        // The safe pointer turns null if a key deleted the row; the assertion then ends the test
        // before the pointer is used below.
        ASSERT_NE (row.getComponent(), nullptr);
        EXPECT_EQ (row->getParentComponent(), &w.window);
        EXPECT_TRUE (row->isVisible());
    }
}

TEST (PadDetailsRow, DropsAddKnownPluginsToTheShownChain)
{
    Owner a ("Host A");
    DetailsWindow w;
    focus (a.processor);
    ASSERT_TRUE (pumpUntil ([&] { return w.row->getStrip().getHost() == a.host; }));
    juce::Component source;

    const juce::String longText = juce::String::repeatedString ("x", 65536);
    // The row shows interest in each of these texts, so it is the drop that has to ignore them.
    // "gain" is among them because the name must match in case: "Gain" loads further down.
    for (const auto& bad : { juce::String(), juce::String ("component"), juce::String ("File Tree"),
                             juce::String ("/nowhere/x.vst3"), juce::String ("gain"), longText })
    {
        const juce::DragAndDropTarget::SourceDetails details (bad, &source, {});
        EXPECT_TRUE (w.row->isInterestedInDragSource (details));
        w.row->itemDropped (details);
    }
    pump (50);
    // The chain still has its single empty slot, so no bad drop added or filled one.
    EXPECT_EQ (a.host->getNumSlots(), 1);
    EXPECT_FALSE (a.host->getExistingSlot (0)->isLoaded());

    const juce::DragAndDropTarget::SourceDetails gain (juce::String ("Gain"), &source, {});
    // The first good drop fills the empty slot 0 and the count stays at 1. The second finds no
    // empty slot and adds slot 1.
    w.row->itemDropped (gain);
    ASSERT_TRUE (pumpUntil ([&] { return a.host->getExistingSlot (0)->isLoaded(); }));
    EXPECT_EQ (a.host->getNumSlots(), 1);
    w.row->itemDropped (gain);
    // The count is tested first, so slot 1 is not asked for before it exists.
    ASSERT_TRUE (pumpUntil ([&] { return a.host->getNumSlots() == 2 && a.host->getExistingSlot (1)->isLoaded(); }));
}
