// Printed documents written to files: only a regular file (or a new name)
// is written, every write is checked, and a document that could not be
// written whole fails and leaves no part behind.
#include "graphics/library/gfx_document.h"

#include "tests/support/child_run.h"
#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class GfxDocumentTest : public kxtest::ScratchFolderTest {
protected:
    GfxDocumentTest() : ScratchFolderTest("kxdocument", false) {}

    // Writes a document of one page with a little drawing; 1 when it was
    // made and finished, 2 when it could not be made, 3 when its finish
    // failed.
    static int Print(uint32_t kind, const std::string &path)
    {
        KXGfxDocument *document = nullptr;
        if (!KXGfxDocumentCreate(kind, path.c_str(), "A title", &document))
            return 2;
        KXGfxContext *page = nullptr;
        if (!KXGfxDocumentBeginPage(document, 300, 200, &page)) {
            KXGfxDocumentAbort(document);
            return 2;
        }
        for (int i = 0; i < 50; i++)
            KXGfxDocumentAnchor(document, ("anchor" + std::to_string(i)).c_str(), i, i);
        return KXGfxDocumentFinish(document) ? 1 : 3;
    }
    static bool Exists(const std::string &path)
    {
        struct stat status;
        return lstat(path.c_str(), &status) == 0;
    }
    static std::string Head(const std::string &path, size_t length)
    {
        std::ifstream in(path, std::ios::binary);
        std::string bytes(length, '\0');
        in.read(&bytes[0], std::streamsize(length));
        bytes.resize(size_t(in.gcount()));
        return bytes;
    }
};

TEST_F(GfxDocumentTest, ANewOrRegularFileTakesTheDocument)
{
    const struct {
        uint32_t kind;
        const char *name;
        const char *head;
    } cases[] = {{kKXGfxDocumentPDF, "new.pdf", "%PDF-"}, {kKXGfxDocumentPostScript, "new.ps", "%!PS-"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = m_folder + "/" + c.name;
        EXPECT_EQ(Print(c.kind, path), 1);
        EXPECT_EQ(Head(path, 5), c.head);
        // An existing file is written over.
        Put(path, std::string(100000, 'x'));
        EXPECT_EQ(Print(c.kind, path), 1);
        EXPECT_EQ(Head(path, 5), c.head);
        EXPECT_EQ(Get(path).find("xxxx"), std::string::npos);
    }
}

TEST_F(GfxDocumentTest, ATargetThatIsNoRegularFileIsRefusedAtOnce)
{
    std::string fifo = m_folder + "/fifo.pdf";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string folder = m_folder + "/folder.pdf";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const struct {
        const char *what;
        std::string path;
    } cases[] = {{"a FIFO", fifo}, {"a folder", folder}, {"a name in a missing folder", m_folder + "/none/x.pdf"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = c.path;
        EXPECT_EQ(kxtest::ChildRun([&path] { return Print(kKXGfxDocumentPDF, path); }, 5), 2);
    }
    struct stat status;
    ASSERT_EQ(lstat(fifo.c_str(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
}

// A full disk, made with a limit on the size of files (writes past it
// fail with EFBIG once the signal is ignored): the finish fails and the
// partial file is removed, for every size the writes can stop at.
TEST_F(GfxDocumentTest, AFailedWriteFailsTheDocumentAndRemovesItsFile)
{
    for (uint32_t kind : {uint32_t(kKXGfxDocumentPDF), uint32_t(kKXGfxDocumentPostScript)}) {
        std::string whole = m_folder + "/whole";
        ASSERT_EQ(Print(kind, whole), 1);
        rlim_t length = rlim_t(Get(whole).size());
        ASSERT_GT(length, 500u);
        for (rlim_t limit : {rlim_t(0), rlim_t(100), length / 2, length - 1}) {
            SCOPED_TRACE(limit);
            std::string path = m_folder + "/full" + std::to_string(limit) + (kind == kKXGfxDocumentPDF ? ".pdf" : ".ps");
            int status = kxtest::ChildRun(
                [&path, limit, kind] {
                    signal(SIGXFSZ, SIG_IGN);
                    struct rlimit size = {limit, limit};
                    if (setrlimit(RLIMIT_FSIZE, &size) != 0)
                        return 9;
                    return Print(kind, path);
                },
                10);
            EXPECT_EQ(status, 3) << path;
            EXPECT_FALSE(Exists(path)) << path;
        }
    }
}

}  // namespace
