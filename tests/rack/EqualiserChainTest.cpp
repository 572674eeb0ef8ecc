/*
 * Checks the equalisers the way the rack uses them: built by the factory from type ids, run inside
 * a master processor, and carried from one host to another in a ValueTree. The first test sets one
 * band and compares measured gain and phase with a calculated peak band at several frequencies.
 * The second sets a crossover, saves its chain, loads the tree into a fresh host and reads the
 * parameters back. Both pump the message loop between changing or loading an effect and reading
 * the result.
 */
#include "RackTestSupport.h"

#include "effects/dynamics/EqualiserTestSupport.h"
#include "effects/dynamics/GraphicEQProcessor.h"
#include "effects/dynamics/MultiBandEQProcessor.h"
#include "effects/dynamics/TandricEQAP.h"
#include "rack/InternalEffectFactory.h"

using namespace ql::test;
using namespace ql::test::rack;
using namespace eqtest;

namespace
{
// Returns the first parameter whose name matches exactly, or null. The calls below dereference the
// result directly, so the names they pass must exist.
MidiParam* paramNamed (InternalPlugin& effect, const juce::String& name)
{
    for (auto* p : effect.params)
        if (p->getParamName() == name)
            return p;
    return nullptr;
}
} // namespace

// The three equalisers come from the factory by their type ids and run in a master processor's chain.
TEST (EqualiserChain, FactoryBuildsEachEqualiserAndTheRelabelledBandSoundsAtNinetySixKilohertz)
{
    struct Row
    {
        int typeId;
        bool (*isExpectedClass) (InternalPlugin*);
    };
    const Row rows[] = {
        {TandricEQAP::typeId, [] (InternalPlugin* p) { return dynamic_cast<TandricEQAP*> (p) != nullptr; }},
        {5, [] (InternalPlugin* p) { return dynamic_cast<MultiBandEQProcessor*> (p) != nullptr; }},
        {42, [] (InternalPlugin* p) {
             auto* graphic = dynamic_cast<GraphicEQProcessor*> (p);
             return graphic != nullptr && graphic->params.size() == 33;
         }},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.typeId);
        std::unique_ptr<InternalPlugin> effect (createInternalEffect (row.typeId));
        // A dynamic_cast of a null pointer gives null, so an id the factory does not build fails
        // this expectation instead of crashing.
        EXPECT_TRUE (row.isExpectedClass (effect.get()));
    }

    HostOwner owner;
    owner.processor.setAsMasterProcessor (true);
    loadBuiltIn (*owner.host->getSlot (0), TandricEQAP::typeId);
    auto* eq = dynamic_cast<TandricEQAP*> (owner.host->getEffectProcessor (0));
    ASSERT_NE (eq, nullptr);

    // Both flags take the value of b == 0, which leaves band 0 as the sole active band, so that
    // the chain can be compared with a single peak.
    for (int b = 0; b < TandricEQAP::numBands; ++b)
        eq->bands[b]->bandSet = eq->bands[b]->bandEnabled = b == 0;
    eq->setBandTopology (0, 13, true);
    eq->params[TandricEQAP::firstParamOfBand (0) + 1]->setPlainValue (12.0f);
    pumpMessages();

    constexpr double rate = 96000.0;
    for (const double hz : {250.0, 707.0, 1000.0, 2000.0, 8000.0})
    {
        SCOPED_TRACE (hz);
        const auto expected = peakBand (hz, 1000.0, 12.0, rate);
        const auto measured = measure (owner.processor, hz, rate);
        EXPECT_NEAR (measured.dB, dbOf (expected), 0.05);
        EXPECT_NEAR (angleDifference (measured.degrees, degreesOf (expected)), 0.0, 0.5);
    }
}

TEST (EqualiserChain, SavedChainRestoresTheCrossoverWithItsFrequencyAndGains)
{
    juce::ValueTree tree ("state");
    {
        // The source host is destroyed at the end of this scope, so the tree alone carries the
        // settings to the target.
        HostOwner source;
        loadBuiltIn (*source.host->getSlot (0), 5);
        auto* crossover = dynamic_cast<InternalPlugin*> (source.host->getEffectProcessor (0));
        ASSERT_NE (crossover, nullptr);
        paramNamed (*crossover, "Freq Lo")->setPlainValue (350.0f);
        paramNamed (*crossover, "Low")->setPlainValue (-12.0f);
        paramNamed (*crossover, "Hi")->setPlainValue (3.0f);
        source.host->saveEffectsChain (tree);
    }

    HostOwner target;
    target.host->loadEffectsChain (tree);
    ASSERT_TRUE (pumpUntil ([&] {
        auto slot = target.host->getExistingSlot (0);
        return slot != nullptr && slot->isLoaded();
    }));
    pumpMessages();

    auto* restored = dynamic_cast<MultiBandEQProcessor*> (target.host->getEffectProcessor (0));
    ASSERT_NE (restored, nullptr);
    EXPECT_NEAR (paramNamed (*restored, "Freq Lo")->getPlainValue(), 350.0f, 0.5f);
    EXPECT_NEAR (paramNamed (*restored, "Low")->getPlainValue(), -12.0f, 1e-3f);
    EXPECT_NEAR (paramNamed (*restored, "Hi")->getPlainValue(), 3.0f, 1e-3f);
    // Mid was not changed in the source, so this catches a saved gain that lands on the wrong
    // parameter.
    EXPECT_NEAR (paramNamed (*restored, "Mid")->getPlainValue(), 0.0f, 1e-3f);
}
