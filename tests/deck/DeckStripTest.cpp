// The deck's waveform strip: scratching by dragging through the window's peer (the distance the players travel),
// presses that must not touch the deck, the tool strip's views, drops, and
// what its paint shows (the missing play head, the bar grid, the mirrored waveform, the loop span).
#include "DeckViewTestSupport.h"
#include "../ui/ImageDifference.h"

#include "deck/MiniView.h"
#include "deck/QuillonEditor.h"
#include "deck/TT_LinearWaveDisplay.h"
#include "sampler/PadsContainer.h"
#include "sampler/SamplePlayer.h"
#include "support/AllocationCounter.h"

#include <functional>

using namespace ql::test;

namespace
{
struct ScratchCase
{
    const char* name;
    std::vector<std::pair<int, int>> drags; // pointer offsets from the press, each held until the deck settles
    int pixels;                             // the pixels of the strip the record moves forward in all
};

// The strip on a desktop window over the instrument's deck, the frame flags raised: either the strip alone, or the
// instrument's editor content at scale 1 with the strip at its top left, so that the pointer positions are the same.
struct StripOnScreen
{
    StripOnScreen (ScratchRig& rig, bool insideEditor)
    {
        if (insideEditor)
        {
            content = std::make_unique<QuillonEditor> (*rig.processor);
            window = content.get();
            strip = &content->waveform;
        }
        else
        {
            ownStrip = std::make_unique<TT_LinearWaveDisplay> (&rig.deck());
            ownStrip->setBounds (0, 0, 1100, 185);
            window = strip = ownStrip.get();
        }
        mouse = std::make_unique<PeerMouse> (*window);
        window->addToDesktop (0);
        window->setVisible (true);
        // Shown once the tool strip has opened its first view, which it posts.
        EXPECT_TRUE (pumpUntil ([this] { return strip->getToolStrip().getView (0)->isShowing(); }, 5000));
    }
    ~StripOnScreen() { window->removeFromDesktop(); }

    EditorShowing editor;
    std::unique_ptr<QuillonEditor> content;
    std::unique_ptr<TT_LinearWaveDisplay> ownStrip;
    juce::Component* window = nullptr;
    TT_LinearWaveDisplay* strip = nullptr;
    std::unique_ptr<PeerMouse> mouse;
};

const char* hostName (const ::testing::TestParamInfo<bool>& info)
{
    return info.param ? "InsideTheEditor" : "Alone";
}

// Runs blocks until the deck has followed the hand (its speed settled at 0), counting their allocations.
void settle (ScratchRig& rig, std::size_t& allocations)
{
    for (int b = 0; b < 100; ++b)
        allocations += countAllocations ([&] { rig.run(); });
}
} // namespace

// The strip scratched alone, and inside the instrument's editor content on the desktop.
struct DeckStripScratch : public ::testing::TestWithParam<bool>
{
};

