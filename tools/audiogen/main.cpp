// audiogen DIRECTORY: synthesises the show's ten sound effects and its two
// music modules into DIRECTORY, creating it if needed. Exits with 1 and a
// message on the first failure.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "music_modules.h"
#include "synth_effects.h"
#include "wav_writer.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIRECTORY\n", argc > 0 ? argv[0] : "audiogen");
        return 2;
    }
    const std::string directory = argv[1];
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    if (error || !std::filesystem::is_directory(directory)) {
        std::fprintf(stderr, "audiogen: cannot create directory %s: %s\n", directory.c_str(),
                     error ? error.message().c_str() : "not a directory");
        return 1;
    }
    for (const Effect& effect : make_all_effects()) {
        const std::string path = directory + "/" + effect.name + ".wav";
        if (!write_file(path, encode_wav(effect.layout, effect.left, effect.right))) {
            std::fprintf(stderr, "audiogen: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
            return 1;
        }
    }
    if (!write_music_modules(directory.c_str())) {
        std::fprintf(stderr, "audiogen: cannot write the music modules into %s\n", directory.c_str());
        return 1;
    }
    return 0;
}
