// Plug-in windows under the test's X server: the editor each kind of processor gets (built-in effect, hosted
// plug-in without an editor, master processor with and without a shown editor), one window per processor,
// closing with the slot and with the master processor, and mouse input into a generic editor.
#include "app/QuillonProcessor.h"
#include "rack/PluginWindow.h"
#include "rack/RackTestSupport.h"
#include "ui/AP_Editor.h"
#include "ui/ControlTestSupport.h"
#include "ui/UiTestSupport.h"

using namespace ql::test::rack;

namespace
{
struct PluginWindows : public ::testing::Test
{
    void SetUp() override
    {
        ql::test::defaultStyleSheet();
        owner.host->prepareToPlay (48000.0, 512);
        slot = owner.host->getSlot (1);
    }

    void TearDown() override
    {
        PluginWindow::closeAll();
        pumpMessages (30);
    }

    static std::unique_ptr<QuillonProcessor> makeMaster()
    {
        std::unique_ptr<QuillonProcessor> processor (static_cast<QuillonProcessor*> (createPluginFilter()));
        processor->setAsMasterProcessor (true);
        return processor;
    }

    HostOwner owner;
    PluginReferencer::Ptr slot;
};

template <typename EditorClass>
EditorClass* contentOf (PluginWindow* window)
{
    return window != nullptr ? dynamic_cast<EditorClass*> (window->getContentComponent()) : nullptr;
}
} // namespace

TEST_F (PluginWindows, ABuiltInEffectGetsItsViewInAnEditorOfItsOwn)
{
    loadBuiltIn (*slot, GainProcessor::typeId);
    auto* gain = dynamic_cast<GainProcessor*> (slot->getProcessor());
    ASSERT_NE (gain, nullptr);

    slot->openEditor();
    ASSERT_EQ (PluginWindow::activeWindows.size(), 1);
    auto* window = PluginWindow::activeWindows[0];
    auto* editor = contentOf<AP_Editor> (window);
    ASSERT_NE (editor, nullptr);
    EXPECT_NE (dynamic_cast<GainUI*> (editor->getPanel()), nullptr);
    EXPECT_EQ (window->getName(), "Gain");
    EXPECT_EQ (gain->getActiveEditor(), nullptr);
    EXPECT_EQ (window->getTitleBarHeight(), 15);
    EXPECT_FALSE (window->isUsingNativeTitleBar());
    EXPECT_TRUE (window->isAlwaysOnTop());
    EXPECT_TRUE (window->isOnDesktop());

    // The window is the editor's own width plus 10. The frame rescales itself to the content area's width, and
    // the window is tall enough to show all of it, down to the 4 pixels under the scaled bar.
    auto fresh = std::unique_ptr<juce::AudioProcessorEditor> (gain->InternalPlugin::createEditor());
    EXPECT_EQ (window->getWidth(), fresh->getWidth() + 10);
    EXPECT_GE (window->getHeight(), fresh->getHeight() + 10);
    fresh.reset();
    const auto contentArea = window->getContentComponentBorder().subtractedFrom (window->getLocalBounds());
    EXPECT_EQ (editor->getBounds(), contentArea);
    auto& bar = editor->getLayout();
    const auto scale = bar.getTransform().mat00;
    EXPECT_FLOAT_EQ (scale, (float) contentArea.getWidth() / (float) bar.getWidth());
    EXPECT_EQ (editor->getHeight(), (int) ((float) (bar.getY() + bar.getHeight()) * scale) + 4);
    // Settled: a round of the message loop changes nothing.
    const auto settled = window->getBounds();
    pumpMessages (30);
    EXPECT_EQ (window->getBounds(), settled);
    EXPECT_EQ (editor->getBounds(), contentArea);

    // Opened again: the same window.
    slot->openEditor();
    EXPECT_EQ (PluginWindow::activeWindows.size(), 1);
    EXPECT_EQ (PluginWindow::activeWindows[0], window);
    EXPECT_EQ (PluginWindow::openFor (gain, PluginWindow::normal), window);

    // Clearing the slot closes it.
    juce::Component::SafePointer<PluginWindow> safe (window);
    slot->clear();
    pumpUntil ([&] { return ! slot->isLoaded(); }, 3000);
    pumpMessages (30);
    EXPECT_EQ (safe.getComponent(), nullptr);
    EXPECT_TRUE (PluginWindow::activeWindows.isEmpty());
}

