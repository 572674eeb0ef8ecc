/*
 * Holds what the fuzz targets share: the registries, JUCE's start and end, one instrument, and
 * helpers for files and audio blocks. initialiseOnce comes before any use of the instrument or the
 * scratch folder, and shutdown comes last. The instrument is built on the first call to
 * processor() and then reused, so state left by one input can reach the next.
 */
#include "FuzzTarget.h"

#include "app/ProcessServices.h"
#include "app/QuillonProcessor.h"
#include "support/AudioFixtures.h"
#include "support/BareXServerAtoms.h"
#include "support/PrivateHome.h"

#include <csignal>
#include <iterator>
#include <signal.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace ql::fuzz
{
namespace
{
struct Shared
{
    // Declared before processor so that, if shutdown never ran, the processor would still be
    // destroyed first.
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juce;
    std::unique_ptr<QuillonProcessor> processor;
    juce::File scratch;
    std::string home;
};

Shared& shared()
{
    static Shared s;
    return s;
}
} // namespace

std::map<std::string, Target>& targets()
{
    // A function-local static is built on first use, so registration objects in other source files
    // can add to it during static initialisation, whatever order those files are initialised in.
    static std::map<std::string, Target> all;
    return all;
}

std::map<std::string, SeedWriter>& seedWriters()
{
    static std::map<std::string, SeedWriter> all;
    return all;
}

void initialiseOnce()
{
    auto& s = shared();
    if (s.juce != nullptr)
        return;

    s.home = ql::test::makePrivateHome ("quillon-fuzz");
    // Writing to a closed pipe or socket then returns an error instead of ending the process.
    std::signal (SIGPIPE, SIG_IGN);
    // Targets that reach the views (a MIDI message can open a display window) need the same X set-up as the
    // tests: a harmless X error must not end the fuzzing process as a finding.
    ql::test::makeBareXServerAtoms();
    s.juce = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    installProcessServices();
    s.scratch = (s.home.empty() ? juce::File::getSpecialLocation (juce::File::tempDirectory) : juce::File (juce::String (s.home))).getChildFile ("scratch");
    s.scratch.createDirectory();
}

void createStaticsOfOneInstrument()
{
    // The instrument installs its crash log handler once per process. libFuzzer installs its own handlers
    // after this only where none is installed yet, and it is libFuzzer's that must see a crash here, to
    // write the input that caused it: the earlier actions are put back.
    const int fatalSignals[] = { SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS };
    struct sigaction before[std::size (fatalSignals)] {};
    // With a null new action, sigaction only reads the current one.
    for (size_t i = 0; i < std::size (fatalSignals); ++i)
        sigaction (fatalSignals[i], nullptr, &before[i]);

    // Built only for its side effects and dropped at once; the next processor() call builds a
    // fresh one.
    processor();
    shared().processor.reset();

    for (size_t i = 0; i < std::size (fatalSignals); ++i)
        sigaction (fatalSignals[i], &before[i], nullptr);
}

void shutdown()
{
    auto& s = shared();
    // The order matters: the instrument goes while JUCE is still running, then JUCE's shutdown
    // objects, then JUCE itself, and the home folder after all of them.
    s.processor.reset();
    juce::DeletedAtShutdown::deleteAll();
    s.juce.reset();
    if (! s.home.empty())
    {
        std::error_code ignored;
        std::filesystem::remove_all (s.home, ignored);
    }
}

QuillonProcessor& processor()
{
    auto& s = shared();
    if (s.processor == nullptr)
    {
        // The AudioProcessor constructor reads this type, so it is set just before creation and
        // put back afterwards, or later processors would inherit it.
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
        s.processor.reset (static_cast<QuillonProcessor*> (createPluginFilter()));
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        s.processor->setRateAndBufferSizeDetails (48000.0, 256);
        // The block size matches the 256 samples that processOneBlock sends.
        s.processor->prepareToPlay (48000.0, 256);
        settle (*s.processor);
    }
    return *s.processor;
}

void settle (QuillonProcessor& p)
{
    auto* mm = juce::MessageManager::getInstance();
    // Loads are posted to the message thread first, then run on the processor's own thread.
    mm->runDispatchLoopUntil (1);
    // Bounded to 2000 passes of about a millisecond, so a load that hangs cannot block the caller;
    // the processor may still be busy on return.
    for (int i = 0; i < 2000 && p.isBusy(); ++i)
        mm->runDispatchLoopUntil (1);
    mm->runDispatchLoopUntil (1);
}

bool processOneBlock (QuillonProcessor& p, const juce::MidiBuffer& midi)
{
    // One buffer carries both input and output, so it needs the larger count: 1 in and 2 out gives
    // 2, 4 in and 2 out gives 4.
    const int channels = juce::jmax (2, p.getTotalNumInputChannels(), p.getTotalNumOutputChannels());
    juce::AudioBuffer<float> buffer (channels, 256);
    // The fixed seed gives the same noise, within 0.1 of zero, on every call, so a finding can be
    // replayed.
    juce::Random random (1);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (c, i, 0.1f * (random.nextFloat() * 2.0f - 1.0f));
    // processBlock may change its MIDI buffer; the caller's stays as it was.
    juce::MidiBuffer copy (midi);
    p.processBlock (buffer, copy);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (c, i)))
                return false;
    return true;
}

juce::File writeScratchFile (const juce::String& name, const void* data, std::size_t size)
{
    const auto file = shared().scratch.getChildFile (name);
    // The same name is overwritten on each call, so a file lasts only until the next input that
    // uses it.
    file.replaceWithData (data, size);
    return file;
}

void writeDamagedCopies (const juce::File& folder, const juce::String& name, const juce::MemoryBlock& bytes)
{
    folder.getChildFile (name + ".half").replaceWithData (bytes.getData(), bytes.getSize() / 2);
    juce::MemoryBlock flipped (bytes);
    // Changes bytes 3, 10, 17 and so on, which leaves a selector in byte 0 intact.
    for (size_t i = 3; i < flipped.getSize(); i += 7)
        flipped[i] = (char) (flipped[i] ^ 0x5a);
    folder.getChildFile (name + ".flipped").replaceWithData (flipped.getData(), flipped.getSize());
}

void writeMp3Seed (const juce::File& folder, const juce::String& name, char selector, const juce::AudioBuffer<float>& audio,
                   double sampleRate)
{
    const auto encoded = folder.getChildFile (name + ".encoded");
    juce::MemoryBlock bytes (&selector, 1);
    juce::MemoryBlock body;
    const bool ok = ql::test::writeMp3 (encoded, audio, sampleRate) && encoded.loadFileAsData (body);
    // Deleted on failure too, so the bare encoding without its selector byte does not stay among
    // the seeds.
    encoded.deleteFile();
    if (! ok)
        return;
    bytes.append (body.getData(), body.getSize());
    folder.getChildFile (name).replaceWithData (bytes.getData(), bytes.getSize());
    writeDamagedCopies (folder, name, bytes);
}

void fail (const char* what, const char* file, int line)
{
    std::fprintf (stderr, "fuzz property broken: %s (%s:%d)\n", what, file, line);
    // Aborting raises SIGABRT, which libFuzzer reports as a crash and saves the input for.
    std::abort();
}
} // namespace ql::fuzz
