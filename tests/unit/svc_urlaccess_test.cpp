/*
 * Checks reading and writing through URLs and the loading of plug-in libraries by name. The
 * fixture gives each test a scratch folder and the variables behind KXServicesResultGet, so a
 * failed call can be checked for both its empty value and its reason. The library tests move the
 * process-wide KXcommandname, the current folder and KXdispatcher, because a load is resolved
 * against them, and they put the old values back before they end.
 */
#include "services/svc_urlaccess.h"

#include "foundation/fnd_names.h"
#include "objects/obj_dispatch.h"
#include "objects/runtime/rt_names.h"
#include "objects/runtime/rt_globals.h"
#include "script/scr_variable.h"
#include "script/scr_workvalue.h"
#include "services/svc_result.h"
#include "services/svc_system.h"
#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

class URLAccess : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(KXNameTableInitialize());
        ASSERT_TRUE(KXResultVariablesCreate());
        folder = kxtest::ScratchFolderMake("kxurlaccess");
        ASSERT_FALSE(folder.empty());
    }
    void TearDown() override
    {
        kxtest::ScratchFolderRemove(folder);
        KXResultVariablesDestroy();
    }

    // The URL's content as KXURLGet reads it.
    std::string Get(const std::string &url)
    {
        // KXURLGet replaces the URL in the work value with the content, so the same value is
        // argument and result. The return flag goes to got, because an empty string alone does not
        // tell an empty file from a failure.
        KXWorkValue w;
        w.CopyText(url.data(), uint32_t(url.size()));
        got = KXURLGet(w);
        KXStringRef text = w.GetText();
        return std::string(text.data, text.length);
    }
    bool Put(const std::string &url, const std::string &data)
    {
        KXWorkValue u;
        KXWorkValue d;
        u.CopyText(url.data(), uint32_t(url.size()));
        d.CopyText(data.data(), uint32_t(data.size()));
        return KXURLPut(u, d);
    }
    // The file's bytes, read without the engine.
    static std::string FileBytes(const std::string &path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }

    std::string folder;
    bool got = false;
};

}  // namespace

TEST_F(URLAccess, FileURLsConvertLineEndsAndBinaryFileURLsKeepBytes)
{
    std::string path = folder + "/a.txt";
    // The text schemes turn each LF into CRLF on writing and back on reading: the 4 bytes given
    // here become 6 in the file. The binary scheme then shows those 6 bytes unchanged. Scheme
    // names match in any letter case.
    ASSERT_TRUE(Put("file:" + path, "a\nb\n"));
    EXPECT_EQ(FileBytes(path), "a\r\nb\r\n");
    EXPECT_EQ(Get("file:" + path), "a\nb\n");
    EXPECT_EQ(Get("FILE:" + path), "a\nb\n");
    EXPECT_EQ(Get("BinFile:" + path), "a\r\nb\r\n");
    // The explicit length 4 is needed because the bytes hold a NUL, at which a plain C string
    // would end.
    ASSERT_TRUE(Put("binfile:" + path, std::string("x\r\0y", 4)));
    EXPECT_EQ(FileBytes(path), std::string("x\r\0y", 4));
    EXPECT_EQ(Get("binfile:" + path), std::string("x\r\0y", 4));
}

TEST_F(URLAccess, AMissingFileIsEmptyWithTheReason)
{
    EXPECT_EQ(Get("file:" + folder + "/none.txt"), "");
    EXPECT_FALSE(got);
    EXPECT_EQ(KXServicesResultGet(), "can't open file");
}

TEST_F(URLAccess, TextsThatAreNoURLAreRefused)
{
    // In order: no path after either file scheme, a space in the scheme, a scheme starting with a
    // digit, and nothing after the colon. The reason repeats the refused text in full.
    const char *cases[] = {"file:", "binfile:", "a b:c", "1abc:x", "a:"};
    for (const char *text : cases) {
        EXPECT_EQ(Get(text), "") << text;
        EXPECT_FALSE(got);
        EXPECT_EQ(KXServicesResultGet(), std::string("invalid URL: ") + text);
    }
}

TEST_F(URLAccess, ResourceForksAreNotSupported)
{
    EXPECT_EQ(Get("resfile:/tmp/x"), "");
    EXPECT_EQ(KXServicesResultGet(), "not supported");
    EXPECT_FALSE(Put("resfile:/tmp/x", "data"));
    EXPECT_EQ(KXServicesResultGet(), "not supported");
}

