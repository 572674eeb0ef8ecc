/*
 * Writes each block into the ring before reading, so a delay of zero returns the block just
 * written.
 */
#include "effects/time/PreDelayLine.h"

#include "effects/dynamics/CircularBufferFunctions.h"

void PreDelayLine::prepare (double sampleRate)
{
    const auto length = juce::jmax (1, (int) (sampleRate * lineSeconds));
    resizeRing (line, 2, length);
    line.clear();
    writePosition = 0;
}

void PreDelayLine::process (juce::AudioBuffer<float>& block, float delaySamples) noexcept
{
    const auto length = line.getNumSamples();
    if (length == 0)
        return;

    writeToCircularBuffer (line, writePosition, block, 1.0f, 1.0f);
    // Adding the length wraps positions before the start: write position 100, delay 441 and length
    // 22050 give 21709. A delay too long for that leaves a negative remainder, which skips the
    // read.
    const auto readPosition = ((int) ((float) writePosition - delaySamples + (float) length)) % length;
    if (readPosition >= 0 && readPosition < length)
        readFromCircularBuffer (block, line, readPosition, 1.0f, 1.0f);
    writePosition = (block.getNumSamples() + writePosition) % length;
}
