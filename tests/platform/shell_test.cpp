/*
 * Checks how the command processor is picked and how running one shares the terminal with the
 * program. Two of the tests open a PtyTerminal first and inspect the modes of the renderer's input
 * descriptor, which should be non-canonical again once run_command_processor returns. The callback
 * passed to that function is the only place where a test can act while the shell runs.
 */
#include <gtest/gtest.h>
#include <termios.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/shell.h"
#include "pty_terminal.h"

namespace {

TEST(CommandProcessor, ComspecThenShellThenBinSh) {
    const char* saved = std::getenv("SHELL");
    // The setenv calls below may change the storage that getenv's pointer refers to, so the text
    // is copied first; later `saved` only tells whether the variable existed.
    const std::string keep = saved ? saved : "";
    ::setenv("SHELL", "/bin/bash", 1);
    EXPECT_EQ(platform::command_processor("/usr/bin/zsh"), "/usr/bin/zsh");
    EXPECT_EQ(platform::command_processor(""), "/bin/bash");
    ::unsetenv("SHELL");
    EXPECT_EQ(platform::command_processor(""), "/bin/sh");
    ::setenv("SHELL", "", 1);
    EXPECT_EQ(platform::command_processor(""), "/bin/sh");
    if (saved)
        ::setenv("SHELL", keep.c_str(), 1);
    else
        ::unsetenv("SHELL");
}

TEST(CommandProcessor, RunsOnTheTerminalInItsNormalModes) {
    PtyTerminal term;
    ASSERT_TRUE(term.ok());
    const int fd = platform::renderer_input_fd();
    bool typed = false;
    bool canonical_inside = false;
    int waits = 0;
    const bool ran = platform::run_command_processor("/bin/sh", [&] {
        ++waits;
        if (!typed) {
            termios t{};
            canonical_inside = tcgetattr(fd, &t) == 0 && (t.c_lflag & ICANON);
            // The terminal may echo the typed line, which holds $((6*7)) and not the result, so
            // finding shell-42 later proves that a shell evaluated it.
            term.send("echo shell-$((6*7)); exit\n");
            typed = true;
        }
        term.drain();
    });
    EXPECT_TRUE(ran);
    EXPECT_TRUE(canonical_inside);
    EXPECT_GT(waits, 0);
    term.drain();
    EXPECT_NE(term.output().find("shell-42"), std::string::npos) << term.output();
    // Taken back in the program's own modes.
    termios t{};
    ASSERT_EQ(tcgetattr(fd, &t), 0);
    EXPECT_FALSE(t.c_lflag & ICANON);
}

TEST(CommandProcessor, OneThatCannotRunReturnsAtOnce) {
    PtyTerminal term;
    ASSERT_TRUE(term.ok());
    EXPECT_FALSE(platform::run_command_processor("/nonexistent/shell", [] {}));
    EXPECT_FALSE(platform::run_command_processor("", [] {}));
    termios t{};
    ASSERT_EQ(tcgetattr(platform::renderer_input_fd(), &t), 0);
    EXPECT_FALSE(t.c_lflag & ICANON);
}

TEST(CommandProcessor, NoTerminalNoShell) {
    platform::console_close();
    bool waited = false;
    EXPECT_FALSE(platform::run_command_processor("/bin/sh", [&] { waited = true; }));
    EXPECT_FALSE(waited);
}

}  // namespace
