// Images named by URLs: made from what the URL holds when no stack's image
// answers the name, kept while in use, refused where secure mode forbids
// the access, and not made when the fetch fails.
#include "media/med_image.h"
#include "objects/obj_deletion.h"
#include "objects/obj_dispatch.h"
#include "objects/obj_stack.h"
#include "objects/obj_urlimages.h"
#include "objects/runtime/rt_globals.h"
#include "script/scr_variable.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/script_runtime.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class URLImages : public kxtest::ScratchFolderTest {
protected:
    URLImages() : kxtest::ScratchFolderTest("kxurlimages", false) {}
    void SetUp() override
    {
        kxtest::ScratchFolderTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(kxtest::ScriptRuntimeStart(&log));
        KXdispatcher = new KXDispatch;
        stack = new KXStack;
        stack->SetName("main");
        stack->owner = KXdispatcher;
        KXdispatcher->AddMainStack(stack);
        KXdefaultstack = stack;
        KXsecuremode = 0;
        Put(m_folder + "/picture.png", "\x89PNG not really");
        url = "binfile:" + m_folder + "/picture.png";
    }
    void TearDown() override
    {
        KXsecuremode = 0;
        KXdefaultstack = nullptr;
        delete KXdispatcher;
        KXdispatcher = nullptr;
        KXDeletionPoolDrain();
        kxtest::ScriptRuntimeStop();
        kxtest::ScratchFolderTest::TearDown();
    }
    KXObject *Find(const std::string &name)
    {
        return KXdispatcher->FindObjectByName(KXobjecttypeimage, name.c_str());
    }

    KXVariable *log = nullptr;
    KXStack *stack = nullptr;
    std::string url;
};

TEST_F(URLImages, AnImageIsMadeFromTheURLAndKeptWhileInUse)
{
    KXObject *made = Find(url);
    ASSERT_NE(made, nullptr);
    ASSERT_EQ(made->GetType(), KXobjecttypeimage);
    EXPECT_STREQ(KXNameGetCString(made->GetName()), url.c_str());
    EXPECT_NE(static_cast<KXImage *>(made)->GetRep(), nullptr);
    // While it is shown somewhere the same image answers.
    made->openCount = 1;
    EXPECT_EQ(Find(url), made);
    // Once nothing shows it, it is dropped and the next lookup makes a
    // new one.
    made->openCount = 0;
    KXObject *again = Find(url);
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, made);
}

TEST_F(URLImages, NothingIsMadeWhenTheAccessIsRefusedOrTheFetchFails)
{
    struct Case {
        const char *what;
        uint32_t forbidden;
        std::string name;
    };
    const Case cases[] = {
        {"disk forbidden", kKXSecureDisk, url},
        {"network forbidden", kKXSecureNetwork, "http://example.invalid/picture.png"},
        {"missing file", 0, "binfile:" + m_folder + "/missing.png"},
        {"no URL", 0, "picture.png"},
    };
    for (const Case &c : cases) {
        KXsecuremode = c.forbidden;
        EXPECT_EQ(Find(c.name), nullptr) << c.what;
    }
    // The same URL is read once the disk may be read.
    KXsecuremode = kKXSecureNetwork;
    EXPECT_NE(Find(url), nullptr);
}

}  // namespace
