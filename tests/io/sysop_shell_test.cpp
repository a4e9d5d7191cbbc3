/*
 * Runs the sysop's exit to DOS where no shell can start, and checks what surrounds it: the log
 * lines, the screen, the caller's waiting input and the current directory. The fixture makes its
 * scratch directory the home directory, which is where sysop_shell must end up.
 */
#include <unistd.h>

#include <filesystem>

#include "console_fixture.h"
#include "platform/runtime_error.h"
#include "tests/common/scratch_dir.h"
#include "tests/support/kit/scripted_line.h"

namespace iotest {
namespace {

class SysopShell : public ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        caller_on_line();
        init_rows();
        kit::set_caller_log_name("CALLER.LOG");
        kit::door().home_dir = dir.path();
        bbtest::line_clear_sent();
    }
    bbtest::ScratchDir dir{"bbshell"};
};

// Headless (as here) there is no terminal to lend a shell: it cannot run,
// and the return follows at once.
TEST_F(SysopShell, CallerSeesTheLogLinesAndKeysStayQueued) {
    // Received before the key is pressed and read back at the end: input that the exit or the
    // return threw away would be missing from got.
    bbtest::line_receive("typed meanwhile");
    kit::sysop_key(kit::scan::f5);
    const std::string sent = bbtest::line_sent();
    const std::size_t out = sent.find("Sysop exited to DOS at 10:00");
    const std::size_t back = sent.find("Sysop back from DOS at 10:00");
    ASSERT_NE(out, std::string::npos) << sent;
    ASSERT_NE(back, std::string::npos) << sent;
    EXPECT_LT(out, back);
    EXPECT_EQ(sent.find("Type EXIT"), std::string::npos);
    std::string local;
    for (int r = 1; r <= 23; ++r) local += row(r);
    EXPECT_EQ(local.find("Type EXIT"), std::string::npos);   // cleared on the way back
    EXPECT_EQ(kit::line_count(), kit::line_count_stop);        // the prompt comes again
    EXPECT_TRUE(kit::status_line_shown());
    EXPECT_EQ(cells(24, 1, 3), " (2");
    std::string got;
    while (kit::poll_char_ready()) got.push_back(static_cast<char>(kit::serial_read()));
    EXPECT_EQ(got, "typed meanwhile");
}

TEST_F(SysopShell, HomeDirectoryIsRestored) {
    const std::filesystem::path elsewhere = std::filesystem::path(dir.path()) / "sub";
    std::filesystem::create_directory(elsewhere);
    // Starting outside the home directory keeps the last check from passing merely because nothing
    // moved.
    std::filesystem::current_path(elsewhere);
    kit::sysop_shell();
    EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(dir.path()));
}

TEST_F(SysopShell, LostHomeDirectoryIsARunTimeError) {
    // This directory is not created, so there is no home to return to and the call must throw.
    kit::door().home_dir = dir.path() + "/gone";
    EXPECT_THROW(kit::sysop_shell(), platform::RuntimeError);
}

}  // namespace
}  // namespace iotest
