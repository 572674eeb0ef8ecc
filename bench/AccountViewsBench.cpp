// The account page's update panel repaints every 66 ms for as long as it lives: one frame of a 500 x 550 panel,
// with twenty listed rows and while it still waits for the service. No JUCE component does the same fills and
// texts, so there is no peer; the counter "coreShareAt15fps" is the frame time at 15 frames a second as a share
// of one core.
#include "ViewBenchSupport.h"

#include "web/API_Adaptor.h"
#include "web/UpdatePanel.h"

#include <thread>

namespace
{
juce::String versionRows (int count)
{
    juce::StringArray rows;
    for (int i = 0; i < count; ++i)
        rows.add ("{\"product\":\"Product " + juce::String (i) + "\",\"version\":\"1." + juce::String (i)
                  + "\",\"download\":\"https://example.org/dl/Product" + juce::String (i) + ".exe\"}");
    return "[" + rows.joinIntoString (",") + "]";
}

void BM_UpdatePanelFrame (benchmark::State& state)
{
    ShownEditorState shown;
    if (! hasDisplay (state))
        return;
    // The panel checks for updates when it is built: a closed port on this machine answers at once.
    API_Adaptor::setServiceBase ("http://127.0.0.1:9/");
    const bool listed = state.range (0) != 0;

    juce::ValueTree installed ("userData");
    for (int i = 0; i < 20; i += 2)
    {
        juce::ValueTree product ("Product" + juce::String (i));
        product.setProperty ("version", 1.0, nullptr);
        installed.appendChild (product, nullptr);
    }
    UpdatePanel panel (installed);
    auto& client = panel.getWebClient();
    for (int waited = 0; (client.isThreadRunning() || client.getNumQueuedRequests() > 0) && waited < 5000; waited += 5)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));

    if (listed)
    {
        client.storeResponse (API_Adaptor::endpoint ("updates/get_all_current_versions/"), versionRows (20));
        panel.changeListenerCallback (&client);
        if (panel.getNumRows() != 20)
        {
            state.SkipWithError ("the rows were not listed");
            return;
        }
    }

    OnDesktop onDesktop (panel, 500, 550);
    juce::Image image (juce::Image::ARGB, 500, 550, true);
    const auto start = juce::Time::getHighResolutionTicks();
    for (auto _ : state)
        paintInto (panel, image);
    const auto seconds = juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - start);
    state.counters["coreShareAt15fps"] = 15.0 * seconds / (double) juce::jmax<benchmark::IterationCount> (1, state.iterations());
}
BENCHMARK (BM_UpdatePanelFrame)->ArgName ("listed")->Arg (1)->Arg (0)->Unit (benchmark::kMillisecond);
} // namespace
