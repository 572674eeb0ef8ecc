// The editor's top bar and its preset selector against peers doing the same drawing or menu filling in the same
// run: the selector's menu build for 1000 presets in 20 packs against filling the same menu structure from
// prebuilt lists, and the bar's paint at 1108 x 590 with its glow cached against one scaled image draw and one
// tiled fill. The glow rebuild is reported on its own, with its share of a 16 ms frame.
#include "PeerComparison.h"

#include "framework/CommonConstants.h"
#include "framework/MySharedData.h"
#include "rack/PresetsComboBox.h"
#include "support/SettledFolders.h"
#include "support/TestProcessor.h"
#include "ui/AP_Layout.h"
#include "ui/StyleSheet.h"

#include <vector>

namespace
{
constexpr int numPacks = 20, presetsPerPack = 50;
const juce::String processorName ("Bench Preset Synth");

struct NamedProcessor : public ql::test::PlainProcessor
{
    const juce::String getName() const override { return processorName; }
};

// The shared state as while an editor shows: components build and paint.
std::shared_ptr<MySharedData> showingEditor()
{
    auto shared = MySharedData::getInstance();
    shared->ensureStyleSheet();
    shared->editorVisible = true;
    shared->editorHasPainted = true;
    return shared;
}

// 1000 preset files in 20 pack folders of a temporary all-users presets folder, removed with the object.
struct PresetFolders
{
    PresetFolders()
    {
        setCommonPresetsFolderOverride (root);
        for (int p = 0; p < numPacks; ++p)
        {
            const auto pack = "Pack " + juce::String (p);
            packs.add (pack);
            auto& names = packPresets.emplace_back();
            const auto folder = root.getChildFile (processorName).getChildFile (pack);
            folder.createDirectory();
            for (int i = 0; i < presetsPerPack; ++i)
            {
                const auto name = pack + " Preset " + juce::String (i);
                names.add (name);
                allNames.add (name);
                folder.getChildFile (name + ".fx").replaceWithText ("<Preset name=\"" + name + "\"/>");
            }
        }
        allNames.sortNatural();
        // As presets installed before the session: folders unchanged since long ago.
        ql::test::settleFolders (root);
    }
    ~PresetFolders()
    {
        setCommonPresetsFolderOverride ({});
        root.deleteRecursively();
    }

    const juce::File root = juce::File::createTempFile ("bench-presets");
    juce::StringArray packs, allNames;
    std::vector<juce::StringArray> packPresets;
};
} // namespace

static void BM_PresetsComboBox_MenuBuild (benchmark::State& state)
{
    auto shared = showingEditor();
    PresetFolders folders;
    NamedProcessor processor;
    processor.presetNames = folders.allNames;
    processor.getMetaTree().setProperty ("name", folders.allNames[0], nullptr);
    processor.referenceState = processor.state.createCopy();
    // The box builds only inside a window of its own: it goes on the desktop.
    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
    {
        state.SkipWithError ("needs an X display");
        return;
    }
    PresetsComboBox box (&processor);
    box.setSize (100, 21);
    box.addToDesktop (0);
    box.setVisible (true);
    while (juce::Time::getApproximateMillisecondCounter() <= 500)
        juce::Thread::sleep (10);
    box.rebuild();
    if (box.getMenu().getNumItems() != numPacks)
    {
        state.SkipWithError ("the box built no menu");
        return;
    }

    auto& sheet = dynamic_cast<StyleSheet&> (juce::LookAndFeel::getDefaultLookAndFeel());
    juce::PopupMenu peerMenu;

    compareWithPeer (
        state, [&] { box.rebuild(); },
        [&]
        {
            // The same structure from lists already at hand: one sub-menu with the pack icon per pack, one
            // coloured item per preset with its id in the sorted name list.
            peerMenu.clear();
            int position = 0;
            for (int k = 0; k < numPacks; ++k)
            {
                juce::PopupMenu subMenu;
                for (const auto& name : folders.packPresets[(size_t)k])
                {
                    const int id = ++position;
                    subMenu.addColouredItem (id, name, juce::Colours::lightblue.withRotatedHue ((float)k / 500.0f),
                                             true, id == 1);
                }
                peerMenu.addSubMenu (folders.packs[k], subMenu, true, sheet.packIcon.createCopy(), false, 0);
            }
        });
    state.counters["items"] = (double)numPacks * presetsPerPack;
    benchmark::DoNotOptimize (box.getMenu().getNumItems());
    benchmark::DoNotOptimize (peerMenu.getNumItems());
}
BENCHMARK (BM_PresetsComboBox_MenuBuild)->Unit (benchmark::kMicrosecond);

namespace
{
// A bar of 1108 x 590: a 1100 x 370 panel with the favourites and the modulation rows shown.
struct FullBar
{
    FullBar() : shared (showingEditor()), layout (panelOfSize (1100, 370), &processor)
    {
        layout.setFavouritesShown (true);
        layout.setAutomationToolsShown (true);
        jassert (layout.getWidth() == 1108 && layout.getHeight() == 590);
        juce::Graphics g (image);
        paint (g); // builds the glow
    }

    static juce::Component* panelOfSize (int w, int h)
    {
        auto* panel = new ColorShiftingComponent();
        panel->setSize (w, h);
        return panel;
    }

    void paint (juce::Graphics& g)
    {
        layout.paint (g);
        layout.paintOverChildren (g);
    }

    std::shared_ptr<MySharedData> shared;
    ql::test::PlainProcessor processor;
    AP_Layout layout;
    juce::Image image{juce::Image::ARGB, 1108, 590, true};
};
} // namespace

static void BM_TopBar_Paint (benchmark::State& state)
{
    FullBar bar;
    const auto& glow = bar.layout.getGlowImage();
    juce::Image peerGlow (juce::Image::ARGB, glow.getWidth(), glow.getHeight(), true);
    juce::Image theirs (juce::Image::ARGB, 1108, 590, true);
    const auto grain = bar.shared->grainTexture;

    compareWithPeer (
        state,
        [&]
        {
            juce::Graphics g (bar.image);
            bar.paint (g);
        },
        [&]
        {
            juce::Graphics g (theirs);
            g.drawImage (peerGlow, theirs.getBounds().toFloat());
            g.setTiledImageFill (grain, 0, 0, 0.004f);
            g.fillAll();
        });
    state.counters["glow_w"] = glow.getWidth();
}
BENCHMARK (BM_TopBar_Paint)->Unit (benchmark::kMicrosecond);

static void BM_TopBar_GlowRebuild (benchmark::State& state)
{
    FullBar bar;
    double total = 0.0;
    for (auto _ : state)
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        bar.layout.markGlowStale();
        juce::Graphics g (bar.image);
        bar.layout.paintOverChildren (g); // rebuilds the glow, then draws over the bar
        total += juce::Time::getMillisecondCounterHiRes() - start;
    }
    if (state.iterations() > 0)
        state.counters["share_of_16ms_frame"] = total / (double)state.iterations() / 16.0;
}
BENCHMARK (BM_TopBar_GlowRebuild)->Unit (benchmark::kMicrosecond);
