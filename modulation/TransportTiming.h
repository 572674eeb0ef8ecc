#pragma once

class MidiParam;
class MySharedData;

// What the tempo-synced modulators read of the shared transport at the start of a block: the tempo (120 when
// absent or not above 0), the time-signature numerator (4 when absent or not above 0) and the position in
// quarter notes (0 when absent). Reads a copy of the position record; allocates nothing.
struct TransportTiming
{
    double bpm = 120.0;
    double numerator = 4.0;
    double ppq = 0.0;

    static TransportTiming read (const MySharedData* shared) noexcept;

    double msPerMeasure() const noexcept { return numerator * 60000.0 / bpm; }
    // Samples in a cycle of the given number of measures.
    double samplesPerCycle (double sampleRate, double measures) const noexcept
    {
        return numerator * sampleRate / (bpm / 60.0) * measures;
    }
    // The phase 0..1 of a cycle of the given number of measures locked to the transport (four quarter notes
    // count as one measure whatever the time signature).
    double syncedPhase (double measures) const noexcept;
    // The phase 0..1 of a free-running cycle of the given number of measures after clock samples at the
    // given rate; 0 when the rate is not above 0.
    double clockPhase (double sampleRate, double measures, unsigned long long clock) const noexcept;
};

// Puts a parameter into the beat range mode over start..end (values quantised to powers of two), with no unit
// text: the range and current range are both start..end.
void shapeTempoSynced (MidiParam& param, float start, float end);
// The "Length" of the tempo-synced modulators: 0.125 to 8 measures in the beat range mode, 1 at the middle,
// offered as "1/8" ... "8".
void shapeMeasureLength (MidiParam& length);
// A length in measures as the modulators use it: at least 1/64.
double measuresOf (const MidiParam& length) noexcept;
// The rate of a cycle of the given length in measures: a tempo of 0 counts as 120 and 0 beats per bar as 4;
// lengths below 1/256 measure give 1/256 Hz.
double measuresToHz (double measures, double tempo, double beatsPerBar) noexcept;
