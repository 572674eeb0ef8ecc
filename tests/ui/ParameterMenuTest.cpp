/*
 * Checks a slider's parameter menu without opening it: the menu is built, flattened into entries
 * and compared by id and text, and a choice is played by handing its id straight to the slider's
 * static result handlers. The effect is then read from the parameter, or from the windows that
 * appear on the desktop. Larger ids carry a number on top of a base: 20000 for mappings, 30000 for
 * link targets, 40000 for pitch masks, 50000 for beat quantisation and 60000 for base keys. The
 * last test works the parameter editor itself through its range slider, monitor and mapping list.
 */
#include "ControlTestSupport.h"

#include "effects/dynamics/GainProcessor.h"
#include "modulation/ModLinkViewer.h"
#include "ui/AP_Editor.h"
#include "ui/ParameterEditor.h"
#include "ui/Screen.h"
#include "ui/SettingsWindow.h"

using namespace ql::test;

namespace
{
// Fills a menu for the slider's own parameter and returns it unshown. Each call builds it anew, so
// it reflects the parameter's state at that moment.
juce::PopupMenu parameterMenu (QL_Slider& slider, bool developer)
{
    juce::PopupMenu menu;
    slider.showParameterMenu (menu, slider.getParam(), developer);
    return menu;
}

// The GainProcessor's editor on screen, with its one knob.
struct GainEditorOnScreen
{
    GainEditorOnScreen() : frame (gain.createEditor()), screen (*frame, { 200, 200, frame->getWidth(), frame->getHeight() })
    {
        auto* ui = dynamic_cast<GainUI*> (dynamic_cast<AP_Editor&> (*frame).getPanel());
        knob = ui->getSliders().front().get();
    }
    // The order of these members matters: the frame is made by the gain processor and the screen
    // shows the frame, so each must be built after the one above it and destroyed before it.
    GainProcessor gain;
    std::unique_ptr<juce::AudioProcessorEditor> frame;
    OnScreen screen;
    // Not owned here: the panel's slider list holds the knob, so the pointer is good only while
    // the frame lives.
    QL_Slider* knob = nullptr;
};
} // namespace

TEST (ParameterMenu, StartsWithLearnOrWithTheDebugLines)
{
    EditorShowing editor;
    ControlProcessor processor;
    QL_Slider slider (&processor.param());

    const auto plain = entriesOf (parameterMenu (slider, false));
    ASSERT_FALSE (plain.empty());
    EXPECT_EQ (plain[0].text, "Learn");
    EXPECT_TRUE (plain[0].isSubMenu);

    const auto developer = entriesOf (parameterMenu (slider, true));
    // Six debug commands, then an entry with id 0, which JUCE reserves for a menu closed without a
    // choice. These fill places 0 to 6, so "Learn" moves from place 0 to place 7.
    const std::vector<int> debugIds = { 1111, 1112, 1113, 1114, 1115, 1120, 0 };
    ASSERT_GT (developer.size(), debugIds.size());
    for (size_t i = 0; i < debugIds.size(); ++i)
        EXPECT_EQ (developer[i].id, debugIds[i]) << i;
    EXPECT_EQ (developer[7].text, "Learn");

    processor.setAsMasterProcessor (true); // a mirror names the master processor's parameter as its source
    MidiParam mirror ("Mirror", processor.param());
    ASSERT_EQ (mirror.getMirrorSource(), &processor.param());
    QL_Slider mirrorSlider (&mirror);
    const auto mirrored = entriesOf (parameterMenu (mirrorSlider, true));
    // The same list with 1117 added between 1115 and 1120, the one debug entry that a parameter
    // with a mirror source gains.
    const std::vector<int> mirrorIds = { 1111, 1112, 1113, 1114, 1115, 1117, 1120, 0 };
    for (size_t i = 0; i < mirrorIds.size(); ++i)
        EXPECT_EQ (mirrored[i].id, mirrorIds[i]) << i;
}

