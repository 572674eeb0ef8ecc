// What the audio callback changes reaches the message thread through the processors' polled hand-offs, never
// through a message posted from the callback (posting can allocate there): a value object's asynchronous
// notification, the compressor's change message and latency report, the instrument's mirrored "Crossfade" and
// "Scratch" while a view listens to them, and a parameter's state tree. Each callback here runs on the message
// thread, as offline renders and some hosts run it, so a post would be seen pending right after it.
#include "deck/Turntable.h"
#include "deck/TurntableManager.h"
#include "effects/dynamics/CompressorProcessor.h"
#include "framework/AudioCallbackScope.h"
#include "framework/MidiParam.h"
#include "app/QuillonProcessor.h"

#include "framework/SharedDataTestSupport.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <tuple>

using ql::test::countAllocations;
using ql::test::pumpUntil;

namespace
{
struct Counter : juce::ChangeListener, ParameterValueObject::Listener, juce::ValueTree::Listener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    void valueObjectChanged (ParameterValueObject&) override { ++count; }
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { ++count; }
    int count = 0;
};

MidiParam* hostParamNamed (juce::AudioProcessor& processor, const juce::String& name)
{
    for (auto* param : processor.getParameters())
        if (param->getName (100) == name)
            return dynamic_cast<MidiParam*> (param);
    return nullptr;
}

struct Path
{
    juce::String name;
    std::function<void()> inCallback; // what the audio callback does
    std::function<void()> deliverPosted; // delivers at once whatever the callback posted
    std::function<bool()> arrived;       // the change reached the message thread
    std::function<void()> detach;
};
} // namespace

TEST (AudioThreadHandOff, CallbackChangesReachTheMessageThreadThroughTheHandOffsAlone)
{
    auto compressor = std::make_unique<CompressorProcessor>();
    compressor->autoLoadDefaultPreset = false;
    compressor->prepareToPlay (48000.0, 512);

    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
    std::unique_ptr<QuillonProcessor> instrument (static_cast<QuillonProcessor*> (createPluginFilter()));
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    instrument->prepareToPlay (48000.0, 512);
    ASSERT_TRUE (pumpUntil ([&] { return ! instrument->isBusy(); }));

    std::vector<std::unique_ptr<Counter>> counters;
    const auto counter = [&counters] { return counters.emplace_back (std::make_unique<Counter>()).get(); };
    std::vector<Path> paths;

    {
        auto* vo = compressor->params[CompressorProcessor::ratioIndex]->getValueObject();
        auto* c = counter();
        vo->addListener (c);
        paths.push_back ({ "value object notification", [vo] { vo->notifyListeners (false); },
                           [vo] { vo->handleUpdateNowIfNeeded(); }, [c] { return c->count > 0; },
                           [vo, c] { vo->removeListener (c); } });
    }
    {
        auto* c = counter();
        compressor->addChangeListener (c);
        auto* p = compressor.get();
        paths.push_back ({ "compressor parameter change",
                           [p] { p->params[CompressorProcessor::lookaheadIndex]->setPlainValue (5.0f); },
                           [p] { p->dispatchPendingMessages(); },
                           [p, c] { return c->count > 0 && p->getLatencySamples() == 240; },
                           [p, c] { p->removeChangeListener (c); } });
    }
    for (const auto& [name, source, value] :
         { std::tuple { juce::String ("Crossfade"), &instrument->getDeckManager().getCrossfaderParam(), 0.8f },
           std::tuple { juce::String ("Scratch"), &instrument->getDeck().getParam (Turntable::freqTargetParam), 2.0f } })
    {
        auto* mirror = hostParamNamed (*instrument, name);
        ASSERT_NE (mirror, nullptr) << name;
        auto* view = counter();
        mirror->addChangeListener (view);
        paths.push_back ({ "mirrored " + name, [source = source, value = value] { source->setPlainValue (value); },
                           [mirror] { mirror->dispatchPendingMessages(); }, [view] { return view->count > 0; },
                           [mirror, view] { mirror->removeChangeListener (view); } });
    }
    {
        auto* param = compressor->params[CompressorProcessor::thresholdIndex];
        auto* c = counter();
        param->stateTree.addListener (c);
        paths.push_back ({ "parameter state tree", [param] { param->setPlainValue (-12.0f); }, [] {},
                           [param, c]
                           {
                               return c->count > 0
                                   && (double) param->stateTree.getProperty ("value") == (double) param->getValue();
                           },
                           [param, c] { param->stateTree.removeListener (c); } });
    }

    // Hand-offs and posts of the set-up above are out of the way first.
    ql::test::pumpMessages (100);
    for (auto& c : counters)
        c->count = 0;

    for (auto& path : paths)
    {
        SCOPED_TRACE (path.name.toStdString());
        const auto allocations = countAllocations ([&]
                                                   {
                                                       const AudioCallbackScope callback;
                                                       path.inCallback();
                                                   });
        EXPECT_EQ (allocations, 0u);
        path.deliverPosted();
        EXPECT_FALSE (path.arrived()) << "posted from the callback, or handled inside it";
        EXPECT_TRUE (pumpUntil (path.arrived)) << "never reached the message thread";
        path.detach();
    }
}

// A learned controller moving a parameter inside the audio callback: the parameter's gesture state would notify
// through a posted message, so the host hears the gesture from the processor's hand-off instead and the gesture
// state never changes in the callback (whether a post allocates depends on what JUCE's message queue last held,
// so a count of allocations alone catches this only some of the time).
TEST (AudioThreadHandOff, ALearnedControllerInTheCallbackReachesTheHostGestureThroughTheHandOff)
{
    auto compressor = std::make_unique<CompressorProcessor>();
    compressor->autoLoadDefaultPreset = false;
    compressor->prepareToPlay (48000.0, 512);
    ASSERT_TRUE (pumpUntil ([&] { return ! compressor->isBusy(); }));

    auto* param = compressor->params[CompressorProcessor::thresholdIndex];
    ASSERT_FALSE (param->defersChanges);
    param->addMidiMapEntry (MidiMapEntry::fromMessage (juce::MidiMessage::controllerEvent (1, 20, 0)));

    struct Listeners : juce::AudioProcessorParameter::Listener, juce::Value::Listener
    {
        void parameterValueChanged (int, float) override {}
        void parameterGestureChanged (int, bool starting) override { began += starting ? 1 : 0; }
        void valueChanged (juce::Value&) override { ++gestureStateChanges; }
        int began = 0, gestureStateChanges = 0;
    } listeners;
    param->addListener (&listeners);
    juce::Value gesture (param->getValueObject()->gestureOpen);
    gesture.addListener (&listeners);
    ql::test::pumpMessages (100);

    const auto before = param->getValue();
    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 20, 100), 10);
    compressor->processBlock (buffer, midi);

    EXPECT_NE (param->getValue(), before) << "the learned controller moved nothing";
    EXPECT_TRUE (pumpUntil ([&] { return listeners.began > 0; })) << "the host never heard the gesture";
    ql::test::pumpMessages (100);
    EXPECT_EQ (listeners.gestureStateChanges, 0) << "the gesture state changed in the callback and posted its news";
    EXPECT_FALSE ((bool) gesture.getValue());
    gesture.removeListener (&listeners);
    param->removeListener (&listeners);
}
