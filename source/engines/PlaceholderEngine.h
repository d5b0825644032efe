#pragma once

// Stands in for an engine whose DSP is still to come: it keeps the settings it is given and
// passes the wet signal through unchanged, so the processor can already read, compare and apply
// that engine's records.

namespace hvn
{

template <class SettingsRecord>
class PlaceholderEngine
{
public:
    using Settings = SettingsRecord;

    void prepare (double sampleRate, const Settings& s)
    {
        sr = sampleRate;
        reset();
        configure (s);
    }

    void configure (const Settings& s) { applied = s; }

    void process (float* /*left*/, float* /*right*/, int /*n*/) {}

    void reset() {}

    const Settings& settings() const noexcept { return applied; }

private:
    Settings applied {};
    double sr = 44100.0;
};

} // namespace hvn
