#pragma once

// Stands in for an engine whose DSP is still to come: it keeps the settings it is given and
// passes the wet signal through unchanged, so the processor can already read, compare and apply
// that engine's records.

namespace hvn
{

template <class SettingsRecord, int Index, const char* Name>
class PlaceholderEngine
{
public:
    using Settings = SettingsRecord;
    static constexpr int kIndex = Index;
    static constexpr const char* kName = Name;
    static constexpr bool isPlaceholder = true;

    void prepare (double sampleRate, const Settings& s)
    {
        sr = sampleRate;
        reset();
        configure (s);
    }

    void configure (const Settings& s) noexcept { applied = s; }

    void process (float* /*left*/, float* /*right*/, int /*n*/) noexcept {}

    void reset() noexcept {}

    static double tailSeconds (const Settings&) noexcept { return 0.0; }

    const Settings& settings() const noexcept { return applied; }

private:
    Settings applied {};
    double sr = 44100.0;
};

} // namespace hvn
