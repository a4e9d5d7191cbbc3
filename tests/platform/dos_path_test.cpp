#include "platform/dos_path.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class DosPath : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/bb-dospath-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        setenv("LTLDRIVE_C", root.c_str(), 1);
        // Drive Z has to be unmapped whatever the environment of the test run holds, since one
        // test relies on its default.
        unsetenv("LTLDRIVE_Z");
        fs::create_directories(root + "/Pcb/Gen");
        touch("Pcb/Users");
        touch("Pcb/pcboard.dat");
        touch("Pcb/Gen/Event.Sys");
    }
    void TearDown() override {
        unsetenv("LTLDRIVE_C");
        fs::remove_all(root);
    }
    void touch(const std::string& rel) { std::ofstream(root + "/" + rel) << "x"; }
    std::string root;
};

TEST_F(DosPath, MatchesEachComponentIgnoringCase) {
    struct Case { const char* dos; const char* linux_rel; };
    // Repeated separators count as one, and the bare drive gives the mapped directory without a
    // slash at its end.
    const Case cases[] = {
        {"C:\\PCB\\USERS", "/Pcb/Users"},
        {"c:\\pcb\\users", "/Pcb/Users"},
        {"C:\\PCB\\PCBOARD.DAT", "/Pcb/pcboard.dat"},
        {"C:/PCB/GEN/EVENT.SYS", "/Pcb/Gen/Event.Sys"},
        {"C:\\Pcb/gen\\event.sys", "/Pcb/Gen/Event.Sys"},
        {"C:\\\\PCB\\\\USERS", "/Pcb/Users"},
        {"C:\\", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::resolve_dos_path(c.dos), root + c.linux_rel) << c.dos;
}

TEST_F(DosPath, NewNamesKeepTheirSpellingInsideMatchedDirectories) {
    // PCB takes the spelling found on disk, while a component that matches nothing stays as typed,
    // and so does what follows it.
    EXPECT_EQ(platform::resolve_dos_path("C:\\PCB\\BRNBPLYR.DAT"), root + "/Pcb/BRNBPLYR.DAT");
    EXPECT_EQ(platform::resolve_dos_path("C:\\NEWDIR\\NEW.TXT"), root + "/NEWDIR/NEW.TXT");
}

TEST_F(DosPath, TheExactNameWinsOverOtherCaseVariants) {
    // Users is there already, so two names now differ only in case. Capitals sort before small
    // letters, which puts USERS first for a spelling that fits neither.
    touch("Pcb/USERS");
    EXPECT_EQ(platform::resolve_dos_path("C:\\PCB\\USERS"), root + "/Pcb/USERS");
    EXPECT_EQ(platform::resolve_dos_path("C:\\PCB\\Users"), root + "/Pcb/Users");
    // Neither spelling given: the first in byte order.
    EXPECT_EQ(platform::resolve_dos_path("C:\\PCB\\users"), root + "/Pcb/USERS");
}

// Names are found by looking up their spellings or by reading the
// directory, whichever is cheaper for the name and the directory's size:
// either way the same entry as a listing's first in byte order. A small
// and a big directory, names of few and many letters, several spellings
// on disk, none, and names without letters.
TEST_F(DosPath, TheFirstSpellingInByteOrderInSmallAndBigDirectories) {
    const std::vector<std::string> on_disk = {
        "ab",    "aB",         "Ab",          "tmp",      "Tmp",      "qs-st",    "QS-st",   "pcboard.dat",
        "PcBoard.Dat", "PCBOARD.dAT", "brnbplyr.dat", "x1",       "X1",       "1234",     "a.b",     "A.B",
        "event.sys",   "Gen",         "gen",          "longnamewithletters",   "LongNameWithLetters"};
    const std::vector<std::string> asked = {
        "AB",    "ab",    "aB", "TMP", "tmp", "tMp", "QS-ST", "qs-st", "PCBOARD.DAT", "pcboard.dat",
        "BRNBPLYR.DAT", "X1", "x1", "1234", "5678", "A.B", "EVENT.SYS", "GEN", "NONE.TXT",
        "LONGNAMEWITHLETTERS", "longnamewithLetters", "Q"};
    for (int filler : {0, 3000}) {
        const std::string dir = root + "/D" + std::to_string(filler);
        fs::create_directory(dir);
        for (const std::string& n : on_disk) std::ofstream(dir + "/" + n) << "x";
        // Filler that matches nothing asked, to make the directory big.
        for (int i = 0; i < filler; ++i) std::ofstream(dir + "/filler-" + std::to_string(i) + ".tmp");
        std::vector<std::string> entries;
        for (const auto& e : fs::directory_iterator(dir)) entries.push_back(e.path().filename().string());
        for (const std::string& a : asked) {
            std::string want;
            if (fs::exists(dir + "/" + a)) {
                want = a;
            } else {
                for (const std::string& e : entries)
                    if (e.size() == a.size() && strcasecmp(e.c_str(), a.c_str()) == 0 && (want.empty() || e < want))
                        want = e;
            }
            EXPECT_EQ(platform::match_in_directory(dir, a), want) << a << " among " << entries.size();
        }
    }
}

TEST_F(DosPath, AnUnmappedDriveStandsForTheRoot) {
    // The system's own /proc serves as the known tree. A name with no drive letter but a leading
    // backslash starts at the same root.
    EXPECT_EQ(platform::resolve_dos_path("Z:\\PROC\\VERSION"), "/proc/version");
    EXPECT_EQ(platform::resolve_dos_path("\\PROC\\VERSION"), "/proc/version");
}

TEST_F(DosPath, TrailingSlashesOfTheMappingDoNotDouble) {
    setenv("LTLDRIVE_C", (root + "//").c_str(), 1);
    EXPECT_EQ(platform::resolve_dos_path("C:\\PCB\\USERS"), root + "/Pcb/Users");
}

TEST_F(DosPath, RelativeNamesResolveInTheCurrentDirectory) {
    // The current directory belongs to the whole process, so it is restored at the end. The checks
    // between are EXPECTs, which do not return early and skip that.
    std::string old = fs::current_path();
    ASSERT_EQ(chdir((root + "/Pcb").c_str()), 0);
    // The result stays relative, with no drive directory put in front.
    EXPECT_EQ(platform::resolve_dos_path("USERS"), "Users");
    EXPECT_EQ(platform::resolve_dos_path("GEN\\EVENT.SYS"), "Gen/Event.Sys");
    EXPECT_EQ(platform::resolve_dos_path("..\\PCB\\USERS"), "../Pcb/Users");
    EXPECT_EQ(platform::resolve_dos_path("TV.DAT"), "TV.DAT");
    ASSERT_EQ(chdir(old.c_str()), 0);
}

TEST_F(DosPath, DotDotAtADrivesRootStaysThere) {
    struct Case { const char* dos; std::string linux_path; };
    const Case cases[] = {
        {"C:\\..\\..\\..\\tmp\\x", root + "/tmp/x"},
        {"C:..\\x", root + "/x"},
        {"C:/../../etc/passwd", root + "/etc/passwd"},
        {"C:\\PCB\\..\\..\\..\\PCB\\USERS", root + "/Pcb/Users"},
        {"C:\\PCB\\GEN\\..\\USERS", root + "/Pcb/Users"},
        {"C:\\PCB\\.\\GEN\\.\\EVENT.SYS", root + "/Pcb/Gen/Event.Sys"},
        {"C:\\PCB\\..", root},
        {"\\..\\PROC\\VERSION", "/proc/version"},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::resolve_dos_path(c.dos), c.linux_path) << c.dos;
    // A link inside the drive is a name like any other: ".." after it goes
    // back by the name, not out through the link's target.
    fs::create_directory_symlink("/", root + "/Out");
    EXPECT_EQ(platform::resolve_dos_path("C:\\OUT\\..\\..\\PCB\\USERS"), root + "/Pcb/Users");
}

std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// The system directory given as a Linux path: the upper-cased names formed
// in it reach the same files as matching each component would, in the
// spelling given where several spellings are on disk, and without reading
// the directories above it.
TEST_F(DosPath, NamesInTheSpelledDirectoryKeepItsSpelling) {
    fs::create_directories(root + "/Long-Named/Pcb");
    fs::create_directories(root + "/LONG-NAMED/PCB");
    std::ofstream(root + "/Long-Named/Pcb/pcboard.dat") << "x";
    const std::string dir = root + "/Long-Named/Pcb";
    struct Case { std::string dos, linux_path; };
    const Case cases[] = {
        {upper(dir) + "\\PCBOARD.DAT", dir + "/pcboard.dat"},
        {upper(dir) + "\\NEW.TXT", dir + "/NEW.TXT"},
        {upper(dir) + "/\\PCBOARD.DAT", dir + "/pcboard.dat"},
        {upper(dir) + "\\..\\PCB\\PCBOARD.DAT", dir + "/pcboard.dat"},
        {root + "/long-named/pcb/PCBOARD.DAT", dir + "/pcboard.dat"},
        {upper(dir), dir},
        {upper(root) + "/LONG-NAMED/PCBX", root + "/LONG-NAMED/PCBX"},   // not in it
    };
    platform::set_spelled_directory(dir);
    for (const auto& c : cases) EXPECT_EQ(platform::resolve_dos_path(c.dos), c.linux_path) << c.dos;
    platform::set_spelled_directory(dir + "/");
    EXPECT_EQ(platform::resolve_dos_path(upper(dir) + "/\\PCBOARD.DAT"), dir + "/pcboard.dat");
    // Not a plain absolute path: names are matched as before.
    for (const std::string& d : std::vector<std::string>{"", dir.substr(1), dir + "/../Pcb", "C:\\PCB"}) {
        platform::set_spelled_directory(d);
        EXPECT_EQ(platform::resolve_dos_path(upper(dir) + "\\PCBOARD.DAT"), root + "/LONG-NAMED/PCB/PCBOARD.DAT") << d;
    }
    if (::geteuid() != 0) {   // root reads any directory
        // /tmp/... upper-cased has components too long to look up by their
        // spellings; with the directory above unreadable only the spelling
        // given can reach the file.
        fs::remove_all(root + "/LONG-NAMED");
        ASSERT_EQ(::chmod(root.c_str(), 0311), 0);
        platform::set_spelled_directory(dir);
        EXPECT_EQ(platform::resolve_dos_path(upper(dir) + "\\PCBOARD.DAT"), dir + "/pcboard.dat");
        ASSERT_EQ(::chmod(root.c_str(), 0700), 0);
    }
    platform::set_spelled_directory("");
}

TEST_F(DosPath, NulIsTheNullDevice) {
    // NUL is the device in any directory and with any extension, as in DOS, but NULL is an
    // ordinary name.
    for (const char* n : {"NUL", "nul", "Nul", "NUL.TXT", "C:\\PCB\\NUL"})
        EXPECT_EQ(platform::resolve_dos_path(n), "/dev/null") << n;
    EXPECT_EQ(platform::resolve_dos_path("C:\\PCB\\NULL"), root + "/Pcb/NULL");
}

}  // namespace