// The record moves with the picture under the hand: a drag to the left brings forward the audio that the dragged
// pixels show, to the right takes it back, upward plays forward at the same scale; the players move by exactly
// that far, and so does the deck's own loop clock.
TEST_P (DeckStripScratch, DraggingMovesThePlayersByWhatTheDraggedPixelsShow)
{
    const ScratchCase cases[] = {
        { "left", { { -72, 0 } }, 72 },
        { "up", { { 0, -72 } }, 72 },
        { "right", { { 36, 0 } }, -36 },
        { "left and down cancel", { { -40, 40 } }, 0 },
        { "moved on", { { -72, 0 }, { -144, 0 } }, 144 },
        { "there and back", { { -300, 0 }, { 0, 0 } }, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ScratchRig rig;
        StripOnScreen view (rig, GetParam());
        std::size_t allocations = 0;
        const auto perPixel = (double) rig.deck().getDisplayStep (view.strip->getWidth(), 6.0f);
        // 6 bars of 192000 samples over the strip's pixels.
        EXPECT_EQ (perPixel, (double) (6 * 192000 / view.strip->getWidth()));

        view.mouse->press (600.0f, 40.0f);
        EXPECT_EQ (rig.param (Turntable::touchParam), 1.0f);
        EXPECT_EQ (MySharedData::getInstance()->getFocusedProcessor(), &rig.deck());

        // Held still, the record stands.
        settle (rig, allocations);
        const auto startPosition = rig.position();
        const auto startLoop = rig.deck().getLoopPosition();
        settle (rig, allocations);
        EXPECT_NEAR (rig.position(), startPosition, 1.0e-3);

        for (const auto& [dx, dy] : c.drags)
        {
            view.mouse->drag (600.0f + (float) dx, 40.0f + (float) dy);
            settle (rig, allocations);
        }
        const auto expected = perPixel * (double) c.pixels;
        EXPECT_NEAR (rig.position() - startPosition, expected, 0.5);
        EXPECT_NEAR (rig.deck().getLoopPosition() - startLoop, expected, 0.5);
        EXPECT_EQ (allocations, 0u);

        // Released far outside the strip: the touch ends and the platter returns toward speed 1.
        view.mouse->release (600.0f, 300.0f);
        EXPECT_EQ (rig.param (Turntable::touchParam), 0.0f);
        for (int b = 0; b < 200; ++b)
            rig.run();
        EXPECT_NEAR (rig.deck().getLastSpeed(), 1.0f, 0.01f);
    }
}

// A new press holds the record where it is, whatever speed the last gesture left it at.
TEST_P (DeckStripScratch, ANewPressHoldsTheRecordAfterAFlick)
{
    ScratchRig rig;
    StripOnScreen view (rig, GetParam());
    // A flick: a long drag let go at once, the record still running fast.
    view.mouse->press (900.0f, 40.0f);
    view.mouse->drag (100.0f, 40.0f);
    rig.run();
    view.mouse->release (100.0f, 40.0f);
    rig.run();
    ASSERT_GT (rig.deck().getSpeedCurrent(), 2.0f);

    view.mouse->press (600.0f, 40.0f);
    rig.run();
    // The platter's own speed is 0 from the press on; only the speed low-pass lets the last speed die away.
    EXPECT_EQ (rig.deck().getSpeedCurrent(), 0.0f);
    for (int b = 0; b < 100; ++b)
        rig.run();
    const auto held = rig.position();
    for (int b = 0; b < 10; ++b)
        rig.run();
    EXPECT_NEAR (rig.position(), held, 1.0e-3);
    view.mouse->release (600.0f, 40.0f);
}

TEST_P (DeckStripScratch, PressesOnTheToolStripDoNotTouchTheDeck)
{
    ScratchRig rig;
    StripOnScreen view (rig, GetParam());

    auto* other = &rig.processor->getSamplePlayer (1);
    other->makeFocused();
    // The first tool button keeps the focus where it was; a press on a pad (outside its launch corner) focuses
    // that pad's player. Neither touches the deck nor focuses it.
    auto* pads = dynamic_cast<PadsContainer*> (view.strip->getToolStrip().getView (0));
    ASSERT_NE (pads, nullptr);
    auto* pad = pads->getPad (2);
    const auto onPad = view.window->getLocalPoint (pad, juce::Point<float> (0.8f * (float)pad->getWidth(), 0.8f * (float)pad->getHeight()));
    const std::pair<juce::Point<float>, InternalPlugin*> presses[] = { { { 10.0f, 110.0f }, other }, { onPad, pad->getPlayer() } };
    for (const auto& [at, focused] : presses)
    {
        view.mouse->press (at.x, at.y);
        view.mouse->drag (at.x + 50.0f, at.y);
        EXPECT_EQ (rig.param (Turntable::touchParam), 0.0f) << at.toString();
        EXPECT_EQ (MySharedData::getInstance()->getFocusedProcessor(), focused) << at.toString();
        view.mouse->release (at.x + 50.0f, at.y);
        // Reopen the pads when the press toggled them shut.
        if (!view.strip->getToolStrip().getView (0)->isVisible())
            view.mouse->click (10.0f, 110.0f);
    }
}

// An untouched deck costs no wake-ups: the scratcher's timer runs from a press on the strip to its release only.
INSTANTIATE_TEST_SUITE_P (Hosts, DeckStripScratch, ::testing::Bool(), hostName);

TEST (DeckStrip, ToolStripOpensOnThePadsAndKeepsAtMostOneViewOpen)
{
    EditorShowing editor;
    // The instrument's five players: their pads fit the tool view (fewer, larger pads would grow it).
    DeckRig rig (5);
    TT_LinearWaveDisplay strip (rig.deck.get());
    strip.setBounds (0, 0, 1100, 185);
    auto& tools = strip.getToolStrip();

    EXPECT_EQ (tools.getBounds(), juce::Rectangle<int> (4, 96, 266, 84));
    const char* names[] = { "play", "fx", "cues" };
    const char* tooltips[] = { "Samplers\nView the samplers on this turntable",
                               "FX Rack\nLaunch the effects rack for this turntable",
                               "Cues\nSet cue points for samplers and live thruput" };
    ASSERT_EQ (tools.getNumViews(), 3);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (tools.getButton (i)->getName(), names[i]);
        EXPECT_EQ (tools.getButton (i)->getTooltip(), tooltips[i]);
        EXPECT_EQ (tools.getButton (i)->getBounds(), juce::Rectangle<int> (0, i * 28, 28, 28));
        EXPECT_EQ ((int) tools.getButton (i)->getProperties()["square"], 1);
        EXPECT_EQ (tools.getView (i)->getBounds(), juce::Rectangle<int> (32, 4, 230, 76));
    }
    EXPECT_EQ (strip.getTooltip(), "Turntables \nControllable with vinyl, midi, or mouse");

    pump (100);
    EXPECT_TRUE (tools.getView (0)->isVisible());
    EXPECT_FALSE (tools.getView (1)->isVisible());
    EXPECT_FALSE (tools.getView (2)->isVisible());

    tools.getButton (1)->triggerClick();
    pump (50);
    EXPECT_FALSE (tools.getView (0)->isVisible());
    EXPECT_TRUE (tools.getView (1)->isVisible());
    tools.getButton (1)->triggerClick();
    pump (50);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE (tools.getView (i)->isVisible()) << i;
}

