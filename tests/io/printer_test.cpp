/*
 * Checks that platform::printer_write sends bytes to the path named by a printer's LTLPRN
 * variable, appends after a reopen, and returns false when the number or target is unusable.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/printer.h"
#include "tests/support/devices.h"

namespace {

std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

class Printer : public ::testing::Test {
protected:
    void SetUp() override { bbtest::printer_use_devices(); }
    void TearDown() override {
        // Closing makes the next write open its target anew, so no handle carries over into
        // another test.
        platform::printer_close_all();
        ::unsetenv("LTLPRN1");
        ::unsetenv("LTLPRN3");
    }
};

TEST_F(Printer, FileBehindTheSettingIsCreatedAndAppended) {
    std::string path = ::testing::TempDir() + "io_prn_" + std::to_string(::getpid());
    // Output is appended, so a leftover file would spoil the comparison.
    std::remove(path.c_str());
    ::setenv("LTLPRN1", path.c_str(), 1);
    for (char c : std::string("ab")) EXPECT_TRUE(platform::printer_write(1, static_cast<std::uint8_t>(c)));
    platform::printer_close_all();
    EXPECT_TRUE(platform::printer_write(1, 'c'));
    platform::printer_close_all();
    EXPECT_EQ(slurp(path), "abc");
    std::remove(path.c_str());
}

TEST_F(Printer, MissingDeviceOrBadNumberTimesOut) {
    ::setenv("LTLPRN3", "/dev/bb-no-such-printer", 1);
    EXPECT_FALSE(platform::printer_write(3, 'x'));
    // The failed write must not have created a regular file under that name.
    EXPECT_NE(access("/dev/bb-no-such-printer", F_OK), 0);
    EXPECT_FALSE(platform::printer_write(0, 'x'));
    EXPECT_FALSE(platform::printer_write(4, 'x'));
}

TEST_F(Printer, UnwritableFileTimesOut) {
    ::setenv("LTLPRN1", "/proc/version", 1);
    // This path exists, so the failure cannot come from a missing file.
    EXPECT_FALSE(platform::printer_write(1, 'x'));
}

}  // namespace
