// The library's scanner against opening each file once with JUCE's readers, and its index files against plain
// value-tree streams.
#include "PeerComparison.h"

#include "framework/SafeValueTreeReader.h"
#include "framework/ValueTreeFile.h"
#include "library/LibraryManager.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
// 2000 one-second mono WAV files at 1000 Hz, written once per process.
const juce::File& scanFolder()
{
    static const juce::File folder = [] {
        auto dir = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("quillon-bench-scan");
        // A folder left by an earlier run is reused when it holds exactly 2000 WAV files. Only the
        // count is checked, so after a change to what is written below, the old folder has to be
        // deleted for the change to take effect.
        if (dir.getNumberOfChildFiles (juce::File::findFiles, "*.wav") == 2000)
            return dir;
        // A partial set, say 1200 files from a run that was stopped, is cleared so that old and
        // new clips never mix.
        dir.deleteRecursively();
        dir.createDirectory();
        juce::WavAudioFormat wav;
        juce::AudioBuffer<float> buffer (1, 1000);
        for (int i = 0; i < 1000; ++i)
            buffer.setSample (0, i, 0.25f * std::sin ((float) i * 0.3f));
        for (int f = 0; f < 2000; ++f)
        {
            auto* stream = new juce::FileOutputStream (dir.getChildFile ("clip" + juce::String (f) + ".wav"));
            // The writer owns the stream once it is created, and its destruction at the end of
            // each turn completes the WAV header and closes the file.
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream, 1000.0, 1, 16, {}, 0));
            if (writer != nullptr)
                writer->writeFromAudioSampleBuffer (buffer, 0, 1000);
        }
        return dir;
    }();
    return folder;
}

void BM_ScanAgainstOpeningEachFileOnce (benchmark::State& state)
{
    const auto& folder = scanFolder();
    const auto files = folder.findChildFiles (juce::File::findFiles, false, "*.wav");
    LibraryManager library;
    // Waits until the library is idle, so that its start-up work does not run into the first timed
    // scan.
    while (! library.isLoaded() || library.isScanning())
        juce::Thread::sleep (1);

    double longestWaitUs = 0.0;
    compareWithPeer (
        state,
        [&] {
            // Our time runs from setting the folders until isScanning() turns false. With 1 ms
            // sleeps between the polls, the end can be noticed about a millisecond late.
            library.setScanFolders (juce::FileSearchPath (folder.getFullPathName()));
            while (library.isScanning())
            {
                // Measures how long a caller is held up by getPresetTree while a scan is running.
                // The longest wait over the whole run is kept, in microseconds: 0.00025 s becomes
                // 250.
                const auto start = juce::Time::getHighResolutionTicks();
                benchmark::DoNotOptimize (library.getPresetTree ("Quillon"));
                const auto waited = juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - start);
                longestWaitUs = std::max (longestWaitUs, waited * 1.0e6);
                juce::Thread::sleep (1);
            }
        },
        [&] {
            for (const auto& file : files)
            {
                // Creating a reader opens the file and parses its header without decoding the
                // samples. Each reader is destroyed before the next is made.
                std::unique_ptr<juce::AudioFormatReader> reader (library.formatManager.createReaderFor (file));
                benchmark::DoNotOptimize (reader.get());
            }
        });
    state.counters["files"] = (double) files.size();
    // With "ours_ns" at 5.0e8 for a pass over 2000 files, this gives 4000 files per second. A
    // counter that was not set reads as 0, which the test keeps out of the division.
    state.counters["ours_files_per_s"] = state.counters["ours_ns"] > 0 ? files.size() / (state.counters["ours_ns"] * 1.0e-9) : 0.0;
    state.counters["longest_getPresetTree_wait_us"] = longestWaitUs;
}
BENCHMARK (BM_ScanAgainstOpeningEachFileOnce)->Unit (benchmark::kMillisecond);

void BM_IndexFileAgainstPlainStreams (benchmark::State& state)
{
    juce::ValueTree samples ("Samples");
    for (int i = 0; i < 50000; ++i)
    {
        juce::ValueTree entry ("Sample");
        // Integer division puts 100 samples in each pack: i = 250 gives "Pack 2/sample 250.wav".
        const auto path = "/home/user/Samples/Pack " + juce::String (i / 100) + "/sample " + juce::String (i) + ".wav";
        entry.setProperty ("path", path, nullptr);
        entry.setProperty ("filename", "sample " + juce::String (i), nullptr);
        entry.setProperty ("title", "sample " + juce::String (i), nullptr);
        entry.setProperty ("name", "sample " + juce::String (i), nullptr);
        entry.setProperty ("source", path, nullptr);
        entry.setProperty ("originalFile", path, nullptr);
        entry.setProperty ("artist", "Pack " + juce::String (i / 100), nullptr);
        entry.setProperty ("length", 1.5, nullptr);
        entry.setProperty ("duration", 1.5, nullptr);
        samples.appendChild (entry, nullptr);
    }
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("quillon-bench-index");
    folder.createDirectory();
    const auto ours = folder.getChildFile ("Samples");
    const auto peer = folder.getChildFile ("SamplesPeer");

    compareWithPeer (
        state,
        [&] {
            // Each pass is a full round trip, writing the tree and parsing it back from the same
            // file.
            writeValueTreeFile (ours, samples);
            benchmark::DoNotOptimize (SafeValueTreeReader::readFromFile (ours).getNumChildren());
        },
        [&] {
            // A FileOutputStream appends to an existing file, so without the deletion the file
            // would grow by one tree per pass.
            peer.deleteFile();
            {
                // The inner scope flushes and closes the stream before the file is opened for
                // reading.
                juce::FileOutputStream out (peer);
                samples.writeToStream (out);
            }
            juce::FileInputStream in (peer);
            benchmark::DoNotOptimize (juce::ValueTree::readFromStream (in).getNumChildren());
        });
    folder.deleteRecursively();
}
BENCHMARK (BM_IndexFileAgainstPlainStreams)->Unit (benchmark::kMillisecond);
} // namespace
