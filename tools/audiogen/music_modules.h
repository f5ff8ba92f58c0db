// The show's two music modules: their instruments, synthesised here, their
// compositions, and the entry that writes them as nappe.s3m and abysse.s3m.
#pragma once

#include <cstdint>
#include <vector>

#include "s3m_writer.h"

// Writes nappe.s3m and abysse.s3m into `directory`; false on any failure.
bool write_music_modules(const char* directory);

// A module's loudness is its notes' gains times its samples' levels. The
// scores are written for a master volume `composed_master` and samples
// peaking at kComposedLevel of full scale; the modules play them with the
// master volume at its top and every note at a gain of at least
// kQuietestGain of 64, the samples as much softer, so that a fade of the
// music steps through that many levels or more and its last step is small.
constexpr uint8_t kMasterVolume = 127;
constexpr int kQuietestGain = 32;
constexpr double kComposedLevel = 0.95;
// Raises the volumes of the notes of each of the module's first
// `instruments` instruments (the module's master volume already set) so
// that the quietest plays at kQuietestGain, and returns for each the peak
// level, in fractions of full scale, at which its sample keeps the
// loudness the score was written for.
std::vector<double> spread_gains(s3m::Module& m, int instruments, int composed_master);

// The compositions, complete modules ready to be written.
s3m::Module compose_nappe();
s3m::Module compose_abysse();

// Instruments, each synthesised deterministically and stored in the sample
// format of the module that holds it (s3m::kSignedSamples or
// kUnsignedSamples). Each plays at its natural pitch on note C-4, so the
// notes' octaves are the usual ones (C-4 = 261.6 Hz).
namespace instruments {

// A slow, detuned pad; 16-bit, looped after a soft attack.
s3m::Instrument warm_pad(uint16_t format, double level);
// The same pad rising from silence over about six seconds (at C-4), for the
// song's first chord: the fade-in of the show then steps up while the
// sample itself is still near zero.
s3m::Instrument opening_pad(uint16_t format, double level);
// A round sine-like bass; 8-bit, looped after a brighter attack.
s3m::Instrument round_bass(uint16_t format, double level);
// The round bass as a short pulse that dies away to silence in its own
// sample, so that the note needs no cut; 8-bit one-shot.
s3m::Instrument bass_pulse(uint16_t format, double level);
// A breathy flute-like lead; 8-bit, looped after a short chiff.
s3m::Instrument soft_flute(uint16_t format, double level);
// A small bell; 8-bit one-shot.
s3m::Instrument celesta(uint16_t format, double level);
// A plucked harp string; 8-bit one-shot.
s3m::Instrument harp(uint16_t format, double level);
// A breath of band-passed noise that swells and fades; 16-bit stereo one-shot.
s3m::Instrument air(uint16_t format, double level);

// A deep buzzing drone for the resonant filter; 16-bit, looped.
s3m::Instrument deep_drone(uint16_t format, double level);
// A low thump falling in pitch; 8-bit one-shot.
s3m::Instrument sub_pulse(uint16_t format, double level);
// A metallic wash lasting exactly `frames`, meant to be played backwards;
// 16-bit one-shot.
s3m::Instrument gong(uint16_t format, uint32_t frames, double level);
// A dark vowel of several voices; 8-bit, looped after its attack.
s3m::Instrument choir(uint16_t format, double level);
// An inharmonic glass bell; 8-bit one-shot.
s3m::Instrument glass(uint16_t format, double level);
// Gusting noise for the filter to shape; 8-bit, looped after a second
// rising from silence.
s3m::Instrument wind(uint16_t format, double level);

}  // namespace instruments