namespace
{
struct DropRecordingStrip : public TT_LinearWaveDisplay
{
    using TT_LinearWaveDisplay::TT_LinearWaveDisplay;
    void downloadDropped (const juce::URL& url) override { downloads.add (url.toString (false)); }
    void addDroppedFolder (const juce::String& path) override { folders.add (path); }
    juce::StringArray downloads, folders;
};

juce::DragAndDropTarget::SourceDetails dragOf (const juce::String& text)
{
    return { text, nullptr, {} };
}
} // namespace

TEST (DeckStrip, DropsOfLibraryItemsWebAddressesAndFolders)
{
    EditorShowing editor;
    DeckRig rig (1);
    DropRecordingStrip strip (rig.deck.get());

    for (auto text : { "File Tree", "track", "/x/a.wav", "https://example.invalid/a.wav", "http://example.invalid/b" })
        EXPECT_TRUE (strip.isInterestedInDragSource (dragOf (text))) << text;
    for (auto text : { "hello", "clip.wav", "ftp://example.invalid/a.wav", "abc" })
        EXPECT_FALSE (strip.isInterestedInDragSource (dragOf (text))) << text;

    for (auto text : { "File Tree", "track", "/x/a.wav" })
        strip.itemDropped (dragOf (text));
    EXPECT_TRUE (strip.downloads.isEmpty());
    strip.itemDropped (dragOf ("https://example.invalid/a.wav"));
    EXPECT_EQ (strip.downloads, juce::StringArray ("https://example.invalid/a.wav"));

    strip.itemDragEnter (dragOf ("track"));
    EXPECT_TRUE (strip.isDragHovering());
    strip.itemDragExit (dragOf ("track"));
    EXPECT_FALSE (strip.isDragHovering());

    juce::TemporaryFile folderA, folderB, plain;
    ASSERT_TRUE (folderA.getFile().createDirectory());
    ASSERT_TRUE (folderB.getFile().createDirectory());
    ASSERT_TRUE (plain.getFile().create());
    EXPECT_TRUE (strip.isInterestedInFileDrag ({ plain.getFile().getFullPathName() }));
    strip.filesDropped ({ folderA.getFile().getFullPathName(), folderB.getFile().getFullPathName() }, 0, 0);
    strip.filesDropped ({ plain.getFile().getFullPathName() }, 0, 0);
    EXPECT_TRUE (strip.folders.isEmpty());
    strip.filesDropped ({ folderA.getFile().getFullPathName() }, 0, 0);
    EXPECT_EQ (strip.folders, juce::StringArray (folderA.getFile().getFullPathName()));
    folderA.getFile().deleteRecursively();
    folderB.getFile().deleteRecursively();
}

