/*
 * The text a slider shows for its value is checked, and so is the value it takes from typed text.
 * The first two tests run tables, with a fresh processor and slider for each row so that no
 * setting carries over. The last follows the label as it changes from name to value and back.
 */
#include "ControlTestSupport.h"

using namespace ql::test;

namespace
{
// The set-up runs on a new parameter before the value is stored and the slider is built. The plain
// value is in the parameter's own units, not normalised.
struct TextCase
{
    const char* name;
    std::function<void (MidiParam&)> setUp;
    float plainValue;
    juce::String expected;
};

// The sync type is what turns a number into a note length: the unquantised case uses the same
// range without it and shows 0.25 as a plain number.
void beatQuantised (MidiParam& p)
{
    p.setModeRange (ParameterValueObject::BEAT, juce::NormalisableRange<float> (0.0f, 4.0f));
    p.setSyncType (3);
}

void units (MidiParam& p, float start, float end, const juce::String& u)
{
    p.setRange (start, end);
    p.setUnits (u);
}
} // namespace

TEST (SliderValueText, PrefixNumberAndUnits)
{
    EditorShowing editor;
    // The symbols are spelled as UTF-8 bytes. A hex escape runs on over any hex digit that
    // follows, so the next character must not be one; s and the colon are fine.
    const juce::String micro = juce::CharPointer_UTF8 ("5 \xc2\xb5s");
    const juce::String infinity = juce::CharPointer_UTF8 ("\xe2\x88\x9e:1 ");

    // Beat values count whole measures: a quarter is 0.25, its triplet 0.25 * 2 / 3 = 1 / 6, its
    // dotted form 0.25 * 1.5 = 3 / 8. A ratio shows 1 / (1 - value), so 0.75 reads 4.0 and 1.0,
    // which would divide by zero, reads as infinity.
    const std::vector<TextCase> cases = {
        { "quarter", beatQuantised, 0.25f, "1/4 " },
        { "triplet", beatQuantised, 1.0f / 6.0f, "1/4 trip" },
        { "dotted", beatQuantised, 3.0f / 8.0f, "1/4 dot" },
        { "two bars", beatQuantised, 2.0f, "2 meas" },
        { "unquantised measures",
          [] (MidiParam& p)
          {
              p.setModeRange (ParameterValueObject::BEAT, juce::NormalisableRange<float> (0.0f, 4.0f));
              p.setUnits ("meas");
          },
          0.25f, "0.25 meas" },
        { "kHz", [] (MidiParam& p) { units (p, 0.0f, 20000.0f, "Hz"); }, 1500.0f, "1.5 kHz" },
        { "seconds", [] (MidiParam& p) { units (p, 0.0f, 5000.0f, "ms"); }, 2500.0f, "2.5 s" },
        { "microseconds", [] (MidiParam& p) { units (p, 0.0f, 5000.0f, "ms"); }, 0.005f, micro },
        { "decibels", [] (MidiParam& p) { units (p, -12.0f, 12.0f, "dB"); }, -2.5f, "-2.5 dB" },
        { "percent", [] (MidiParam& p) { units (p, 0.0f, 100.0f, "%"); }, 12.34f, "12 %" },
        { "ratio", [] (MidiParam& p) { p.displayPrefix = ":1"; }, 0.75f, "4.0:1 " },
        { "infinite ratio", [] (MidiParam& p) { p.displayPrefix = ":1"; }, 1.0f, infinity },
        { "note", [] (MidiParam& p) { units (p, 0.0f, 127.0f, "semis"); }, 61.0f, "Db4" },
        { "value name", [] (MidiParam& p) { p.choices = { "Off", "Low", "High" }; }, 0.6f, "Low" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ControlProcessor processor;
        auto& p = processor.param();
        c.setUp (p);
        // Stored as is, past quantisation, so each text rule is seen on its own.
        p.getValueObject()->setValueAtTime (c.plainValue, false);
        QL_Slider slider (&p);
        EXPECT_EQ (slider.getLabel().getValueText(), c.expected);
    }
}

TEST (SliderValueText, TypedEntries)
{
    EditorShowing editor;
    struct Case
    {
        const char* typed;
        float start, end;
        bool ratio;
        float expected;
    };
    // A typed ratio is turned back, 1 - 1 / 4 = 0.75, and -3.5 stops at the range's start. The
    // entry with a unit leaves the value as it was, while an empty one counts as 0.
    const Case cases[] = {
        { "4", 0.0f, 1.0f, true, 0.75f },
        { "-3.5", -2.0f, 2.0f, false, -2.0f },
        { "3 dB", -2.0f, 2.0f, false, 1.0f },
        { "1e3", -2.0f, 2.0f, false, 1.0f },
        { "", -2.0f, 2.0f, false, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        ControlProcessor processor;
        auto& p = processor.param();
        p.setRange (c.start, c.end);
        // Set before typing, so that a refused entry can be told by the 1.0 it leaves behind.
        p.setPlainValue (1.0f);
        if (c.ratio)
            p.displayPrefix = ":1";
        QL_Slider slider (&p);
        juce::TextEditor typed;
        typed.setText (c.typed);
        // Called by hand with a separate text editor, so no real one has to be opened over the
        // label.
        slider.editorHidden (&slider.getLabel(), typed);
        EXPECT_NEAR (p.getPlainValue(), c.expected, 1.0e-6f);
    }
}

TEST (SliderValueText, TheLabelShowsTheValueAfterAChangeThenTheNameAgain)
{
    EditorShowing editor;
    ControlProcessor processor;
    auto& p = processor.param();
    p.setRange (0.0f, 100.0f);
    p.setUnits ("%");
    QL_Slider slider (&p);
    auto& label = slider.getLabel();
    EXPECT_EQ (label.getText(), "Amount");

    p.setPlainValue (40.0f);
    // Lets messages run for a moment, as the label does not have to follow the change within the
    // call that made it.
    pump (50);
    EXPECT_EQ (label.getText(), "40 %");
    EXPECT_TRUE (label.isTimerRunning());

    // Calling the callback directly stands for the timer running out; it has to restore the name
    // and stop the timer as well.
    label.timerCallback();
    EXPECT_EQ (label.getText(), "Amount");
    EXPECT_FALSE (label.isTimerRunning());
}
