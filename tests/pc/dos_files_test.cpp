#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>

#include "pc/pc.h"

namespace fs = std::filesystem;

namespace {

void write_file(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

std::string read_all(std::FILE* f) {
    std::string text;
    char buffer[256];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    std::fclose(f);
    return text;
}

// Opens `name` for reading; "<none>" when it cannot be opened.
std::string contents(const char* name) {
    std::FILE* f = dos_fopen(name, "rb");
    return f ? read_all(f) : "<none>";
}

class DosFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/amour-dos-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        old_ = fs::current_path();
        fs::current_path(dir_);
        write_file(dir_ / "Audios" / "Point.WAV", "point");
        write_file(dir_ / "exact.txt", "lower");
        write_file(dir_ / "EXACT.TXT", "upper");
    }
    void TearDown() override {
        fs::current_path(old_);
        fs::remove_all(dir_);
    }
    fs::path dir_;
    fs::path old_;
};

TEST_F(DosFilesTest, NamesResolveAsOnDos) {
    struct Case {
        const char* name;
        const char* text;
    };
    const Case cases[] = {
        {"audios\\point.wav", "point"},
        {"AUDIOS\\POINT.WAV", "point"},
        {"audios/Point.wav", "point"},
        {"audios\\\\point.wav", "point"},
        {"exact.txt", "lower"},   // an exact name wins over other cases
        {"EXACT.TXT", "upper"},
        {"Exact.Txt", "upper"},   // otherwise the first in byte order
        {"audios\\missing.wav", "<none>"},
        {"nowhere\\point.wav", "<none>"},
        {"", "<none>"},
    };
    for (const Case& c : cases) EXPECT_EQ(contents(c.name), c.text) << c.name;
    const std::string absolute = (dir_ / "AUDIOS" / "POINT.WAV").string();
    EXPECT_EQ(contents(absolute.c_str()), "point");
}

// Reading matches folders regardless of case; writing uses the path as
// given, so a recording never lands in a folder other than the one named.
TEST_F(DosFilesTest, WritingUsesThePathAsGiven) {
    std::FILE* f = dos_fopen("Audios\\NEW.BIN", "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("new", f);
    std::fclose(f);
    EXPECT_TRUE(fs::exists(dir_ / "Audios" / "NEW.BIN"));
    EXPECT_EQ(contents("audios\\new.bin"), "new");
    EXPECT_EQ(dos_fopen("AUDIOS\\OTHER.BIN", "wb"), nullptr);
    EXPECT_EQ(dos_fopen("missing\\out.avi", "wb"), nullptr);
    const std::string absolute = (dir_ / "AUDIOS" / "abs.avi").string();
    EXPECT_EQ(dos_fopen(absolute.c_str(), "wb"), nullptr);
    EXPECT_FALSE(fs::exists(dir_ / "Audios" / "abs.avi"));
    EXPECT_FALSE(fs::exists(dir_ / "Audios" / "OTHER.BIN"));

    f = dos_fopen("point.TXT", "wb");  // no such name: created as given
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_TRUE(fs::exists(dir_ / "point.TXT"));
}

TEST_F(DosFilesTest, OnlyRegularFilesAreReadAndNothingWaits) {
    ASSERT_EQ(mkfifo((dir_ / "fifo.wav").c_str(), 0600), 0);
    fs::create_directory(dir_ / "folder.wav");
    fs::create_symlink("/dev/zero", dir_ / "zero.wav");
    fs::create_symlink("loop_b.wav", dir_ / "loop_a.wav");
    fs::create_symlink("loop_a.wav", dir_ / "loop_b.wav");
    fs::create_symlink("exact.txt", dir_ / "link.txt");
    struct Case {
        const char* name;
        const char* text;
        const char* reason;  // what an unusable-file report then says
    };
    const Case cases[] = {
        {"fifo.wav", "<none>", "not a regular file"},
        {"FOLDER.WAV", "<none>", "a directory"},
        {"zero.wav", "<none>", "not a regular file"},
        {"loop_a.wav", "<none>", "Too many levels of symbolic links"},
        {"absent.wav", "<none>", "No such file or directory"},
        {"exact.txt/inside.wav", "<none>", "Not a directory"},  // a file where a folder should be
        {"link.txt", "lower", nullptr},  // a link to a regular file is that file
    };
    for (const Case& c : cases) {
        // The report gives the reason of the last failed open of its thread.
        testing::internal::CaptureStderr();
        auto opened = std::async(std::launch::async, [&] {
            const std::string text = contents(c.name);
            if (c.reason) dos_report_unusable_file(c.name, nullptr);
            return text;
        });
        if (opened.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            close(open((dir_ / "fifo.wav").c_str(), O_RDWR));  // lets a blocked open return
            ADD_FAILURE() << c.name << ": the open waited";
        }
        EXPECT_EQ(opened.get(), c.text) << c.name;
        const std::string report = testing::internal::GetCapturedStderr();
        if (c.reason) {
            EXPECT_EQ(report, std::string("amour: ") + c.name + ": cannot open (" + c.reason + "); playing without it\n");
        }
    }
}

TEST_F(DosFilesTest, AnUnusableFileIsReportedOnceUnderItsHostName) {
    testing::internal::CaptureStderr();
    dos_report_unusable_file("audios\\once.wav", "not a WAV file");
    dos_report_unusable_file("audios\\once.wav", "not a WAV file");
    dos_report_unusable_file("audios\\other.wav", "truncated");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "amour: audios/once.wav: not a WAV file; playing without it\n"
              "amour: audios/other.wav: truncated; playing without it\n");
}

