// The show's two music modules: their instruments, synthesised here, their
// compositions, and the entry that writes them as nappe.s3m and abysse.s3m.
#pragma once

#include <cstdint>

#include "s3m_writer.h"

// Writes nappe.s3m and abysse.s3m into `directory`; false on any failure.
bool write_music_modules(const char* directory);

// The compositions, complete modules ready to be written.
s3m::Module compose_nappe();
s3m::Module compose_abysse();

// Instruments, each synthesised deterministically and stored in the sample
// format of the module that holds it (s3m::kSignedSamples or
// kUnsignedSamples). Each plays at its natural pitch on note C-4, so the
// notes' octaves are the usual ones (C-4 = 261.6 Hz).
namespace instruments {

// A slow, detuned pad; 16-bit, looped after a soft attack.
s3m::Instrument warm_pad(uint16_t format);
// The same pad rising from silence over about six seconds (at C-4), for the
// song's first chord: the fade-in of the show then steps up while the
// sample itself is still near zero.
s3m::Instrument opening_pad(uint16_t format);
// A round sine-like bass; 8-bit, looped after a brighter attack.
s3m::Instrument round_bass(uint16_t format);
// A breathy flute-like lead; 8-bit, looped after a short chiff.
s3m::Instrument soft_flute(uint16_t format);
// A small bell; 8-bit one-shot.
s3m::Instrument celesta(uint16_t format);
// A plucked harp string; 8-bit one-shot.
s3m::Instrument harp(uint16_t format);
// A breath of band-passed noise that swells and fades; 16-bit stereo one-shot.
s3m::Instrument air(uint16_t format);

// A deep buzzing drone for the resonant filter; 16-bit, looped.
s3m::Instrument deep_drone(uint16_t format);
// A low thump falling in pitch; 8-bit one-shot.
s3m::Instrument sub_pulse(uint16_t format);
// A metallic wash lasting exactly `frames`, meant to be played backwards;
// 16-bit one-shot.
s3m::Instrument gong(uint16_t format, uint32_t frames);
// A dark vowel of several voices; 8-bit, looped after its attack.
s3m::Instrument choir(uint16_t format);
// An inharmonic glass bell; 8-bit one-shot.
s3m::Instrument glass(uint16_t format);
// Gusting noise for the filter to shape; 8-bit, looped after a second
// rising from silence.
s3m::Instrument wind(uint16_t format);

}  // namespace instruments