#include "platform/settings.h"

namespace {

TEST(LtlSettings, DefaultsAndOverrides) {
    // Cleared first, so that the defaults are tested and not the settings of whoever runs the
    // tests.
    for (const char* v : {"LTLCOM1", "LTLCOM3", "LTLPRN2", "LTLCONSOLE", "LTLDRIVE_D"}) unsetenv(v);
    // DOS counts ports from 1 and Linux from 0, so COM1 is ttyS0 and the second printer is lp1.
    EXPECT_EQ(platform::com_line(1), "/dev/ttyS0");
    EXPECT_EQ(platform::com_line(3), "/dev/ttyS2");
    EXPECT_EQ(platform::printer_path(2), "/dev/lp1");
    EXPECT_EQ(platform::console_tty(), "");
    EXPECT_EQ(platform::drive_dir('D'), "/");

    setenv("LTLCOM1", "stdio", 1);
    setenv("LTLCOM3", "fd:5", 1);
    setenv("LTLPRN2", "/var/spool/bbs/prn2.txt", 1);
    setenv("LTLCONSOLE", "/dev/pts/7", 1);
    setenv("LTLDRIVE_D", "/srv/bbs/", 1);
    EXPECT_EQ(platform::com_line(1), "stdio");
    EXPECT_EQ(platform::com_line(3), "fd:5");
    EXPECT_EQ(platform::printer_path(2), "/var/spool/bbs/prn2.txt");
    EXPECT_EQ(platform::console_tty(), "/dev/pts/7");
    // The slash at the end of the setting is dropped, and the drive letter works in either case.
    EXPECT_EQ(platform::drive_dir('D'), "/srv/bbs");
    EXPECT_EQ(platform::drive_dir('d'), "/srv/bbs");

    setenv("LTLCOM1", "", 1);  // set but empty: the default
    EXPECT_EQ(platform::com_line(1), "/dev/ttyS0");
    for (const char* v : {"LTLCOM1", "LTLCOM3", "LTLPRN2", "LTLCONSOLE", "LTLDRIVE_D"}) unsetenv(v);
}

TEST(LtlSettings, TheStallTimeIsWholeSecondsUpToAnHourElseTheMinute) {
    const struct {
        const char* value;  // nullptr: unset
        int ms;
    } cases[] = {
        {nullptr, 60000}, {"", 60000},     {"3", 3000},    {"1", 1000},  {"3600", 3600000},
        {"0", 60000},     {"3601", 60000}, {"-5", 60000},  {"5s", 60000}, {" 5", 60000},
        {"99999", 60000}, {"007", 7000},
    };
    for (const auto& c : cases) {
        if (c.value)
            setenv("LTLSTALL", c.value, 1);
        else
            unsetenv("LTLSTALL");
        EXPECT_EQ(platform::output_stall_ms(), c.ms) << (c.value ? c.value : "unset");
    }
    unsetenv("LTLSTALL");
}

// The carrier's grace and the hang-up's wait: whole seconds up to a
// minute, none at all allowed; anything else is the default.
TEST(LtlSettings, TheGraceAndTheHangUpWaitAreWholeSecondsUpToAMinute) {
    const struct {
        const char* value;  // nullptr: unset
        int ms;             // -1: the default
    } cases[] = {
        {nullptr, -1}, {"", -1}, {"0", 0},   {"1", 1000},  {"60", 60000}, {"61", -1},
        {"-1", -1},    {"2s", -1}, {" 2", -1}, {"00030", -1}, {"007", 7000},
    };
    for (const auto& c : cases) {
        for (const char* name : {"LTLGRACE", "LTLHANGUP"}) {
            if (c.value)
                setenv(name, c.value, 1);
            else
                unsetenv(name);
        }
        const std::string trace = c.value ? c.value : "unset";
        EXPECT_EQ(platform::carrier_grace_ms(), c.ms < 0 ? 2000 : c.ms) << trace;
        EXPECT_EQ(platform::hangup_wait_ms(), c.ms) << trace;
    }
    unsetenv("LTLGRACE");
    unsetenv("LTLHANGUP");
}

}  // namespace
