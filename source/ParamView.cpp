/*
 * Resolves an engine's time in ms from the snapshot, free or tempo-synced, and builds the snapshot
 * of table defaults.
 */
#include "ParamView.h"

namespace hvn
{

namespace
{

struct SyncIndices
{
    int sync = params::require ("sync");
    int syncNote = params::require ("syncNote");
};

const SyncIndices& syncIndices()
{
    // Resolved on the first call, then reused, so later reads skip the ID lookup.
    static const SyncIndices indices;
    return indices;
}

} // namespace

float ParamView::syncedTimeMs (int timeParam) const noexcept
{
    const auto& ix = syncIndices();

    if (! on ((*this)[ix.sync]))
        return (*this)[timeParam];

    const int note = choice ((*this)[ix.syncNote], (int) params::kSyncNotes.size());
    const double quarterNotes = params::kSyncNotes[(size_t) note].quarterNotes;
    // One quarter note lasts 60000 / BPM ms: at 120 BPM, 0.5 quarter notes give 250 ms.
    return (float) (quarterNotes * 60000.0 / hostBpm);
}

ParamView ParamView::defaults()
{
    ParamView view;
    const auto& rows = params::table();

    // Stops at the shorter of the two; values without a row stay 0.
    for (size_t i = 0; i < view.values.size() && i < rows.size(); ++i)
        view.values[i] = rows[i].def;

    view.hostBpm = 120.0;
    return view;
}

} // namespace hvn
