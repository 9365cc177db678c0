// The elevated helper: a second instance of the engine started with
// administrator rights that runs requests for the instance that asked.
#ifndef KX_SERVICES_ELEVATEDHELPER_H
#define KX_SERVICES_ELEVATEDHELPER_H

// The whole life of the helper process; answers its exit status.
int KXElevatedHelperMain(const char *commandline);

#endif
