// The data tool's module writer, instruments and compositions, built into
// the tests that make modules of their own or check the show's two.
#include "../../tools/audiogen/compose_abysse.cpp"
#include "../../tools/audiogen/compose_nappe.cpp"
#include "../../tools/audiogen/instruments.cpp"
#include "../../tools/audiogen/music_modules.cpp"
#include "../../tools/audiogen/s3m_writer.cpp"
