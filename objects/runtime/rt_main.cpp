// The program's entry: the engine takes its command line as one text, as
// the platform it was designed for hands it over.
#include "objects/runtime/rt_startup.h"

int main(int argc, char **argv)
{
    KXprojectstartup = 1;
    return KXEngineMain(KXCommandLineBuild(argc, argv).c_str());
}
