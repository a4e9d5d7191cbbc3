/*
 * Lets base tests use real files and real console output without touching anything outside a
 * directory of their own. SetUp makes the directory, points LTLDRIVE_C at it, starts the kit world
 * at a fixed time and routes the console into one string. TearDown ends the world before it
 * removes the files.
 */
#pragma once
// A scratch directory mapped as drive C:, the console lines the kit writes,
// and the kit world at a fake clock, for the kit's base tests.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "doorkit/base/file_services.h"
#include "platform/clock.h"
#include "platform/wait.h"
#include "tests/support/devices.h"
#include "tests/support/kit/world.h"

namespace kittest {

// A static inside an inline function is one object for all source files that include this header.
inline std::string& console_text() {
    static std::string text;
    return text;
}

inline void capture_console(std::string_view bytes) { console_text() += bytes; }

// Text after the last CR LF counts as a line, but a closing CR LF adds no empty one: "a\r\nb"
// gives two lines, "a\r\n" one.
inline std::vector<std::string> console_lines() {
    std::vector<std::string> lines;
    std::string_view t = console_text();
    while (!t.empty()) {
        std::size_t e = t.find("\r\n");
        if (e == std::string_view::npos) {
            lines.emplace_back(t);
            break;
        }
        lines.emplace_back(t.substr(0, e));
        t.remove_prefix(e + 2);
    }
    return lines;
}

class KitFiles : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/bb-kit-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        setenv("LTLDRIVE_C", root.c_str(), 1);
        bbtest::fresh_kit_world(platform::make_date_time(2026, 3, 14, 10, 0, 0));
        console_text().clear();
        kit::set_console_writer(capture_console);
    }
    void TearDown() override {
        bbtest::end_kit_world();
        unsetenv("LTLDRIVE_C");
        std::filesystem::remove_all(root);
    }
    std::string path(const std::string& rel) const { return root + "/" + rel; }
    void put(const std::string& rel, std::string_view bytes) {
        // Opening truncates an existing file, and the temporary stream closes at the end of the
        // statement, so the bytes can be read at once.
        std::ofstream(path(rel), std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    std::string get(const std::string& rel) const {
        std::ifstream in(path(rel), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    bool exists(const std::string& rel) const { return std::filesystem::exists(path(rel)); }
    std::string root;
};

}  // namespace kittest