TEST_F(URLAccess, LibrariesAreLoadedFromTheEngineFolderOrAnAbsolutePath)
{
    std::string path = KX_TEST_XTABLE_PLUGIN;
    // The path is split at its last slash, so the macro must name the plug-in with its folder.
    std::string pluginFolder = path.substr(0, path.rfind('/'));
    std::string name = path.substr(path.rfind('/') + 1);
    char previousFolder[4096];
    ASSERT_NE(getcwd(previousFolder, sizeof previousFolder), nullptr);
    const char *previousCommand = KXcommandname;

    // A relative name is never taken from the current folder.
    std::string elsewhere = folder + "/kxengine";
    // KXcommandname borrows the string's characters, so the string must outlive its use. This
    // engine folder holds no plug-in, while the current folder does, so a load that succeeded
    // could have come from the current folder alone.
    KXcommandname = elsewhere.c_str();
    ASSERT_EQ(chdir(pluginFolder.c_str()), 0);
    void *fromCurrentFolder = KXLibraryLoad(name.c_str());
    void *withDotSlash = KXLibraryLoad(("./" + name).c_str());
    // The folder is restored before the results are checked, so a failed expectation cannot leave
    // later tests running elsewhere.
    ASSERT_EQ(chdir(previousFolder), 0);
    EXPECT_EQ(fromCurrentFolder, nullptr);
    EXPECT_EQ(withDotSlash, nullptr);

    // The engine's folder and an absolute path load it.
    std::string engine = pluginFolder + "/kxengine";
    KXcommandname = engine.c_str();
    void *fromEngineFolder = KXLibraryLoad(name.c_str());
    KXcommandname = previousCommand;
    // The engine's own name is back in place here, so this load rests on the absolute path and not
    // on the plug-in folder.
    void *absolute = KXLibraryLoad(path.c_str());
    EXPECT_NE(fromEngineFolder, nullptr);
    EXPECT_NE(absolute, nullptr);
    EXPECT_NE(KXLibraryGetSymbol(absolute, "getXtable"), nullptr);
    for (void *library : {fromCurrentFolder, withDotSlash, fromEngineFolder, absolute})
        if (library != nullptr)
            KXLibraryFree(library);
    EXPECT_EQ(KXLibraryLoad(""), nullptr);
    EXPECT_EQ(KXLibraryLoad(nullptr), nullptr);
}

TEST_F(URLAccess, LibraryNamesTheHomeObjectMapsLoadFromTheirPaths)
{
    ASSERT_TRUE(KXNamesInitialize());
    std::string path = KX_TEST_XTABLE_PLUGIN;
    std::string pluginFolder = path.substr(0, path.rfind('/'));
    std::string file = path.substr(path.rfind('/') + 1);
    const char *previousCommand = KXcommandname;
    KXDispatch *previousDispatcher = KXdispatcher;
    // A fresh dispatcher keeps these mappings apart from any the process already had; it is
    // deleted and the old one put back at the end.
    KXdispatcher = new KXDispatch;
    auto map = [](const std::string &entry) {
        return KXdispatcher->SetLibraryPath(KXStringRef(entry.data(), uint32_t(entry.size())));
    };
    ASSERT_TRUE(map("xtable:" + path));
    // An entry needs a colon with a name before it, but the path after it may be empty. Such an
    // entry is accepted and then resolves to nothing.
    ASSERT_TRUE(map("blank:"));
    ASSERT_TRUE(map("relative:" + file));
    EXPECT_FALSE(map("no colon"));
    EXPECT_FALSE(map(":" + path));
    EXPECT_FALSE(map(""));
    // The split is at the first colon, so the path may hold further colons.
    ASSERT_TRUE(map("first:second:/path"));
    std::string mapped;
    ASSERT_TRUE(KXdispatcher->ResolveLibraryPath("first", &mapped));
    EXPECT_EQ(mapped, "second:/path");
    EXPECT_FALSE(KXdispatcher->ResolveLibraryPath("blank", &mapped));
    // Names are matched with their letter case, unlike URL schemes.
    EXPECT_FALSE(KXdispatcher->ResolveLibraryPath("XTABLE", &mapped));

    // name asked | engine folder | loads
    struct Case {
        const char *name;
        std::string engineFolder;
        bool loads;
    } const cases[] = {
        {"xtable", folder, true},           // an absolute mapped path, from anywhere
        {"blank", folder, false},           // an empty entry maps nothing
        {"relative", folder, false},        // a relative mapped path: the engine's folder only
        {"relative", pluginFolder, true},
        {"unmapped", pluginFolder, false},  // a name without an entry is itself the path
    };
    for (const Case &c : cases) {
        std::string engine = c.engineFolder + "/kxengine";
        // The string lives for one pass of the loop, so KXcommandname has to be set again in each
        // pass and restored after the last.
        KXcommandname = engine.c_str();
        void *library = KXLibraryLoad(c.name);
        EXPECT_EQ(library != nullptr, c.loads) << c.name << " from " << c.engineFolder;
        if (library != nullptr) {
            EXPECT_NE(KXLibraryGetSymbol(library, "getXtable"), nullptr) << c.name;
            KXLibraryFree(library);
        }
    }
    KXcommandname = previousCommand;
    delete KXdispatcher;
    KXdispatcher = previousDispatcher;
    KXNamesFinalize();
}
