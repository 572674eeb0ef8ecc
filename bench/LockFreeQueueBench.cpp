#include <benchmark/benchmark.h>

#include "framework/LockFreeQueue.h"

#include <algorithm>
#include <vector>

// The unity build compiles this file in one unit with others that hold helpers of the same names.
namespace lock_free_queue_bench
{

namespace
{
constexpr int blockSize = 512;

// The peer: a bare fifo copying into a plain float array, doing the same transfer as LockFreeQueue.
struct BareFifo
{
    juce::AbstractFifo fifo{1000};
    std::vector<float> storage = std::vector<float> (1000);

    void pushSamples (const float* source, int count)
    {
        int start1, size1, start2, size2;
        fifo.prepareToWrite (count, start1, size1, start2, size2);
        std::copy (source, source + size1, storage.data() + start1);
        std::copy (source + size1, source + size1 + size2, storage.data() + start2);
        fifo.finishedWrite (size1 + size2);
    }

    void push (float value) { pushSamples (&value, 1); }

    void read (float* destination, int count)
    {
        int start1, size1, start2, size2;
        fifo.prepareToRead (count, start1, size1, start2, size2);
        std::copy (storage.data() + start1, storage.data() + start1 + size1, destination);
        std::copy (storage.data() + start2, storage.data() + start2 + size2, destination + size1);
        fifo.finishedRead (size1 + size2);
    }
};

std::vector<float> block()
{
    std::vector<float> values (blockSize);
    for (int i = 0; i < blockSize; ++i)
        values[(size_t)i] = (float)i * 0.001f;
    return values;
}
} // namespace

// Blocks of 512 pushed and read back.
template <typename Queue> static void BM_Blocks (benchmark::State& state)
{
    Queue queue;
    const auto source = block();
    std::vector<float> destination (blockSize);
    for (auto _ : state)
    {
        queue.pushSamples (source.data(), blockSize);
        queue.read (destination.data(), blockSize);
        benchmark::DoNotOptimize (destination.data());
    }
    state.SetItemsProcessed (state.iterations() * blockSize);
}
BENCHMARK_TEMPLATE (BM_Blocks, LockFreeQueue);
BENCHMARK_TEMPLATE (BM_Blocks, BareFifo);

// 512 samples pushed one by one, then read back as a block.
template <typename Queue> static void BM_PushPerSample (benchmark::State& state)
{
    Queue queue;
    const auto source = block();
    std::vector<float> destination (blockSize);
    for (auto _ : state)
    {
        for (auto value : source)
            queue.push (value);
        queue.read (destination.data(), blockSize);
        benchmark::DoNotOptimize (destination.data());
    }
    state.SetItemsProcessed (state.iterations() * blockSize);
}
BENCHMARK_TEMPLATE (BM_PushPerSample, LockFreeQueue);
BENCHMARK_TEMPLATE (BM_PushPerSample, BareFifo);
} // namespace lock_free_queue_bench
