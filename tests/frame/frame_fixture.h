// Shared set-up for the door frame tests: a board directory of its own in
// /tmp, fixtures built field by field at PCBoard's offsets, the fake clock,
// the scripted keyboard and a scripted caller line.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "doorkit/frame/door_exit.h"
#include "doorkit/base/pcboard.h"
#include "doorkit/base/settings.h"
#include "doorkit/frame/startup.h"
#include "doorkit/frame/time_limits.h"
#include "doorkit/io/input.h"
#include "doorkit/io/local_screen.h"
#include "doorkit/io/output.h"
#include "doorkit/io/serial.h"
#include "doorkit/io/sysop_keys.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/text_screen.h"
#include "tests/common/pcboard_files.h"
#include "tests/support/devices.h"
#include "tests/support/kit/world.h"

namespace frametest {

namespace fs = std::filesystem;

using bbtest::dat_lines;
using bbtest::join_lines;
using bbtest::mbf_double;
using bbtest::put_i16;
using bbtest::put_text;
using bbtest::read_file;
using bbtest::SysFixture;
using bbtest::UserFixture;
using bbtest::write_file;

class FrameTest : public ::testing::Test {
protected:
    fs::path dir;
    fs::path old_cwd;

    void SetUp() override {
        char tmpl[] = "/tmp/bb-frame-XXXXXX";
        dir = ::mkdtemp(tmpl);
        old_cwd = fs::current_path();
        fs::current_path(dir);
        for (const char* v : {"EXTCONF", "CAPFILE", "LTLDEBUG", "CAP", "COMSPEC", "OVCRT"}) ::unsetenv(v);
        fresh_world();
    }

    // The kit as a fresh process has it, at 10:30 on the fixture's day, with
    // the local window set up.
    void fresh_world() {
        bbtest::fresh_kit_world(platform::make_date_time(2026, 12, 22, 10, 30, 0));
        kit::local_screen_init();
    }

    void TearDown() override {
        bbtest::end_kit_world();
        fs::current_path(old_cwd);
        fs::remove_all(dir);
    }

    std::string board() const { return dir.string(); }
    fs::path path(const char* name) const { return dir / name; }

    // Writes the board's files; dat lines 29 and 30 point into the board.
    void make_board(const SysFixture& sys, const std::vector<UserFixture>& users,
                    std::map<int, std::string> dat = {}) {
        write_file(path("PCBOARD.SYS"), sys.bytes());
        std::string u;
        // Records are 400 bytes each without a separator. SysFixture names record 2, so a board
        // started with its defaults needs two users.
        for (auto& r : users) u += r.bytes();
        write_file(path("USERS"), u);
        // A path given by the test wins over the default.
        if (!dat.count(29)) dat[29] = (dir / "USERS").string();
        if (!dat.count(30)) dat[30] = (dir / "CALLER").string();
        write_file(path("PCBOARD.DAT"), join_lines(dat_lines(dat)));
    }

    // Module initialisation over these arguments.
    void init(std::vector<std::string> args) { kit::init_file_names(args); }

    // Start-up state of a remote call on this board, as door_startup leaves it
    // (without the line and the status rows).
    void start_remote(char mode = '-') {
        init({"NONE", board(), std::string(1, mode)});
        // The order matters: the user record is found by the record number from PCBOARD.SYS and
        // the USERS path from PCBOARD.DAT, so both must have been read.
        kit::read_pcboard_sys();
        kit::read_pcboard_dat();
        kit::read_config_file();
        kit::read_user_record();
    }

    void set_clock(int hour, int minute, int day = 22) {
        bbtest::use_fake_clock(platform::make_date_time(2026, 12, day, hour, minute, 0));
    }
};

}  // namespace frametest