//==============================================================================
namespace
{
struct PaintRig
{
    PaintRig() : rig (5, 48000.0, 512)
    {
        shared->sampleRate = 48000.0f;
        shared->playHead.followHost (&rig.head);
        rig.set (Turntable::playParam, 0.0f);
        strip = std::make_unique<TT_LinearWaveDisplay> (rig.deck.get());
        strip->setSize (1200, 200);
    }
    ~PaintRig() { shared->sampleRate = 0.0f; }

    juce::Image paint() { return render (*strip); }

    EditorShowing editor;
    std::shared_ptr<MySharedData> shared = MySharedData::getInstance();
    DeckRig rig;
    std::unique_ptr<TT_LinearWaveDisplay> strip;
};

float lightAt (const juce::Image& image, int x, int y)
{
    return image.getPixelAt (x, y).getPerceivedBrightness();
}

bool differs (juce::Colour a, juce::Colour b)
{
    return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue()) > 6;
}
} // namespace

TEST (DeckStripPaint, WithoutAPlayHeadOnlyTheMessageShows)
{
    EditorShowing editor;
    Turntable deck;
    TT_LinearWaveDisplay strip (&deck);
    strip.setSize (1200, 200);
    const auto image = render (strip);

    int orange = 0;
    for (int y = 90; y < 110; ++y)
        for (int x = 400; x < 800; ++x)
        {
            const auto c = image.getPixelAt (x, y);
            if (c.getRed() > 150 && c.getRed() > c.getGreen() + 60 && c.getBlue() < 90)
                ++orange;
        }
    EXPECT_GT (orange, 50);
    // Only the message: no grid, so the row is one colour apart from the frame at its ends.
    for (int x = 10; x < 1190; ++x)
        EXPECT_EQ (image.getPixelAt (x, 20), image.getPixelAt (10, 20)) << x;
}

TEST (DeckStripPaint, BarLinesFollowTheHostPosition)
{
    PaintRig p;
    const auto atZero = p.paint();
    for (int line = 200; line <= 1000; line += 200)
        EXPECT_GT (lightAt (atZero, line + 2, 20), lightAt (atZero, line - 3, 20)) << line;

    p.rig.head.info.setPpqPosition (2.0);
    p.shared->playHead.followHost (&p.rig.head);
    const auto halfBar = p.paint();
    for (int line = 100; line <= 1100; line += 200)
        EXPECT_GT (lightAt (halfBar, line + 2, 20), lightAt (halfBar, line - 3, 20)) << line;
}

TEST (DeckStripPaint, WaveformIsMirroredAboutTheMiddle)
{
    PaintRig p;
    const auto background = p.paint();
    p.rig.play (0, 480000, 100000.0);
    p.rig.play (1, 480000, 200000.0);
    const auto wave = p.paint();

    int columnsWithWave = 0;
    for (int x = 10; x < 1190; ++x)
    {
        int above = 0, below = 0;
        for (int y = 3; y < 100; ++y)
            above += differs (wave.getPixelAt (x, y), background.getPixelAt (x, y)) ? 1 : 0;
        for (int y = 100; y < 197; ++y)
            below += differs (wave.getPixelAt (x, y), background.getPixelAt (x, y)) ? 1 : 0;
        EXPECT_NEAR (above, below, 2) << x;
        columnsWithWave += above > 5 ? 1 : 0;
    }
    EXPECT_GT (columnsWithWave, 500);
}

