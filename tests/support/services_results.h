// The interned-name table and the result variables that the services report
// into, made once for a whole test program:
//   const ::testing::Environment *const g_results =
//       ::testing::AddGlobalTestEnvironment(new kxtest::ServicesResultEnvironment);
#ifndef KX_TESTS_SUPPORT_SERVICES_RESULTS_H
#define KX_TESTS_SUPPORT_SERVICES_RESULTS_H

#include "foundation/fnd_names.h"
#include "script/scr_variable.h"

#include <gtest/gtest.h>

namespace kxtest {

class ServicesResultEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        ASSERT_TRUE(KXNameTableInitialize());
        ASSERT_TRUE(KXResultVariablesCreate());
    }
    void TearDown() override
    {
        KXResultVariablesDestroy();
        KXNameTableFinalize();
    }
};

}  // namespace kxtest

#endif
