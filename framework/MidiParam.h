#pragma once

#include "framework/AtomicColour.h"
#include "framework/MidiLearner.h"
#include "framework/ParamHandle.h"
#include "framework/ParameterValueObject.h"
#include "framework/PolledRequest.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>

// The parameter class of the whole system: a host-visible parameter whose state lives in a shared
// ParameterValueObject, with MIDI learn from its MidiLearner base and host change gestures. Two parameters
// can share one value object: a mirror shows the same value under another name.
class MidiParam : public MidiLearner,
                  public juce::RangedAudioParameter,
                  public ParameterValueObject::Listener,
                  public juce::Value::Listener,
                  public juce::Timer
{
public:
    using RangeMode = ParameterValueObject::RangeMode;

    // True at start; cleared under hosts that want gestures only from the message thread, each ending
    // 100 ms after the last value change.
    static inline std::atomic<bool> gesturesImmediate{true};

    MidiParam (const juce::String& name, juce::NormalisableRange<float> range);
    // A mirror: shares source's value object under another name.
    MidiParam (const juce::String& name, MidiParam& source);
    ~MidiParam() override;

    //==============================================================================
    void attachToValueObject (ParameterValueObject* object);
    void wrapHostParameter (MidiParam* other, bool copyName);
    void updateMirror();
    MidiParam* getMirrorSource() const { return mirrorSource.get(); }
    // What the modulation links to this parameter hold (see ParamHandle).
    ParamHandle::Anchor* getLinkAnchor() const noexcept { return linkAnchor.get(); }

    //==============================================================================
    void setNormalisedValue (float normalised, bool notify, double time);
    void setPlainValue (float x);
    // Sets exactly this plain value, whatever the inverted flag, and queues no timed value for it: for owners
    // that place the block's timed values themselves.
    void setPlainValueUnqueued (float x);
    float getPlainValue() const;
    float getNormalisedValue() const;
    ParameterValueObject* getValueObject() const noexcept { return valueObject.get(); }
    void setModOffset (float x);
    bool isModulated() const;
    float getPublishedModulation() const;
    float applySkew (float u) const;

    //==============================================================================
    juce::NormalisableRange<float> getMaxRange() const;
    juce::NormalisableRange<float> getCurrentRange() const;
    void setRange (float start, float end);
    void setCurrentRange (float start, float end);
    void setModeRange (RangeMode mode, juce::NormalisableRange<float> range, int baseKey = 0,
                       bool offersBaseKey = false);
    void setSkewFactor (double skew);
    void setSkewForCentre (double centre);
    void setDefaultValue (float x, bool isNormalised);
    void setUnits (const juce::String& u);
    juce::String getUnits() const;
    // The units as the audio thread may read them (never the text, which the message thread may be replacing).
    ParameterValueObject::UnitKind getUnitKind() const noexcept
    {
        return valueObject != nullptr ? valueObject->getUnitKind() : ParameterValueObject::UnitKind::other;
    }
    void setSyncType (int type);
    void setPitchQuantisation (int mask);
    void setBaseKey (int key);

    //==============================================================================
    void setEnabled (bool on);
    bool isEnabled() const;
    void beginChangeGesture();
    void endChangeGesture();
    bool isInGesture() const;

    //==============================================================================
    // Keyboard triggers: returns true when the key was learned or moved the parameter.
    bool handleKeyPress (const juce::KeyPress& key, bool isKeyDown);
    //==============================================================================
    // Parameters that the audio thread moves (the deck's, the crossfader's) set defersChanges: off the message
    // thread their change broadcasts and the host gestures of learned MIDI then only raise flags, which the
    // owner's message-thread timer turns into the change message and the gesture (flushDeferredChanges).
    // Posting from the audio thread could allocate there.
    bool defersChanges = false;
    void flushDeferredChanges();
    // The owning processor's hand-off: with one attached, every change broadcast, tree write and value object
    // notification made off the message thread (or inside an audio callback) waits for its timer, which calls
    // flushDeferredChanges. Attach and detach on the message thread.
    void setChangeHandOff (PolledRequest* handOff);

    //==============================================================================
    // State in value trees: the state child keyed by the learn id, and the settings version.
    void saveState (juce::ValueTree tree);
    void loadState (juce::ValueTree tree);
    void saveStateAndInverted (juce::ValueTree settingsTree);
    void loadStateAndMidiMap (juce::ValueTree settingsTree);

    //==============================================================================
    // The host's view.
    float getValue() const override;
    void setValue (float newValue) override;
    // Message thread, from the owner's timer: tells the host the value when it has moved since the host last
    // heard of it on the message thread. The audio thread, a load thread or another parameter sharing the value
    // object (a mirror's source) move it without reaching the host, or reach it only with the next block.
    void reportMovedValueToHost();
    float getDefaultValue() const override;
    juce::String getName (int maximumStringLength) const override;
    juce::String getLabel() const override;
    int getNumSteps() const override;
    bool isDiscrete() const override;
    bool isBoolean() const override;
    juce::String getText (float normalisedValue, int maximumStringLength) const override;
    float getValueForText (const juce::String& text) const override;
    bool isOrientationInverted() const override;
    bool isAutomatable() const override { return true; }
    bool isMetaParameter() const override { return isMeta; }
    juce::String getCurrentValueAsText() const override;
    const juce::NormalisableRange<float>& getNormalisableRange() const override;

    //==============================================================================
    // Learner operations: a mirror forwards them to its source, so learned MIDI belongs to the master
    // processor's parameter.
    bool isMapped() override;
    bool isLearning() override;
    void setLearning (bool shouldLearn) override;
    juce::KeyPress getMappedKey() override;
    void setMappedKey (const juce::KeyPress& key) override;
    MidiMap getMidiMap() override;
    void addMidiMapEntry (const MidiMapEntry& entry) override;
    void clearMidiMap() override;
    void applyMidiValue (float value, double time) override;
    int getMidiValue() override;

    void valueObjectChanged (ParameterValueObject& object) override;
    void valueChanged (juce::Value& value) override;
    void timerCallback() override;

    //==============================================================================
    juce::ValueTree stateTree{"paramState"};
    bool isMeta = false;
    juce::StringArray choices;
    bool isChoice = false;
    // Set by the modulation passes on the audio thread while the window draws it.
    AtomicColour tint{juce::Colours::white};
    bool isMasterParam = false;
    int settingsMode = 0;
    juce::String displayPrefix;
    std::atomic<float> lastNormalised{-1.0f};
    bool highlightMark = false;
    int triggerMode = 0;
    std::function<void()> onValueChange;

protected:
    float getOwnNormalisedValue() override { return getValue(); }

private:
    MidiParam* forwardTarget() const;
    void listenTo (ParameterValueObject* object);
    void stopListeningTo (ParameterValueObject* object);
    bool hasHostIndex() const { return getParameterIndex() >= 0; }

    ParameterValueObject::Ptr valueObject;
    juce::WeakReference<MidiParam> mirrorSource;
    ParamHandle::Anchor::Ptr linkAnchor{new ParamHandle::Anchor (this)};
    std::atomic<juce::uint32> lastChangeMs{0xffffffffu};
    std::atomic<bool> changeDeferred{false}, gestureDeferred{false}, treeDeferred{false};
    std::atomic<PolledRequest*> changeHandOff{nullptr};
    // The value the host was last given (or gave) on a road that reaches it at once; -1 before any.
    std::atomic<float> valueHostKnows{-1.0f};
    // Guards the state tree's handle between the message thread's writes and a load thread replacing it; the
    // audio thread never takes it.
    juce::SpinLock stateTreeLock;
    void broadcastChange();
    void writeValueToTree();

    JUCE_DECLARE_WEAK_REFERENCEABLE (MidiParam)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiParam)
};
