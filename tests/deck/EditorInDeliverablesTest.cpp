// The deck's editor content as the deliverables show it: the standalone program's window started in process, the
// plug-in's frame built in process, and the built VST3 module's editor embedded by JUCE's own VST3 host.
#include "TestLocations.h"
#include "DeckViewTestSupport.h"

#include "app/QL_PluginStandaloneApp.h"
#include "support/ChildProcesses.h"

using namespace ql::test;

namespace
{
// The frame on a desktop window of its own for as long as the scope lasts, once its first paint has happened.
struct FrameOnScreen
{
    explicit FrameOnScreen (juce::Component& frame) : frame (frame)
    {
        frame.addToDesktop (0);
        frame.setVisible (true);
        EXPECT_TRUE (pumpUntil ([this] { return MySharedData::getInstance()->editorHasPainted.load(); }, 10000));
    }
    ~FrameOnScreen() { frame.removeFromDesktop(); }
    juce::Component& frame;
};

// The sizes of the X windows under a window (not the window itself), as `xwininfo -tree` lists them.
juce::Array<juce::Point<int>> childWindowSizes (juce::ComponentPeer& peer)
{
    const auto id = "0x" + juce::String::toHexString ((juce::pointer_sized_int) peer.getNativeHandle());
    juce::Array<juce::Point<int>> sizes;
    for (auto line : juce::StringArray::fromLines (runTool ("xwininfo -tree -id " + id)))
    {
        line = line.trim();
        if (! line.startsWith ("0x"))
            continue;
        // 0x1a00005 (has no name): ()  1100x400+0+0  +0+0
        const auto geometry = line.fromLastOccurrenceOf (")", false, false).trim().upToFirstOccurrenceOf ("+", false, false);
        if (geometry.containsChar ('x'))
            sizes.add ({ geometry.upToFirstOccurrenceOf ("x", false, false).getIntValue(),
                         geometry.fromFirstOccurrenceOf ("x", false, false).getIntValue() });
    }
    return sizes;
}
} // namespace

TEST (EditorInDeliverables, StandaloneWindowHoldsTheFrameWithTheContentAndNoDawButton)
{
    auto shared = MySharedData::getInstance();
    auto app = std::make_unique<QL_PluginStandaloneApp>();
    app->initialise ({});
    auto* window = app->getWindow();
    ASSERT_NE (window, nullptr);
    ASSERT_NE (app->getProcessor(), nullptr);

    auto* frame = dynamic_cast<AP_Editor*> (window->getContentComponent());
    ASSERT_NE (frame, nullptr);
    EXPECT_EQ (frame, app->getProcessor()->getActiveEditor());
    EXPECT_TRUE (pumpUntil ([&] { return shared->editorHasPainted.load(); }, 10000));
    expectFrameLayout (*frame, false);

    app->shutdown();
    app.reset();
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Undefined;
    pump (50);
}

TEST (EditorInDeliverables, PluginFrameAddsTheDawButton)
{
    auto processor = makePluginProcessor();
    ASSERT_EQ (processor->wrapperType, juce::AudioProcessor::wrapperType_VST3);
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditorIfNeeded());
    auto* frame = dynamic_cast<AP_Editor*> (editor.get());
    ASSERT_NE (frame, nullptr);
    {
        FrameOnScreen shown (*frame);
        expectFrameLayout (*frame, true);
    }
    editor.reset();
    processor.reset();
    pump (20);
}

TEST (EditorInDeliverables, BuiltVst3ModuleEmbedsAnEditorOfTheFramesSize)
{
    ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "the test needs an X display (run under xvfb-run)";
    const auto bundle = juce::File (QL_VST3_BINARY).getParentDirectory().getParentDirectory().getParentDirectory();
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundle.getFullPathName());
    ASSERT_EQ (found.size(), 1);
    juce::String error;
    auto plugin = format.createInstanceFromDescription (*found[0], 48000.0, 512, error);
    ASSERT_NE (plugin, nullptr) << error;
    EXPECT_TRUE (plugin->hasEditor());

    // The frame the plug-in builds in process, with no stored width: 1100 x 400.
    const juce::Point<int> frameSize (1100, 400);

    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    editor->addToDesktop (0);
    editor->setVisible (true);
    auto* peer = editor->getPeer();
    ASSERT_NE (peer, nullptr);

    // The plug-in's view sizes itself while the host's message loop runs.
    const bool embedded = pumpUntil ([&]
    {
        return editor->getWidth() == frameSize.x && editor->getHeight() == frameSize.y
               && childWindowSizes (*peer).contains (frameSize);
    }, 20000);
    EXPECT_TRUE (embedded) << editor->getWidth() << " x " << editor->getHeight();
    EXPECT_EQ (editor->getWidth(), frameSize.x);
    EXPECT_EQ (editor->getHeight(), frameSize.y);
    EXPECT_TRUE (childWindowSizes (*peer).contains (frameSize));

    editor->removeFromDesktop();
    editor.reset();
    plugin.reset();
    pump (50);
}
