#include "services/svc_elevatedhelper.h"

#include <cstdio>

// The request protocol arrives with the process services; until then a
// process started in helper form serves nothing and says so.
int KXElevatedHelperMain(const char *)
{
    std::fputs("elevated helper: not supported\n", stderr);
    return -1;
}
