/*
 * Exercises EffectsHost in two roles: as a chain of slots that grows, and as the source of row
 * components for a list. A load started by addEffect runs later from the message loop, so tests
 * pump messages before they look at the slot. Rows run two ahead of slots: row 0 is the mix, row 1
 * the controls, and row 3 shows slot 1. Component pointers from the host belong to the caller, and
 * the UI state calls empty the list they are handed without deleting its rows.
 */
#include "RackTestSupport.h"

#include "effects/dynamics/CompressorProcessor.h"
#include "rack/ControlsContainer.h"
#include "rack/EffectRowUI.h"
#include "rack/EffectsReferencer.h"

using namespace ql::test;
using namespace ql::test::rack;

// Asking for a slot has a side effect: getSlot (5) on a chain of one adds five more, which makes
// six. Indexes start at 0 but slot numbers at 1, hence the i + 1.
TEST (EffectsHostStructure, SlotsGrowOnDemand)
{
    HostOwner owner;
    EXPECT_EQ (owner.host->getNumSlots(), 1);
    EXPECT_NE (owner.host->getSlot (5), nullptr);
    EXPECT_EQ (owner.host->getNumSlots(), 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (owner.host->getSlot (i)->getSlotNumber(), i + 1);
    // A negative index cannot be grown to, so it gives null, as does asking for the processor of a
    // slot far past the end.
    EXPECT_EQ (owner.host->getSlot (-1), nullptr);
    EXPECT_EQ (owner.host->getEffectProcessor (99), nullptr);
}

TEST (EffectsHostStructure, AddEffectFillsTheFirstEmptySlotOrAddsOne)
{
    HostOwner owner;
    for (int i = 0; i < 12; ++i)
        loadBuiltIn (*owner.host->getSlot (i), GainProcessor::typeId);
    ASSERT_EQ (owner.host->getNumSlots(), 12);

    owner.host->addEffect (std::make_unique<juce::PluginDescription> (builtInDescription (GainProcessor::typeId)));
    // Read the count before calling getSlot (12): that call would itself add the slot and hide an
    // addEffect that had not.
    EXPECT_EQ (owner.host->getNumSlots(), 13);
    pumpUntil ([&] { return owner.host->getSlot (12)->isLoaded(); });
    EXPECT_NE (dynamic_cast<GainProcessor*> (owner.host->getEffectProcessor (12)), nullptr);

    // This opens a gap in a chain of 13. The next effect has to take index 4, so the count stays
    // 13.
    owner.host->getSlot (4)->clear();
    pumpUntil ([&] { return !owner.host->getSlot (4)->isLoaded(); });
    owner.host->addEffect (std::make_unique<juce::PluginDescription> (builtInDescription (GainProcessor::typeId)));
    pumpUntil ([&] { return owner.host->getSlot (4)->isLoaded(); });
    EXPECT_TRUE (owner.host->getSlot (4)->isLoaded());
    EXPECT_EQ (owner.host->getNumSlots(), 13);
}

TEST (EffectsHostStructure, QuickAddsFillOneSlotEachAndAFailedLoadFreesItsSlot)
{
    HostOwner owner;
    // Four empty slots exist before the first add, so a count of 4 afterwards shows that the adds
    // reused them.
    owner.host->getSlot (3);
    const auto add = [&] (juce::PluginDescription description)
    { owner.host->addEffect (std::make_unique<juce::PluginDescription> (description)); };

    // Two drops before the first has loaded: the second takes the next slot, the first keeps its own.
    add (builtInDescription (GainProcessor::typeId));
    add (builtInDescription (CompressorProcessor::typeId));
    ASSERT_TRUE (pumpUntil ([&] { return owner.host->getSlot (0)->isLoaded() && owner.host->getSlot (1)->isLoaded(); }));
    EXPECT_NE (dynamic_cast<GainProcessor*> (owner.host->getEffectProcessor (0)), nullptr);
    EXPECT_NE (dynamic_cast<CompressorProcessor*> (owner.host->getEffectProcessor (1)), nullptr);
    EXPECT_EQ (owner.host->getNumSlots(), 4);

    // A description that loads nothing leaves its slot free for the next one once its load has run.
    auto nothing = nativeDescription (GainProcessor::typeId);
    // The copy stays well formed, but its names and id now match nothing that can be loaded.
    nothing.name = nothing.descriptiveName = nothing.fileOrIdentifier = "Nothing";
    nothing.uniqueId = 987654;
    add (nothing);
    bool loadRan = false; // the load is posted before this
    // Messages run in the order they were posted, so once this flag is set the failing load has
    // had its turn. Waiting on isLoaded() would only time out, since it stays false.
    juce::MessageManager::callAsync ([&loadRan] { loadRan = true; });
    ASSERT_TRUE (pumpUntil ([&] { return loadRan; }));
    EXPECT_FALSE (owner.host->getSlot (2)->isLoaded());
    add (builtInDescription (GainProcessor::typeId));
    ASSERT_TRUE (pumpUntil ([&] { return owner.host->getSlot (2)->isLoaded(); }));
    // An empty slot 3 shows that the last effect went into the freed slot 2 and did not skip past
    // it.
    EXPECT_FALSE (owner.host->getSlot (3)->isLoaded());
}

TEST (EffectsHostStructure, NamesCountUpAndReachEverySlot)
{
    HostOwner first, second;
    const auto a = first.host->getHostName();
    const auto b = second.host->getHostName();
    ASSERT_TRUE (a.startsWith ("Effect Host "));
    // The starting number is not assumed, as earlier hosts in the same run may have raised it. If
    // the first name ends in 7, the second must end in 8.
    EXPECT_EQ (b, "Effect Host " + juce::String (a.fromLastOccurrenceOf (" ", false, false).getIntValue() + 1));

    first.host->getSlot (2);
    first.host->setHostName ("Sampler 3");
    EXPECT_EQ (first.host->getHostName(), "Sampler 3");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (first.host->getSlot (i)->hostName, "Sampler 3");
}

TEST (EffectsHostStructure, RowComponents)
{
    HostOwner owner;
    // Two slots plus the two fixed rows give rows 0 to 3, so -1 and 4 are the nearest indexes
    // outside the range.
    owner.host->getSlot (1);

    std::unique_ptr<juce::Component> mix (owner.host->createRowComponent (0));
    std::unique_ptr<juce::Component> control (owner.host->createRowComponent (1));
    std::unique_ptr<juce::Component> row (owner.host->createRowComponent (3));
    EXPECT_NE (dynamic_cast<EffectsHost::EffectsMixUI*> (mix.get()), nullptr);
    ASSERT_NE (dynamic_cast<ControlsContainer*> (control.get()), nullptr);
    EXPECT_EQ (control->getName(), "Control");
    auto* effectRow = dynamic_cast<EffectRowUI*> (row.get());
    ASSERT_NE (effectRow, nullptr);
    EXPECT_EQ (effectRow->getSlot(), owner.host->getSlot (1).get());
    EXPECT_EQ (std::unique_ptr<juce::Component> (owner.host->createRowComponent (-1)), nullptr);
    EXPECT_EQ (std::unique_ptr<juce::Component> (owner.host->createRowComponent (4)), nullptr);

    mix->setSize (40, 20);
    juce::Image image (juce::Image::ARGB, 40, 20, true);
    {
        // The inner scope ends the drawing context before any pixel is read.
        juce::Graphics g (image);
        mix->paintEntireComponent (g, false);
    }
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x)
            ASSERT_EQ (image.getPixelAt (x, y).getARGB(), 0xff008000u) << x << "," << y;

    juce::Array<juce::Component*> rows;
    owner.host->createRowComponents (rows);
    EXPECT_EQ (rows.size(), 4);
    // juce::Array does not own what its pointers refer to, so the rows have to be deleted by hand.
    for (auto* c : rows)
        delete c;
}