TEST (ParameterMenu, CrossfadeInversionIsTickedAfterItsResult)
{
    EditorShowing editor;
    MidiParam crossfade ("crossfade", juce::NormalisableRange<float> (0.0f, 1.0f));
    QL_Slider slider (&crossfade);

    // Builds the menu again on every call, because a tick is fixed when the menu is built. A
    // missing entry comes back with id -1 and no text, so the text check fails instead of the tick
    // check passing by accident.
    auto findTwelve = [&]
    {
        for (const auto& e : entriesOf (parameterMenu (slider, false)))
            if (e.id == 12)
                return e;
        return MenuEntry { -1, {}, false, false };
    };

    EXPECT_EQ (findTwelve().text, "Hamster Style (inverted)");
    EXPECT_FALSE (findTwelve().ticked);
    QL_Slider::handleParameterMenuResult (12, &slider);
    EXPECT_TRUE (crossfade.isInverted());
    EXPECT_TRUE (findTwelve().ticked);

    // Elsewhere the entry is the "Invert" item.
    ControlProcessor processor;
    QL_Slider plain (&processor.param());
    bool found = false;
    for (const auto& e : entriesOf (parameterMenu (plain, false)))
        found = found || (e.id == 12 && e.text == "Invert");
    EXPECT_TRUE (found);
}

TEST (ParameterMenu, QuantisationTitlesAndResults)
{
    EditorShowing editor;
    // A parameter with both a beat and a pitch mode needs two titles to tell the quantisations
    // apart; with one mode the plain title is enough. Whole lists are compared, so a surplus title
    // or beat after pitch fails too.
    struct Case
    {
        bool beat, pitch;
        std::vector<juce::String> titles;
    };
    const Case cases[] = {
        { true, true, { "Beat Quantization", "Pitch Quantization" } },
        { true, false, { "Quantization" } },
        { false, true, { "Quantization" } },
    };
    for (const auto& c : cases)
    {
        ControlProcessor processor;
        auto& p = processor.param();
        if (c.beat)
            p.setModeRange (ParameterValueObject::BEAT, juce::NormalisableRange<float> (0.015625f, 4.0f));
        if (c.pitch)
            p.setModeRange (ParameterValueObject::PITCH, juce::NormalisableRange<float> (-24.0f, 24.0f), 0, true);
        QL_Slider slider (&p);

        std::vector<juce::String> titles;
        for (const auto& e : entriesOf (parameterMenu (slider, false)))
            if (e.text.contains ("Quantization"))
                titles.push_back (e.text);
        EXPECT_EQ (titles, c.titles);
    }

    ControlProcessor processor;
    auto& p = processor.param();
    p.setModeRange (ParameterValueObject::BEAT, juce::NormalisableRange<float> (0.015625f, 4.0f));
    p.setModeRange (ParameterValueObject::PITCH, juce::NormalisableRange<float> (-24.0f, 24.0f), 0, true);
    QL_Slider slider (&p);

    // The menu stays in a local because findSubMenu gives back a pointer, which is still read
    // after this statement.
    const auto menu = parameterMenu (slider, false);
    const auto* baseKey = findSubMenu (menu, "Base Key");
    ASSERT_NE (baseKey, nullptr);
    const auto keys = entriesOf (*baseKey);
    ASSERT_EQ (keys.size(), 12u);
    EXPECT_EQ (keys[3].id, 60003);
    EXPECT_EQ (keys[3].text, "Eb");

    // The handler takes the base off each id: 50003 leaves step 3, 42741 leaves mask 2741, and
    // 60003 leaves key 3, the "Eb" entry above.
    QL_Slider::handleParameterMenuResult (50003, &slider);
    EXPECT_EQ (p.getValueObject()->getBeatQuantisation(), 3);
    QL_Slider::handleParameterMenuResult (42741, &slider);
    EXPECT_EQ (p.getValueObject()->getPitchMask(), 2741);
    QL_Slider::handleParameterMenuResult (60003, &slider);
    EXPECT_EQ (p.getValueObject()->getModeRecord (ParameterValueObject::PITCH).baseKey, 3);
}

