/*
 * Turns a numeric type id into a new built-in effect through one constant table of id, class name
 * and maker function. Creation, the class name and the can-create test go through findRow(), while
 * the id list walks the rows directly. Adding an effect therefore takes its include and one row.
 * The table is fixed at compile time, so the lookups share no changing state.
 */
#include "rack/InternalEffectFactory.h"

#include "effects/dynamics/CompressorProcessor.h"
#include "effects/dynamics/EnvFollowerProcessor.h"
#include "effects/dynamics/FFTProcessor.h"
#include "effects/dynamics/GaterProcessor.h"
#include "effects/dynamics/MBandCompressorProcessor.h"
#include "effects/dynamics/GraphicEQProcessor.h"
#include "effects/dynamics/LimiterProcessor.h"
#include "effects/dynamics/MultiBandEQProcessor.h"
#include "effects/dynamics/TandricEQAP.h"
#include "effects/dynamics/TaviskAP.h"
#include "effects/time/AudioVisualAP.h"
#include "effects/time/BitCrusherProcessor.h"
#include "effects/time/ChorusProcessor.h"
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
#include "effects/dynamics/GainProcessor.h"

namespace
{
using Maker = InternalPlugin* (*)();

struct FactoryRow
{
    // Ids need not be consecutive (6 is followed by 8) but must be unique, since findRow() stops
    // at the first match.
    int id;
    const char* className;
    Maker make; // null until the effect class exists
};

// Wraps a default constructor in a plain function, because a table row can hold a function pointer
// but not a constructor. An effect that needs arguments gets a maker of its own, as
// makeGraphicEQ() shows.
template <typename Effect>
InternalPlugin* makeEffect()
{
    return new Effect();
}

// The rack's graphic equaliser has 31 bands.
InternalPlugin* makeGraphicEQ()
{
    return new GraphicEQProcessor (31);
}

// One row per type id. An effect that lands fills its own row's maker.
constexpr FactoryRow factoryRows[] = {
    {1, "EnvFollowerProcessor", &makeEffect<EnvFollowerProcessor>},
    {2, "KestroProcessor", &makeEffect<KestroProcessor>},
    {3, "MBandCompressorProcessor", &makeEffect<MBandCompressorProcessor>},
    {4, "DelayProcessor", &makeEffect<DelayProcessor>},
    {5, "MultiBandEQProcessor", &makeEffect<MultiBandEQProcessor>},
    {6, "TandricEQAP", &makeEffect<TandricEQAP>},
    {8, "FlangerProcessor", &makeEffect<FlangerProcessor>},
    {10, "ReverbProcessor", &makeEffect<ReverbProcessor>},
    {11, "GlitchProcessor", &makeEffect<GlitchProcessor>},
    {12, "FFTProcessor", &makeEffect<FFTProcessor>},
    {15, "ChorusProcessor", &makeEffect<ChorusProcessor>},
    {16, "LimiterProcessor", &makeEffect<LimiterProcessor>},
    {17, "BitCrusherProcessor", &makeEffect<BitCrusherProcessor>},
    {18, "OverdriveProcessor", &makeEffect<OverdriveProcessor>},
    {19, "TaviskAP", &makeEffect<TaviskAP>},
    {21, "AudioVisualAP", &makeEffect<AudioVisualAP>},
    {31, "Vocoder", &makeEffect<Vocoder>},
    {32, "GaterProcessor", &makeEffect<GaterProcessor>},
    {35, "RingModProcessor", &makeEffect<RingModProcessor>},
    {37, "TremoloProcessor", &makeEffect<TremoloProcessor>},
    {38, "VibratoProcessor", &makeEffect<VibratoProcessor>},
    {39, "EchoThiefProcessor", &makeEffect<EchoThiefProcessor>},
    {40, "CompressorProcessor", &makeEffect<CompressorProcessor>},
    {41, "ZorvellaProcessor", &makeEffect<ZorvellaProcessor>},
    {42, "GraphicEQProcessor", &makeGraphicEQ}, // built with 31 bands
    {43, "GainProcessor", &makeEffect<GainProcessor>},
    {52, "StutterProcessor", &makeEffect<StutterProcessor>},
    {54, "WiveloProcessor", &makeEffect<WiveloProcessor>},
};

// Linear search. The result points into the static table, so it stays valid and is not to be
// deleted. Id 7, for example, has no row and gives null.
const FactoryRow* findRow (int typeId)
{
    for (const auto& row : factoryRows)
        if (row.id == typeId)
            return &row;
    return nullptr;
}
} // namespace

InternalPlugin* createInternalEffect (int typeId)
{
    const auto* row = findRow (typeId);
    // Two cases give the same null: no row for the id, or a row whose maker is still empty.
    if (row == nullptr || row->make == nullptr)
        return nullptr;

    auto* effect = row->make();

    // Registration of every listed parameter with the processor side, then the once-per-process user fetch:
    // parameters the constructor registered already are skipped.
    effect->registerParameters();
    return effect;
}

juce::Array<int> getInternalEffectTypeIds()
{
    juce::Array<int> ids;
    // The order is the table's own and nothing is sorted here, so a new row has to go in its
    // numerical place to keep the list ascending.
    for (const auto& row : factoryRows)
        ids.add (row.id);
    return ids;
}

juce::String getInternalEffectClassName (int typeId)
{
    const auto* row = findRow (typeId);
    // Needs the row but not its maker, so a name can come back for an id that cannot be created
    // yet.
    return row != nullptr ? juce::String (row->className) : juce::String();
}

bool canCreateInternalEffect (int typeId)
{
    const auto* row = findRow (typeId);
    return row != nullptr && row->make != nullptr;
}
