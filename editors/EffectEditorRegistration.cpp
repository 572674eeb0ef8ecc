/*
 * Ties effect classes to the panels that show them. For each effect type listed, the one function
 * gives EffectEditorRegistry a small factory, which takes a live effect of that type, makes the
 * matching panel with new and returns the bare pointer without keeping it, so the caller has to
 * take ownership. Since a factory needs an effect to work on, no panel is built while registering.
 * An effect with a new panel needs its two includes and one more add line.
 */
#include "editors/EffectEditorRegistration.h"

#include "editors/AudioVisualUI.h"
#include "editors/BitCrusherUI.h"
#include "editors/ChorusUI.h"
#include "editors/CompressorUI.h"
#include "editors/DelayUI.h"
#include "editors/EchoThiefUI.h"
#include "editors/EnvFollowerUI.h"
#include "editors/FIRImpulseFilterUI.h"
#include "editors/FlangerUI.h"
#include "editors/GraphicEQUI.h"
#include "editors/KestroUI.h"
#include "editors/MBandCompressorUI.h"
#include "editors/MultiBandEQ_UI.h"
#include "editors/OskelUI.h"
#include "editors/OverdriveUI.h"
#include "editors/Reverb_Editor.h"
#include "editors/RingModUI.h"
#include "editors/StutterUI.h"
#include "editors/TandricEditor.h"
#include "editors/TaviskUI.h"
#include "editors/TremoloUI.h"
#include "editors/VantrowUI.h"
#include "editors/VibratoUI.h"
#include "editors/VocoderUI.h"
#include "editors/WiveloUI.h"
#include "editors/ZorvellaProcessorUI.h"
#include "effects/dynamics/CompressorProcessor.h"
#include "effects/dynamics/EnvFollowerProcessor.h"
#include "effects/dynamics/GaterProcessor.h"
#include "effects/dynamics/GraphicEQProcessor.h"
#include "effects/dynamics/MBandCompressorProcessor.h"
#include "effects/dynamics/MultiBandEQProcessor.h"
#include "effects/dynamics/TandricEQAP.h"
#include "effects/dynamics/TaviskAP.h"
#include "effects/time/AudioVisualAP.h"
#include "effects/time/BitCrusherProcessor.h"
#include "effects/time/ChorusProcessor.h"
#include "effects/time/ConvolutionProcessor.h"
#include "effects/time/DelayProcessor.h"
#include "effects/time/EchoThiefProcessor.h"
#include "effects/time/FlangerProcessor.h"
#include "effects/time/GlitchProcessor.h"
#include "effects/time/KestroProcessor.h"
#include "effects/time/OverdriveProcessor.h"
#include "effects/time/ReverbProcessor.h"
#include "effects/time/RingModProcessor.h"
#include "effects/time/StutterProcessor.h"
#include "effects/time/TremoloProcessor.h"
#include "effects/time/VibratoProcessor.h"
#include "effects/time/Vocoder.h"
#include "effects/time/WiveloProcessor.h"
#include "effects/time/ZorvellaProcessor.h"
#include "framework/EffectEditorRegistry.h"

#include <mutex>