TEST (ParameterMenu, MappingEntriesStayApartFromTheMenusOwnIds)
{
    EditorShowing editor;
    GainEditorOnScreen shown;
    auto& knob = *shown.knob;
    auto& p = *knob.getParam();
    // Twelve mappings are enough to reach 11 and 12 if they were numbered from a small id, and
    // those are the menu's own commands for the link viewer and inversion. Counted from 20000 they
    // end at 20011.
    for (int cc = 1; cc <= 12; ++cc)
        p.addMidiMapEntry (MidiMapEntry (juce::MidiMessage::controllerEvent (1, cc, 64), {}));

    const auto menu = parameterMenu (knob, false);
    const auto* learn = findSubMenu (menu, "Learn");
    ASSERT_NE (learn, nullptr);
    std::vector<int> mappingIds;
    for (auto id : allIdsOf (*learn))
        if (id >= 20000)
            mappingIds.push_back (id);
    // Sorted so that the checks on the first and last id do not depend on the order in which the
    // menu lists the mappings.
    std::sort (mappingIds.begin(), mappingIds.end());
    ASSERT_EQ (mappingIds.size(), 12u);
    EXPECT_EQ (mappingIds.front(), 20000);
    EXPECT_EQ (mappingIds.back(), 20011);

    // Results that change nothing.
    const auto value = p.getValue();
    // 20005 belongs to an existing mapping and 0 means the menu was dismissed; neither may touch
    // the value, the inversion or the mappings.
    for (const int result : { 20005, 0 })
    {
        QL_Slider::handleParameterMenuResult (result, &knob);
        EXPECT_EQ (p.getValue(), value);
        EXPECT_FALSE (p.isInverted());
        EXPECT_EQ (p.getMidiMap().size(), 12u);
    }

    // 11: the link viewer.
    const auto viewersBefore = onDesktop<ModLinkViewer>().size();
    QL_Slider::handleParameterMenuResult (11, &knob);
    auto viewers = onDesktop<ModLinkViewer>();
    ASSERT_EQ (viewers.size(), viewersBefore + 1);
    EXPECT_EQ (viewers.back()->getParam(), &p);
    // Deleted by hand so that the viewer does not stay open during the steps that follow.
    delete viewers.back();

    // 12: inversion.
    QL_Slider::handleParameterMenuResult (12, &knob);
    EXPECT_TRUE (p.isInverted());
    QL_Slider::handleParameterMenuResult (12, &knob);
    EXPECT_FALSE (p.isInverted());

    // 13: the parameter editor in a settings window inside a screen.
    QL_Slider::handleParameterMenuResult (13, &knob);
    auto screens = onDesktop<Screen>();
    ASSERT_EQ (screens.size(), 1u);
    auto* window = dynamic_cast<SettingsWindow*> (screens[0]->getContent());
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getTitle(), "Parameter");
    auto* detail = dynamic_cast<ParameterEditor*> (window->getContent());
    ASSERT_NE (detail, nullptr);
    EXPECT_EQ (detail->getWidth(), 420);
    EXPECT_EQ (detail->getHeight(), 400);

    // Hiding the window closes the screen.
    window->setVisible (false);
    // The message loop runs before the desktop is asked again. The pointers taken earlier are not
    // used from here on, as closing may have destroyed what they point to.
    pump (100);
    EXPECT_TRUE (onDesktop<Screen>().empty());
}

TEST (ParameterMenu, AResultForADeletedSliderChangesNothing)
{
    EditorShowing editor;
    ControlProcessor processor;
    auto& p = processor.param();
    auto slider = std::make_unique<QL_Slider> (&p);
    // forComponent keeps only a weak reference to the slider, so once the slider is gone the
    // handler is called with a null pointer and has to ignore the result. Result 12 would
    // otherwise invert the parameter, which makes the check below meaningful.
    std::unique_ptr<juce::ModalComponentManager::Callback> callback (
        juce::ModalCallbackFunction::forComponent (&QL_Slider::handleParameterMenuResult, slider.get()));
    slider.reset();
    callback->modalStateFinished (12);
    EXPECT_FALSE (p.isInverted());
}

TEST (ParameterMenu, RelinkingKeepsOrTakesTheName)
{
    EditorShowing editor;
    struct Case
    {
        const char* hostName;
        const char* expectedName;
    };
    for (const auto& c : { Case { "Mod 1", "Mod 1" }, Case { "Cutoff", "Target" } })
    {
        SCOPED_TRACE (c.hostName);
        ControlProcessor owner;
        auto* target = owner.params.add (new MidiParam ("Target", juce::NormalisableRange<float> (0.0f, 1.0f)));
        target->setPlainValue (0.9f);
        MidiParam shown (c.hostName, juce::NormalisableRange<float> (0.0f, 1.0f));
        QL_Slider slider (&shown);
        // The shown parameter stands alone, so the slider is told whose list the link ids count
        // through: 30000 plus the target's index in it.
        slider.paramOwner = &owner;

        QL_Slider::handleParameterMenuResult (30000 + owner.params.indexOf (target), &slider);
        // Linking shares the target's value object instead of copying its value, which is why the
        // shown parameter reads 0.9 at once.
        EXPECT_EQ (shown.getValueObject(), target->getValueObject());
        EXPECT_FLOAT_EQ (shown.getValue(), 0.9f);
        EXPECT_EQ (shown.getParamName(), c.expectedName);
    }
}

