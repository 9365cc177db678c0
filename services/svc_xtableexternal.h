// The external of the older plug-in interface: libraries that export
// "getXtable". The engine and the library exchange their tables once, at
// preparation; values cross as NUL-terminated native text.
#ifndef KX_SERVICES_XTABLEEXTERNAL_H
#define KX_SERVICES_XTABLEEXTERNAL_H

#include "services/svc_external.h"
#include "services/svc_externalinterface.h"

class KXXtableExternal : public KXExternal {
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
    // How many handler records the table holds before its end record.
    uint32_t CountRecords() const;

    const char *name = nullptr;
    KXXtableRecord *handlers = nullptr;
    uint32_t handlercount = 0;
    KXXtableFree libraryfree = nullptr;
    KXXtableShutdown shutdown = nullptr;
};

// The callback table handed to every library of this interface.
extern KXXtableCallback KXxtablecallbacks[KX_XTABLE_SLOTS + 1];

#endif
