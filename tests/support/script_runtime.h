// Test-side set-up of the engine pieces that fixtures building objects and
// running handlers in C++ share.
#ifndef KX_TESTS_SUPPORT_SCRIPT_RUNTIME_H
#define KX_TESTS_SUPPORT_SCRIPT_RUNTIME_H

#include "foundation/fnd_names.h"
#include "objects/obj_deletion.h"
#include "objects/runtime/rt_globals.h"
#include "objects/runtime/rt_names.h"
#include "script/scr_errorlist.h"
#include "script/scr_variable.h"
#include "script/scr_workvalue.h"
#include "services/svc_runtime.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace kxtest {

// A fixture with the name table, the error lists and the deletion pool
// that objects need; the default stack is forgotten afterwards. Fixtures
// that add their own set-up call these first and their own tear-down
// before the base's.
class ObjectPiecesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(KXNameTableInitialize());
        ASSERT_TRUE(KXErrorListsCreate());
        ASSERT_TRUE(KXDeletionPoolInitialize());
    }
    void TearDown() override
    {
        KXDeletionPoolFinalize();
        KXErrorListsDestroy();
        KXNameTableFinalize();
        KXdefaultstack = nullptr;
    }
};

// Names a test makes and releases together, before the name table goes.
class NameMaker {
protected:
    KXName *Name(const char *text)
    {
        KXName *name;
        EXPECT_TRUE(KXNameCreate(text, &name));
        names.push_back(name);
        return name;
    }
    void ReleaseNames()
    {
        for (KXName *name : names)
            KXNameRelease(name);
        names.clear();
    }
    std::vector<KXName *> names;
};

// Makes what running handlers needs: the names, the error lists, the
// result variables, the deletion pool, no user interface, and the global
// gLog that test scripts write to (into *log). Call from SetUp with
// ASSERT_NO_FATAL_FAILURE.
inline void ScriptRuntimeStart(KXVariable **log)
{
    ASSERT_TRUE(KXNameTableInitialize());
    ASSERT_TRUE(KXNamesInitialize());
    ASSERT_TRUE(KXErrorListsCreate());
    ASSERT_TRUE(KXResultVariablesCreate());
    ASSERT_TRUE(KXDeletionPoolInitialize());
    KXServicesSetNoUserInterface(true);
    ASSERT_TRUE(KXVariableEnsureGlobalByText("gLog", log));
}

// Frees it again once the fixture's own objects are gone: the globals, the
// pool, the result variables, the error lists and the names.
inline void ScriptRuntimeStop()
{
    KXVariableDeleteAllGlobals();
    KXDeletionPoolFinalize();
    KXResultVariablesDestroy();
    KXErrorListsDestroy();
    KXNamesFinalize();
    KXNameTableFinalize();
}

// The codes of an error list's records, innermost first.
inline std::vector<int> ErrorCodes(KXErrorList *list)
{
    KXStringRef text = list->GetText();
    std::istringstream lines(std::string(text.data, text.length));
    std::vector<int> codes;
    std::string line;
    while (std::getline(lines, line))
        codes.push_back(std::stoi(line));
    return codes;
}

// A variable's value as text.
inline std::string VariableText(KXVariable *variable)
{
    KXWorkValue w;
    variable->value.Fetch(w, true);
    KXStringRef t = w.GetText();
    return std::string(t.data, t.length);
}

}  // namespace kxtest

#endif
