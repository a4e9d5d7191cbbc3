// A board directory of its own in /tmp as the current one, and the kit as a
// fresh process has it, for the tests of the base's PCBoard modules.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "platform/clock.h"
#include "tests/common/pcboard_files.h"
#include "tests/support/kit/world.h"

namespace kittest {

using bbtest::dat_lines;
using bbtest::join_lines;
using bbtest::read_file;
using bbtest::write_file;

class BoardTest : public ::testing::Test {
protected:
    std::filesystem::path dir;
    std::filesystem::path old_cwd;

    void SetUp() override {
        char tmpl[] = "/tmp/bb-board-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir = tmpl;
        old_cwd = std::filesystem::current_path();
        std::filesystem::current_path(dir);
        bbtest::fresh_kit_world(platform::make_date_time(2026, 12, 22, 10, 30, 0));
    }

    void TearDown() override {
        bbtest::end_kit_world();
        std::filesystem::current_path(old_cwd);
        std::filesystem::remove_all(dir);
    }

    std::filesystem::path path(const char* name) const { return dir / name; }
};

}  // namespace kittest
