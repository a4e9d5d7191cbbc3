// Scripted devices for the maintenance screen tests: keyboard, mouse,
// speaker and a fake clock, over a blank colour screen.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "maint/line_editor.h"
#include "maint/screen_toolkit.h"
#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/mouse.h"
#include "platform/speaker.h"
#include "platform/text_screen.h"
#include "platform/video_bios.h"
#include "platform/wait.h"
#include "tests/support/devices.h"

namespace maint_test {

class ScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::screen().resize(25);
        platform::screen().clear(0x07);
        bbtest::video_use_adapter(platform::VideoAdapter::vga);
        maint::screen_startup();
        bbtest::use_fake_clock(platform::make_date_time(2026, 12, 22, 10));
        bbtest::keyboard_use_script();
        bbtest::mouse_use_script();
        bbtest::speaker_use_script();
        bbtest::speaker_clear();
        maint::mouse_present = false;
        maint::mouse_threshold = 0;
    }
    void TearDown() override {
        for (int id : hooks_) platform::wait_remove_before_block(id);
        bbtest::keyboard_clear();
        maint::mouse_present = false;
        bbtest::use_real_clock();
    }

    static void keys(std::initializer_list<platform::Key> ks) {
        for (auto k : ks) bbtest::keyboard_push(k);
    }
    static void text(std::string_view s) { bbtest::keyboard_push_text(s); }
    // A key due a second from now, so that the reader blocks first.
    static void later(platform::Key k) { bbtest::keyboard_push_at(platform::monotonic_ms() + 1000, k); }

    // Runs fn once, the first time a read blocks (the reader has already
    // recentred the pointer by then).
    void on_first_block(std::function<void()> fn) {
        auto once = std::make_shared<bool>(false);
        hooks_.push_back(platform::wait_add_before_block_id([once, fn] {
            if (*once) return;
            *once = true;
            fn();
        }));
    }

    static std::string row(int r) { return platform::screen().row_text(r - 1); }
    static platform::Cell cell(int col, int r) { return platform::screen().at(col - 1, r - 1); }

private:
    std::vector<int> hooks_;
};

inline constexpr platform::Key ShiftTab{0, 0x0F};

}  // namespace maint_test