TEST (ParameterMenu, ValueNameResults)
{
    EditorShowing editor;
    struct Case
    {
        const char* name;
        juce::StringArray choices;
        bool isChoice;
        int result;
        float expectedPlain;
    };
    // Results count from 1, and 0 leaves the starting value of 1. With isChoice set, the text
    // itself gives the value: "1/8" is 0.125 and "off" is 0. Without it the position does: "Low"
    // is index 1 of 0 to 2, so halfway along 0 to 4, which is 2. A single label has no such
    // spacing and gives the start of the range.
    const Case cases[] = {
        { "numeric 1/8", { "off", "1/8", "2" }, true, 2, 0.125f },
        { "numeric off", { "off", "1/8", "2" }, true, 1, 0.0f },
        { "numeric 2", { "off", "1/8", "2" }, true, 3, 2.0f },
        { "numeric dismissed", { "off", "1/8", "2" }, true, 0, 1.0f },
        { "labels", { "Off", "Low", "High" }, false, 2, 2.0f },
        { "labels dismissed", { "Off", "Low", "High" }, false, 0, 1.0f },
        { "single label", { "Only" }, false, 1, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ControlProcessor processor;
        auto& p = processor.param();
        p.setRange (0.0f, 4.0f);
        p.setPlainValue (1.0f);
        p.choices = c.choices;
        p.isChoice = c.isChoice;
        QL_Slider slider (&p);
        QL_Slider::handleValueNameMenuResult (c.result, &slider);
        EXPECT_NEAR (p.getPlainValue(), c.expectedPlain, 1.0e-6f);
    }
}

TEST (ParameterEditor, RangeThumbsLearnAndFineMode)
{
    EditorShowing editor;
    ControlProcessor processor;
    auto& p = processor.param();
    p.setRange (-12.0f, 12.0f);
    p.setCurrentRange (-6.0f, 6.0f);

    ParameterEditor detail (&p);
    auto& range = detail.getRangeSlider();
    // The thumbs show the current range as fractions of the full one: (-6 + 12) / 24 = 0.25 and (6
    // + 12) / 24 = 0.75.
    EXPECT_DOUBLE_EQ (range.getMinValue(), 0.25);
    EXPECT_DOUBLE_EQ (range.getMaxValue(), 0.75);

    // Without a press on the slider, a change of the thumbs leaves the parameter alone.
    range.setMinAndMaxValues (0.1, 0.9, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (p.getCurrentRange().start, -6.0f);

    range.mouseDown (mouseAt (range, { 5, 10 }, { 5, 10 }));
    // The start becomes -12. An end at 0.05 would be -10.8, but the result is -9.6, which is 0.1
    // of the 24 wide range above the start: a range this narrow is widened.
    range.setMinAndMaxValues (0.0, 0.05, juce::sendNotificationSync);
    range.mouseUp (mouseAt (range, { 5, 10 }, { 5, 10 }));
    EXPECT_NEAR (p.getCurrentRange().start, -12.0f, 1.0e-4f);
    EXPECT_NEAR (p.getCurrentRange().end, -9.6f, 1.0e-4f);

    // "learn" takes the message selected in the monitor.
    editor.shared->recordRecentMidi (juce::MidiMessage::controllerEvent (1, 7, 100));
    auto& monitor = detail.getMonitor();
    monitor.mouseDown (mouseAt (monitor, { 10, 5 }, { 10, 5 }));
    detail.getLearnButton().triggerClick();
    // triggerClick only posts the click, so the message loop must run before the mapping can be
    // there.
    pump (50);
    auto map = p.getMidiMap();
    ASSERT_EQ (map.size(), 1u);
    EXPECT_TRUE (map[0].message.isController());
    EXPECT_EQ (map[0].message.getControllerNumber(), 7);

    // A click in the second row toggles the second mapping's fine mode.
    p.addMidiMapEntry (MidiMapEntry (juce::MidiMessage::controllerEvent (1, 9, 100), {}));
    auto& mapUI = detail.getMapUI();
    mapUI.mouseDown (mouseAt (mapUI, { 10, 25 }, { 10, 25 }));
    // The map is read again, since the earlier copy lacks the second mapping. Controller 9 must be
    // fine and controller 7 must not.
    for (const auto& entry : p.getMidiMap())
        EXPECT_EQ (entry.fine, entry.message.getControllerNumber() == 9) << entry.message.getDescription();
}
