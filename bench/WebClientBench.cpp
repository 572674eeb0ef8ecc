// The web client's reply handling: JSON to value tree against JUCE's parse alone, and copying the reply store.
#include "PeerComparison.h"

#include "web/API_Adaptor.h"
#include "web/JsonToJuceReader.h"

namespace
{
// A search reply of 2000 clip records, about 1 MiB.
juce::String searchReply()
{
    juce::String text;
    // Reserving the space up front avoids growing and copying the string again and again while the
    // records are appended.
    text.preallocateBytes (1200000);
    text << "{\"clips\":[";
    for (int i = 0; i < 2000; ++i)
    {
        // The comma goes before every record but the first, so the array has no trailing comma and
        // stays valid JSON.
        if (i > 0)
            text << ",";
        text << "{\"id\":" << i << ",\"title\":\"Clip number " << i << " with a longer title\",\"pack\":\"Drum Kit\""
             << ",\"pack_id\":12,\"producer_id\":7,\"owned\":0"
             << ",\"download_link\":\"https://media.example.org/API/Media/12/Drum_Kit/clip_" << i << ".wav\""
             << ",\"preview_link\":\"https://media.example.org/API/Media/12/Drum_Kit/clip_" << i << "_p.mp3\""
             << ",\"thumb_link\":\"https://media.example.org/API/Media/12/Drum_Kit/clip_" << i << ".png\""
             << ",\"plugin_version\":\"1.0\",\"tags\":[\"kick\",\"house\",\"dry\"],\"bpm\":124.5}";
    }
    text << "],\"pagination\":{\"page\":1,\"pages\":40}}";
    return text;
}

void BM_JsonToTreeAgainstParseAlone (benchmark::State& state)
{
    const auto text = searchReply();
    state.counters["bytes"] = (double)text.getNumBytesAsUTF8();
    // The text is built once and shared by both sides. The tree, the reader and the var are
    // created inside the callables, so building and freeing them counts toward the time, and
    // neither side can reuse results from an earlier pass.
    compareWithPeer (
        state,
        [&]
        {
            juce::ValueTree tree ("response");
            JsonToJuceReader reader;
            benchmark::DoNotOptimize (reader.parse (text, tree));
        },
        [&]
        {
            juce::var parsed;
            benchmark::DoNotOptimize (juce::JSON::parse (text, parsed).wasOk());
        });
}
BENCHMARK (BM_JsonToTreeAgainstParseAlone)->Unit (benchmark::kMillisecond);

void BM_GetResponsesCopiesNineReplies (benchmark::State& state)
{
    API_Adaptor adaptor;
    // Nine different endpoints, p0/ to p8/, each with the same small reply. They are stored before
    // the loop, so storing is not timed.
    for (int i = 0; i < 9; ++i)
        adaptor.storeResponse (API_Adaptor::endpoint ("p" + juce::String (i) + "/"), "{\"id\":1,\"name\":\"x\"}");
    for (auto _ : state)
        benchmark::DoNotOptimize (adaptor.getResponses().size());
}
BENCHMARK (BM_GetResponsesCopiesNineReplies);
} // namespace