namespace
{
// A host offering one panel, "Loop Roll", as a plain component.
struct LoopRollHost : public EffectsHost
{
    using EffectsHost::EffectsHost;
    juce::StringArray getPanelNames() override { return { "Loop Roll" }; }
    juce::Component* createPanel (int index) override
    {
        if (index != 0)
            return nullptr;
        auto* panel = new juce::Component ("Loop Roll");
        // The width matters to UiStateRoundTrip: a controls row that opens this 150-pixel panel
        // becomes 175 wide.
        panel->setSize (150, 80);
        return panel;
    }
};
} // namespace

TEST (EffectsHostStructure, UiStateRoundTrip)
{
    struct
    {
        PlainProcessor processor;
        EffectsHost* host = nullptr;
    } owner;
    owner.processor.setEffectsHost (std::make_unique<LoopRollHost> (&owner.processor));
    owner.host = owner.processor.getEffectsHostIfCreated();
    juce::OwnedArray<juce::Component> first;
    for (int i = 0; i < 3; ++i)
        first.add (owner.host->createRowComponent (i));
    first[0]->setSize (111, 50);
    first[1]->setSize (222, 60);
    first[2]->setSize (333, 70);
    dynamic_cast<ControlsContainer*> (first[1])->openPanelByName ("Loop Roll");

    // This copies only the pointers. The OwnedArray still owns the rows, so storeUIState may empty
    // the copy but must not delete what it held.
    juce::Array<juce::Component*> passed (first.begin(), first.size());
    owner.host->storeUIState (passed);
    EXPECT_TRUE (passed.isEmpty());

    juce::OwnedArray<juce::Component> second;
    for (int i = 0; i < 3; ++i)
        second.add (owner.host->createRowComponent (i));
    // The new rows start at a size that differs from the stored ones, so a width of 111 or 333 can
    // only come from the restore.
    for (auto* c : second)
        c->setSize (10, 15);
    juce::Array<juce::Component*> again (second.begin(), second.size());
    owner.host->restoreUIState (again);
    EXPECT_TRUE (again.isEmpty());

    EXPECT_EQ (second[0]->getWidth(), 111);
    // The restored row opens its panel, which sets the row's width from the panel.
    EXPECT_EQ (second[1]->getWidth(), 175);
    EXPECT_EQ (second[2]->getWidth(), 333);
    // Only the width comes back: the stored height was 70, yet the row keeps its 15.
    EXPECT_EQ (second[2]->getHeight(), 15);
    EXPECT_EQ (second[1]->getName(), "Loop Roll");
}

