#pragma once

// Readers: build each engine's settings record from the block's parameter snapshot, and the
// tail length of the active engine. Parameter indices are looked up once, at construction.

#include "ParamView.h"
#include "engines/Engines.h"

namespace hvn
{

class EngineReaders
{
public:
    EngineReaders();

    // One overload per engine, chosen by the record type. With frozen set, the engine's
    // feedback field(s) are pinned to 1.0.
    void read (const ParamView& p, bool frozen, DigitalSettings& out) const;
    void read (const ParamView& p, bool frozen, TapeSettings& out) const;
    void read (const ParamView& p, bool frozen, AnalogSettings& out) const;
    void read (const ParamView& p, bool frozen, EarlyDigitalSettings& out) const;
    void read (const ParamView& p, bool frozen, MechanicalSettings& out) const;
    void read (const ParamView& p, bool frozen, CloudSettings& out) const;
    void read (const ParamView& p, bool frozen, PitchSettings& out) const;
    void read (const ParamView& p, bool frozen, MultiTapSettings& out) const;
    void read (const ParamView& p, bool frozen, ReverseSettings& out) const;
    void read (const ParamView& p, bool frozen, FilterSettings& out) const;

    /** Engine index of the snapshot: "engine" truncated and clamped to 0..9. */
    int engineIndex (const ParamView& p) const noexcept;

    /** Tail of the active engine in seconds, at most 60 (60 when frozen or feedback >= 99.9 %). */
    double tailLengthSeconds (const ParamView& p) const;

private:
    struct Indices;
    const Indices& ix() const noexcept;
};

} // namespace hvn
