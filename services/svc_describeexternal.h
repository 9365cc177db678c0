// The external of the newer plug-in interface: libraries that export
// "KXExternalDescribe". Such a library describes itself with a static
// record and, when first used, receives the interface record through which
// it works on variables, objects and the calling script.
#ifndef KX_SERVICES_DESCRIBEEXTERNAL_H
#define KX_SERVICES_DESCRIBEEXTERNAL_H

#include "services/svc_external.h"
#include "services/svc_externalinterface.h"

class KXDescribeExternal : public KXExternal {
public:
    const char *GetName() const override;
    uint8_t GetHandlerType(uint32_t index) const override;
    bool ListHandlers(bool (*callback)(void *user, uint8_t kind, const char *name, uint32_t index),
                      void *user) override;
    int Handle(KXObject *object, uint8_t kind, uint32_t index, KXParameter *parameters) override;
    bool Prepare() override;
    bool Initialize() override;
    void Finalize() override;

private:
    const KXExternalDescription *description = nullptr;
    uint32_t handlercount = 0;
};

// The interface record handed to every library of this interface.
extern const KXExternalInterface KXexternalinterface;

#endif