TEST (EffectsHostStructure, WeakReferencesAndTheRowModel)
{
    auto owner = std::make_unique<HostOwner>();
    juce::WeakReference<EffectsHost> weak (owner->host);
    EXPECT_EQ (weak.get(), owner->host);

    EffectsReferencer::Ptr model = new EffectsReferencer();
    EXPECT_EQ (model->getHostName(), "none");
    EXPECT_EQ (model->itemName.toString(), "dynamic item");
    owner->host->displayName = "Effects Host";
    model->setHost (owner->host);
    EXPECT_EQ (model->getHost(), owner->host);
    EXPECT_EQ (model->getHostName(), "Effects Host");

    HostOwner other;
    // While locked, the model ignores setHost and keeps the host it has.
    model->locked = true;
    model->setHost (other.host);
    EXPECT_EQ (model->getHost(), owner->host);
    model->locked = false;

    // Destroying the owner takes its host along, and both the weak reference and the model must
    // then read null instead of keeping a dangling pointer. The unlocked model can still take
    // another host.
    owner.reset();
    EXPECT_EQ (weak.get(), nullptr);
    EXPECT_EQ (model->getHost(), nullptr);
    model->setHost (other.host);
    EXPECT_EQ (model->getHost(), other.host);
    pumpMessages (20);
}