// Files of a folder that is in none of the places data is read from are
// not named one by one: the folder is, once, with those places. A file
// missing from a folder that is there is named by itself.
TEST_F(DosFilesTest, AFolderFoundNowhereIsNamedOnceWithThePlacesLookedIn) {
    testing::internal::CaptureStderr();
    for (const char* name : {"nowhere\\a.wav", "nowhere\\b.wav", "audios\\absent.wav"}) {
        EXPECT_EQ(contents(name), "<none>") << name;
        dos_report_unusable_file(name, nullptr);
    }
    const fs::path exe_dir = fs::read_symlink("/proc/self/exe").parent_path();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "amour: no nowhere/ folder in " + exe_dir.string() + ", " +
                  (exe_dir.parent_path() / "share/amour").string() + " or the current directory (" +
                  dir_.string() + "): playing without its files\n"
                  "amour: audios/absent.wav: cannot open (No such file or directory); playing without it\n");
}

TEST_F(DosFilesTest, WritingKeepsTheCaseGivenAndLeavesOtherNamesAlone) {
    write_file(dir_ / "show.avi", "earlier");
    std::FILE* f = dos_fopen("SHOW.AVI", "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("new", f);
    std::fclose(f);
    EXPECT_EQ(contents("show.avi"), "earlier");
    EXPECT_EQ(contents("SHOW.AVI"), "new");
    f = dos_fopen("show.avi", "wb");  // the exact name is replaced
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_EQ(contents("show.avi"), "");
}

TEST_F(DosFilesTest, AFileBeingWrittenRefusesASecondWriterAndStaysWhole) {
    std::FILE* first = dos_fopen("take.avi", "wb");
    ASSERT_NE(first, nullptr);
    std::fputs("first", first);
    std::fflush(first);
    testing::internal::CaptureStderr();
    EXPECT_EQ(dos_fopen("take.avi", "wb"), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "amour: take.avi: in use by another recording\n");
    EXPECT_EQ(contents("take.avi"), "first");  // reading is not locked out
    std::fclose(first);
    std::FILE* again = dos_fopen("take.avi", "wb");  // the lock ends with the file
    ASSERT_NE(again, nullptr);
    std::fclose(again);
    EXPECT_EQ(contents("take.avi"), "");

    ASSERT_EQ(mkfifo((dir_ / "pipe.avi").c_str(), 0600), 0);
    auto opened = std::async(std::launch::async, [] { return dos_fopen("pipe.avi", "wb"); });
    ASSERT_EQ(opened.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "writing a FIFO waited";
    EXPECT_EQ(opened.get(), nullptr);  // no reader: refused at once
}

// Reading looks beside the executable, then in ../share/amour/ from it (an
// installed tree), then in the current directory; the first that has the
// file wins.
TEST_F(DosFilesTest, ReadingLooksBesideTheExecutableThenInShareThenHere) {
    char exe[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    exe[n] = 0;
    const fs::path bin = fs::path(exe).parent_path();
    const fs::path places[] = {
        bin / "probe-dir" / "amour-dos-probe.txt",
        bin.parent_path() / "share" / "amour" / "probe-dir" / "amour-dos-probe.txt",
        dir_ / "PROBE-DIR" / "AMOUR-DOS-PROBE.TXT",
    };
    const char* texts[] = {"beside", "share", "here"};
    for (int i = 0; i < 3; ++i) write_file(places[i], texts[i]);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(contents("probe-dir\\amour-dos-probe.txt"), texts[i]);
        fs::remove_all(places[i].parent_path());
    }
    EXPECT_EQ(contents("probe-dir\\amour-dos-probe.txt"), "<none>");
    std::error_code ignored;  // left alone when something else lives there
    fs::remove(bin.parent_path() / "share" / "amour", ignored);
    fs::remove(bin.parent_path() / "share", ignored);
}

}  // namespace