void registerEffectEditors()
{
    // Being static, the flag outlives the call and is shared by callers on different threads.
    static std::once_flag registered;
    // A second thread that arrives while the list is being worked through waits for it to finish,
    // so it does not return with half the panels registered. If an add throws, the flag stays
    // unset and the next call starts again from the first effect.
    std::call_once (registered, [] {
        EffectEditorRegistry::add<CompressorProcessor> ([] (CompressorProcessor& effect) { return new CompressorUI (&effect); });
        // The panel keeps this pointer and its constructor walks the effect's params at once, so
        // the effect must be fully built by then and must outlive the panel. The constructor also
        // sets a size of 450 by 200, so none is given here.
        EffectEditorRegistry::add<EnvFollowerProcessor> ([] (EnvFollowerProcessor& effect) { return new EnvFollowerUI (&effect); });
        // The panel's class name does not follow from the effect's here, so this line is the place
        // to look up the pairing; the same goes for GlitchProcessor and VantrowUI below.
        EffectEditorRegistry::add<GaterProcessor> ([] (GaterProcessor& effect) { return new OskelUI (effect); });
        EffectEditorRegistry::add<GraphicEQProcessor> ([] (GraphicEQProcessor& effect) { return new GraphicEQUI (effect); });
        // The stated return type makes this factory give a pointer to the base class; the one-line
        // factories leave the type to deduction and give a pointer to their own panel class.
        EffectEditorRegistry::add<MBandCompressorProcessor> ([] (MBandCompressorProcessor& effect) -> ColorShiftingComponent*
        {
            auto* ui = new MBandCompressorUI (effect);
            // A JUCE component starts at 0 by 0, so the size is set here, once the constructor has
            // finished, and the caller receives a panel with a usable layout.
            ui->setSize (400, 200);
            return ui;
        });
        EffectEditorRegistry::add<MultiBandEQProcessor> ([] (MultiBandEQProcessor& effect) { return new MultiBandEQ_UI (effect); });
        EffectEditorRegistry::add<TandricEQAP> ([] (TandricEQAP& effect) { return new TandricEditor (effect); });
        EffectEditorRegistry::add<TaviskAP> ([] (TaviskAP& effect) { return new TaviskUI (effect); });
        EffectEditorRegistry::add<AudioVisualAP> ([] (AudioVisualAP& effect) { return new AudioVisualUI (&effect); });
        EffectEditorRegistry::add<BitCrusherProcessor> ([] (BitCrusherProcessor& effect) { return new BitCrusherUI (effect); });
        EffectEditorRegistry::add<ChorusProcessor> ([] (ChorusProcessor& effect) { return new ChorusUI (effect); });
        EffectEditorRegistry::add<ConvolutionProcessor> ([] (ConvolutionProcessor& effect) { return new FIRImpulseFilterUI (&effect); });
        EffectEditorRegistry::add<DelayProcessor> ([] (DelayProcessor& effect) { return new DelayUI (effect); });
        // EchoThiefUI holds the effect as a plain pointer, and so does the feedback alert inside
        // it, which works from a timer; the effect must therefore outlive the panel.
        EffectEditorRegistry::add<EchoThiefProcessor> ([] (EchoThiefProcessor& effect) { return new EchoThiefUI (&effect); });
        EffectEditorRegistry::add<FlangerProcessor> ([] (FlangerProcessor& effect) { return new FlangerUI (effect); });
        EffectEditorRegistry::add<GlitchProcessor> ([] (GlitchProcessor& effect) { return new VantrowUI (effect); });
        EffectEditorRegistry::add<KestroProcessor> ([] (KestroProcessor& effect) { return new KestroUI (effect); });
        EffectEditorRegistry::add<OverdriveProcessor> ([] (OverdriveProcessor& effect) { return new OverdriveUI (&effect); });
        EffectEditorRegistry::add<ReverbProcessor> ([] (ReverbProcessor& effect) -> ColorShiftingComponent*
        {
            auto* panel = new Reverb_Editor (effect);
            // This is only a starting size: whoever shows the panel may set other bounds, and
            // resized() then runs again.
            panel->setSize (400, 200);
            return panel;
        });
        EffectEditorRegistry::add<RingModProcessor> ([] (RingModProcessor& effect) { return new RingModUI (effect); });
        EffectEditorRegistry::add<StutterProcessor> ([] (StutterProcessor& effect) { return new StutterUI (effect); });
        EffectEditorRegistry::add<TremoloProcessor> ([] (TremoloProcessor& effect) { return new TremoloUI (effect); });
        EffectEditorRegistry::add<VibratoProcessor> ([] (VibratoProcessor& effect) { return new VibratoUI (effect); });
        EffectEditorRegistry::add<Vocoder> ([] (Vocoder& effect) { return new VocoderUI (effect); });
        EffectEditorRegistry::add<WiveloProcessor> ([] (WiveloProcessor& effect) { return new WiveloUI (effect); });
        EffectEditorRegistry::add<ZorvellaProcessor> ([] (ZorvellaProcessor& effect) { return new ZorvellaProcessorUI (effect); });
    });
}