TEST (DeckStripPaint, LoopSpanIsTintedFromTheCentre)
{
    PaintRig p;
    const auto plain = p.paint();
    p.rig.set (Turntable::sliceLengthParam, 1.0f);
    p.rig.deck->setLoop (96000.0, 0.0);
    const auto looped = p.paint();
    const auto accent = p.strip->findColour (StyleSheet::accentColourId);

    auto distance = [] (juce::Colour a, juce::Colour b)
    { return std::abs (a.getFloatRed() - b.getFloatRed()) + std::abs (a.getFloatGreen() - b.getFloatGreen()) + std::abs (a.getFloatBlue() - b.getFloatBlue()); };
    for (int x = 610; x <= 790; x += 10)
        EXPECT_LT (distance (looped.getPixelAt (x, 20), accent), distance (plain.getPixelAt (x, 20), accent)) << x;
    for (int x = 810; x <= 1000; x += 10)
        EXPECT_EQ (looped.getPixelAt (x, 20), plain.getPixelAt (x, 20)) << x;
}

// A playing waveform scrolls: each frame finds the coverage of only the columns that scrolled in, and after a run
// of such frames the strip shows, pixel for pixel, what the renderer's own calls draw for the whole frame there.
// Runs of frames forward at several speeds, backward (a scratch), standing still and with jumps too far to scroll.
TEST (DeckStripPaint, AScrollingWaveformDrawsOnlyItsNewColumnsAndShowsTheWholeFrame)
{
    PaintRig p;
    auto& player = p.rig.play (0, 2400000, 300000.0);
    p.strip->setSize (1100, 185);
    struct Run
    {
        const char* name;
        double step; // the strip's columns the clip moves on between frames
        int frames, scrolled; // frames painted, and how many of them draw only the new columns
    };
    const Run runs[] = {
        { "forward", 2.3, 12, 11 },
        { "forward slowly, less than a column at a time", 0.19, 12, 2 },
        { "backward", -4.48, 12, 11 },
        { "still", 0.0, 5, 0 },
        { "jumps of half the strip", 550.0, 3, 0 },
    };
    const auto perColumn = (double) p.rig.deck->getDisplayStep (1100, 6.0f);
    ASSERT_GT (perColumn, 0.0);
    auto position = 300000.0;
    for (const auto& run : runs)
    {
        SCOPED_TRACE (run.name);
        const auto before = p.strip->getNumScrolledFrames();
        for (int frame = 0; frame < run.frames; ++frame)
        {
            position += run.step * perColumn;
            player.startForTesting (position);
            p.paint();
        }
        if (run.scrolled > 0)
            EXPECT_GE (p.strip->getNumScrolledFrames() - before, run.scrolled);
        else
            EXPECT_EQ (p.strip->getNumScrolledFrames(), before);

        const auto scrolled = p.paint();
        p.strip->composeFrames = false;
        const auto whole = p.paint();
        p.strip->composeFrames = true;
        EXPECT_EQ (firstDifference (scrolled, whole), "");
    }
}

