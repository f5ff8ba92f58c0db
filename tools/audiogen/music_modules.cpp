// Writes the show's two modules, and spreads their loudness between the
// notes' gains and the samples' levels.
#include "music_modules.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

// A composition whose score was inconsistent comes back without patterns.
bool write_one(const s3m::Module& module, const std::string& path) {
    return !module.patterns.empty() && s3m::write_module_file(module, path);
}

// The volume a note of volume `volume` plays at under the global volume
// `global` (0..64), as the player computes it with the channel at full.
int effective_volume(int volume, int global) { return volume * global / 64; }

// The gain of that note at full music volume under the master volume.
int gain_of(int volume, int global, int master) { return effective_volume(volume, global) * master * 127 / 16129; }

// Calls `visit(cell, global)` for every cell in the order the song plays
// its rows, with the global volume in force on that row. Each pattern is
// visited once, where the order list first plays it.
template <class Module, class Visit>
void walk_song(Module& m, Visit visit) {
    int global = m.global_volume;
    std::vector<bool> visited(m.patterns.size());
    for (uint8_t order : m.orders) {
        if (order >= m.patterns.size() || visited[order]) continue;
        visited[order] = true;
        auto& p = m.patterns[order];
        for (int r = 0; r < p.row_count; ++r) {
            for (const s3m::Cell& c : p.rows[r]) {
                if (c.command == s3m::cmd('V') && c.info <= 64) global = c.info;
            }
            for (auto& c : p.rows[r]) visit(c, global);
        }
    }
}

bool is_note_of(const s3m::Cell& c, int instruments) {
    return c.note < s3m::kNoteOff && c.instrument != 0 && c.instrument <= instruments;
}

int volume_of(const s3m::Cell& c) { return c.volume == s3m::kNoVolume ? 64 : c.volume; }

}  // namespace

std::vector<double> spread_gains(s3m::Module& m, int instruments, int composed_master) {
    // The quietest note of each instrument, by the volume it plays at: its
    // written volume and the global volume of its row.
    struct Quietest {
        int effective = 65, volume = 64, global = 64;
    };
    std::vector<Quietest> quietest(instruments);
    walk_song(m, [&](const s3m::Cell& c, int global) {
        if (!is_note_of(c, instruments)) return;
        Quietest& q = quietest[c.instrument - 1];
        const int effective = effective_volume(volume_of(c), global);
        if (effective < q.effective) q = {effective, volume_of(c), global};
    });
    std::vector<double> boost(instruments, 1.0);
    for (int i = 0; i < instruments; ++i) {
        const Quietest& q = quietest[i];
        // The smallest volume that plays at kQuietestGain under that global volume.
        const int wanted = (kQuietestGain * 64 + q.global - 1) / q.global;
        if (q.effective <= 64) boost[i] = static_cast<double>(wanted) / q.volume;
    }
    // Each sample's level keeps its notes' loudness on average, the gains
    // as the player truncates them, composed and boosted.
    std::vector<double> composed_gains(instruments, 0.0), boosted_gains(instruments, 0.0);
    walk_song(m, [&](s3m::Cell& c, int global) {
        if (!is_note_of(c, instruments)) return;
        const int i = c.instrument - 1;
        composed_gains[i] += gain_of(volume_of(c), global, composed_master);
        c.volume = static_cast<uint8_t>(std::min(64L, std::lround(volume_of(c) * boost[i])));
        boosted_gains[i] += gain_of(c.volume, global, m.master_volume);
    });
    std::vector<double> level(instruments, 0.0);
    for (int i = 0; i < instruments; ++i) {
        if (boosted_gains[i] > 0) level[i] = kComposedLevel * composed_gains[i] / boosted_gains[i];
    }
    return level;
}

bool write_music_modules(const char* directory) {
    const std::string dir = directory;
    return write_one(compose_nappe(), dir + "/nappe.s3m") && write_one(compose_abysse(), dir + "/abysse.s3m");
}
