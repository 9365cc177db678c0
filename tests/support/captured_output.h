// Standard output or standard error taken while a test runs some code: the
// descriptor writes into a file of the test's own temporary folder until
// Take() gives back what was written (GoogleTest's own capture makes its
// file in /tmp, whatever the test's temporary folder). A capture still
// running when the object goes (an assertion left the test early) puts
// the descriptor back and removes its file all the same.
#ifndef KX_TESTS_SUPPORT_CAPTURED_OUTPUT_H
#define KX_TESTS_SUPPORT_CAPTURED_OUTPUT_H

#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace kxtest {

class CapturedOutput {
public:
    // Starts taking what is written to the descriptor (1 or 2).
    explicit CapturedOutput(int fd) : fd(fd)
    {
        folder = ScratchFolderMake("kxcapture");
        EXPECT_FALSE(folder.empty());
        if (folder.empty())
            return;
        std::fflush(nullptr);
        int file = open((folder + "/output").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        EXPECT_GE(file, 0);
        saved = file >= 0 ? dup(fd) : -1;
        if (saved >= 0 && dup2(file, fd) < 0) {
            close(saved);
            saved = -1;
        }
        if (file >= 0)
            close(file);
        EXPECT_GE(saved, 0) << "descriptor " << fd << " not taken";
    }
    CapturedOutput(const CapturedOutput &) = delete;
    CapturedOutput &operator=(const CapturedOutput &) = delete;
    ~CapturedOutput()
    {
        Restore();
        ScratchFolderRemove(folder);
    }

    // Ends the capture: the descriptor writes where it did before, and what
    // was written meanwhile is the answer.
    std::string Take()
    {
        Restore();
        std::string text;
        FILE *file = folder.empty() ? nullptr : std::fopen((folder + "/output").c_str(), "rb");
        if (file == nullptr)
            return text;
        char buffer[4096];
        size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
            text.append(buffer, got);
        std::fclose(file);
        return text;
    }

private:
    void Restore()
    {
        if (saved < 0)
            return;
        std::fflush(nullptr);
        dup2(saved, fd);
        close(saved);
        saved = -1;
    }

    int fd;
    int saved = -1;
    std::string folder;
};

}  // namespace kxtest

#endif