// Frames composed off screen (the waveform's layers in one pass, its halves by row blends over the track's fill,
// the sheen from its cached layer, written into the renderer's pixels) against every layer drawn straight into the
// context with the renderer's own calls: the same pixels, over sizes, a playing deck, a loop, a hovering drag, a
// new place inside its parent, a resize after the caches were filled, a scrolled waveform under the speed bar both
// ways, new colours and a translucent track, each painted into several kinds of context.
TEST (DeckStripPaint, ComposedFramesEqualLayersDrawnStraight)
{
    PaintRig p;
    p.rig.play (0, 480000, 100000.0);
    p.rig.play (1, 480000, 200000.0);
    juce::Component parent;
    parent.setSize (1600, 1200);
    parent.addAndMakeVisible (*p.strip);

    struct Step
    {
        const char* name;
        std::function<void()> change;
    };
    const Step steps[] = {
        {"1200 x 200 playing", [] {}},
        {"a loop",
         [&]
         {
             p.rig.set (Turntable::sliceLengthParam, 1.0f);
             p.rig.deck->setLoop (96000.0, 0.0);
         }},
        {"moved", [&] { p.strip->setTopLeftPosition (300, 700); }},
        {"1100 x 400", [&] { p.strip->setSize (1100, 400); }},
        {"1100 x 185 hovered",
         [&]
         {
             p.strip->setSize (1100, 185);
             p.strip->itemDragEnter ({"track", nullptr, {}});
         }},
        {"odd 333 x 101", [&] { p.strip->setSize (333, 101); }},
        {"1100 x 185 scrolled at full speed, its speed bar left of the centre",
         [&]
         {
             p.strip->itemDragExit ({"track", nullptr, {}});
             p.strip->setSize (1100, 185);
             p.rig.play (2, 480000, 123456.5);
             p.rig.head.info.setPpqPosition (5.37);
             p.shared->playHead.followHost (&p.rig.head);
             p.rig.holdSpeed (1.0f);
             EXPECT_NEAR (p.rig.deck->getLastSpeed(), 1.0f, 0.05f);
         }},
        {"backwards, the bar right of the centre",
         [&]
         {
             p.rig.holdSpeed (-0.63f);
             EXPECT_NEAR (p.rig.deck->getLastSpeed(), -0.63f, 0.05f);
         }},
        {"new colours",
         [&]
         {
             p.strip->setColour (StyleSheet::controlColourId, juce::Colour (0xffd04a8e));
             p.strip->setColour (StyleSheet::trackColourId, juce::Colour (0xff20303a));
         }},
        {"a translucent track colour", [&] { p.strip->setColour (StyleSheet::trackColourId, juce::Colour (0x8020303a)); }},
        {"upright 120 x 300", [&] { p.strip->setSize (120, 300); }},
    };
    // What the frame is painted into: an image at the strip's origin, ARGB or RGB (a window's); a larger one with
    // the strip placed inside it (clipped to it, as a parent clips a child) and a hole cut in the clip, where
    // composed frames are written straight into the renderer's pixels rectangle by rectangle; and an image of
    // single bytes, which takes the blit. The upright strip turns its image, and the renderer's resampling of a
    // turned image depends on where it lands, so that one is compared at the image's origin only.
    struct Context
    {
        const char* name;
        juce::Image::PixelFormat format;
        juce::Point<int> origin;
        bool holed;
    };
    const Context contexts[] = {
        {"ARGB", juce::Image::ARGB, {}, false},
        {"RGB", juce::Image::RGB, {}, false},
        {"ARGB placed and holed", juce::Image::ARGB, {37, 11}, true},
        {"RGB placed and holed", juce::Image::RGB, {37, 11}, true},
        {"single channel", juce::Image::SingleChannel, {5, 3}, false},
    };
    const auto paintIn = [&] (const Context& c)
    {
        const auto w = p.strip->getWidth(), h = p.strip->getHeight();
        juce::Image image (c.format, w + 2 * c.origin.x, h + 2 * c.origin.y, true);
        juce::Graphics g (image);
        g.setOrigin (c.origin);
        g.reduceClipRegion (p.strip->getLocalBounds());
        if (c.holed)
            g.excludeClipRegion ({w / 3, h / 4, w / 3, h / 2});
        p.strip->paintEntireComponent (g, true);
        return image;
    };
    for (const auto& step : steps)
    {
        step.change();
        // Two frames each way, so that both of the strip's alternating images are compared.
        for (int frame = 0; frame < 2; ++frame)
            for (const auto& context : contexts)
            {
                // The other kinds of context once a step.
                if ((frame > 0 && &context != contexts)
                    || (p.strip->getHeight() > p.strip->getWidth() && context.origin != juce::Point<int>()))
                    continue;
                p.strip->composeFrames = true;
                const auto composed = paintIn (context);
                p.strip->composeFrames = false;
                const auto straight = paintIn (context);
                EXPECT_EQ (firstDifference (composed, straight), "") << step.name << ", " << context.name << ", frame " << frame;
            }
    }
    p.strip->composeFrames = true;
    parent.removeChildComponent (p.strip.get());
}
