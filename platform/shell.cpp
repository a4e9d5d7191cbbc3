/*
 * Runs a program on the sysop's terminal as a child process while the parent polls for its end.
 * Drawing is suspended before the fork and resumed once the wait is over, so the two do not share
 * the terminal. A close-on-exec pipe carries one byte back when exec fails.
 */
#include "platform/shell.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/renderer.h"
#include "platform/wait.h"

namespace platform {

std::string command_processor(const std::string& comspec) {
    if (!comspec.empty()) return comspec;
    const char* shell = std::getenv("SHELL");
    if (shell && *shell) return shell;
    return "/bin/sh";
}

namespace {

// In the child: the terminal on 0, 1 and 2, nothing else of ours open (the
// caller's line least of all), and the signals a shell expects.
[[noreturn]] void exec_on_terminal(const std::string& path, int in_fd, int out_fd, int status_fd) {
    // _exit, because exit would run the parent's atexit handlers and flush its copied stdio
    // buffers here.
    if (dup2(in_fd, 0) < 0 || dup2(out_fd, 1) < 0 || dup2(out_fd, 2) < 0) _exit(127);
    for (int fd = 3; fd < 1024; ++fd)
        if (fd != status_fd) close(fd);
    // Ignored signals and the signal mask both survive exec, so each is reset.
    for (int sig : {SIGINT, SIGQUIT, SIGPIPE, SIGHUP, SIGTERM, SIGALRM, SIGCHLD}) signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
    const char failed = 1;
    [[maybe_unused]] auto w = write(status_fd, &failed, 1);
    _exit(127);
}

}  // namespace

bool run_command_processor(const std::string& path, const std::function<void()>& while_waiting) {
    const int in_fd = renderer_input_fd();
    const int out_fd = renderer_output_fd();
    if (path.empty() || in_fd < 0 || out_fd < 0) return false;

    // Closed on a successful exec: a byte read from it means exec failed.
    int status_pipe[2];
    if (pipe2(status_pipe, O_CLOEXEC) != 0) return false;

    console_suspend();
    const pid_t pid = fork();
    if (pid == 0) exec_on_terminal(path, in_fd, out_fd, status_pipe[1]);
    // The parent's write end must close before the read below, or that read could never reach end
    // of file.
    close(status_pipe[1]);
    bool ran = pid > 0;
    if (ran) {
        for (;;) {
            int status = 0;
            const pid_t r = waitpid(pid, &status, WNOHANG);
            if (r == pid || (r < 0 && errno != EINTR)) break;
            if (while_waiting) while_waiting();
            wait_for_input(100);
        }
        char failed = 0;
        // End of file gives 0 and leaves ran true: exec closed the pipe without a byte.
        if (read(status_pipe[0], &failed, 1) == 1) ran = false;
    }
    close(status_pipe[0]);
    console_resume();
    return ran;
}

}  // namespace platform
