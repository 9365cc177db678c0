// A piece of a test run in a child process with a time limit: a call that
// blocks for good or ends its process fails the case that made it instead
// of the whole test program.
#ifndef KX_TESTS_SUPPORT_CHILD_RUN_H
#define KX_TESTS_SUPPORT_CHILD_RUN_H

#include <csignal>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

namespace kxtest {

// The body's result (0..255) as the child's exit status, or minus the
// number of the signal that ended the child (-SIGALRM when it ran out of
// time); -1000 when no child could be started.
inline int ChildRun(const std::function<int()> &body, unsigned seconds)
{
    pid_t child = fork();
    if (child < 0)
        return -1000;
    if (child == 0) {
        signal(SIGALRM, SIG_DFL);
        alarm(seconds);
        _exit(body() & 0xff);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

}  // namespace kxtest

#endif