TEST_F (PluginWindows, AHostedPluginWithoutAnEditorGetsTheGenericOneThatTakesMouseInput)
{
    auto description = listTestPlugin();
    ASSERT_NE (description, nullptr);
    loadHosted (*slot, *description);
    ASSERT_TRUE (slot->isLoaded());

    slot->openEditor();
    ASSERT_EQ (PluginWindow::activeWindows.size(), 1);
    auto* generic = contentOf<juce::GenericAudioProcessorEditor> (PluginWindow::activeWindows[0]);
    ASSERT_NE (generic, nullptr);
    EXPECT_EQ (PluginWindow::activeWindows[0]->getName(), "QlTestPlugin");

    // A drag on the "Gain" slider to its right end.
    juce::Slider* gainSlider = nullptr;
    std::function<void (juce::Component&)> find = [&] (juce::Component& c) {
        for (auto* child : c.getChildren())
        {
            if (auto* s = dynamic_cast<juce::Slider*> (child); s != nullptr && gainSlider == nullptr)
                gainSlider = s;
            find (*child);
        }
    };
    find (*generic);
    ASSERT_NE (gainSlider, nullptr);
    const auto y = (float) gainSlider->getHeight() / 2.0f;
    const juce::Point<float> start (2.0f, y), end ((float) gainSlider->getWidth() + 200.0f, y);
    gainSlider->mouseDown (ql::test::mouseAt (*gainSlider, start, start));
    for (float x = start.x; x <= end.x; x += 20.0f)
        gainSlider->mouseDrag (ql::test::mouseAt (*gainSlider, {x, y}, start, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), true));
    gainSlider->mouseDrag (ql::test::mouseAt (*gainSlider, end, start, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), true));
    gainSlider->mouseUp (ql::test::mouseAt (*gainSlider, end, start, juce::ModifierKeys(), true));
    pumpMessages (200);

    auto* pluginGain = slot->getProcessor()->getParameters()[0];
    EXPECT_EQ (pluginGain->getName (32), "Gain");
    EXPECT_FLOAT_EQ (pluginGain->getValue(), 1.0f);
    EXPECT_TRUE (pumpUntil ([&] { return std::abs (slot->getEffect()->params[0]->getPlainValue() - 12.0f) < 1.0e-3f; }));

    // Replacing the effect closes the window.
    juce::Component::SafePointer<PluginWindow> safe (PluginWindow::activeWindows[0]);
    loadBuiltIn (*slot, GainProcessor::typeId);
    EXPECT_EQ (safe.getComponent(), nullptr);
    EXPECT_TRUE (PluginWindow::activeWindows.isEmpty());
}

TEST_F (PluginWindows, TheMasterProcessorsEditorIsNeverTakenOverAndTheWindowsCloseWithIt)
{
    auto master = makeMaster();

    // No editor yet: the window shows its own, as the active editor; closing the window lets it go.
    auto* window = PluginWindow::openFor (master.get(), PluginWindow::normal);
    ASSERT_NE (window, nullptr);
    auto* own = contentOf<juce::AudioProcessorEditor> (window);
    ASSERT_NE (own, nullptr);
    EXPECT_EQ (dynamic_cast<juce::GenericAudioProcessorEditor*> (own), nullptr);
    EXPECT_EQ (master->getActiveEditor(), own);

    window->closeButtonPressed();
    EXPECT_EQ (master->getActiveEditor(), nullptr);
    EXPECT_TRUE (PluginWindow::activeWindows.isEmpty());

    window = PluginWindow::openFor (master.get(), PluginWindow::normal);
    ASSERT_NE (window, nullptr);
    EXPECT_NE (master->getActiveEditor(), nullptr);
    EXPECT_EQ (master->getActiveEditor(), window->getContentComponent());
    PluginWindow::closeFor (master.get());
    EXPECT_EQ (master->getActiveEditor(), nullptr);

    // An editor already shown elsewhere keeps its owner: the window gets the generic editor.
    std::unique_ptr<juce::AudioProcessorEditor> shown (master->createEditorIfNeeded());
    ASSERT_NE (shown, nullptr);
    window = PluginWindow::openFor (master.get(), PluginWindow::normal);
    ASSERT_NE (contentOf<juce::GenericAudioProcessorEditor> (window), nullptr);
    EXPECT_EQ (master->getActiveEditor(), shown.get());
    EXPECT_EQ (shown->getParentComponent(), nullptr);

    // Destroying the master closes every plug-in window, also those of other processors.
    loadBuiltIn (*slot, GainProcessor::typeId);
    slot->openEditor();
    EXPECT_EQ (PluginWindow::activeWindows.size(), 2);
    master->editorBeingDeleted (shown.get());
    shown.reset();
    master.reset();
    EXPECT_TRUE (PluginWindow::activeWindows.isEmpty());
}
