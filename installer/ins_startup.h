// Installer start-up: the project carried in the executable's ".project"
// section is inflated, its stacks loaded, its start-up script run, and its
// main stack opened (KXDispatch::KXInstallerStartup, the last step of the
// runtime's open).
//
// The section begins with a little-endian length word L that counts its
// own 4 bytes. Plain form: 17 <= L <= the section's size, and the capsule
// is section bytes 4 .. L - 1. Split form: L is negative, the section holds
// at least 4,096 bytes, and the capsule is section bytes 4 .. 2047, then
// the whole file "<executable>.dat", then section bytes 2048 .. 4095.
#ifndef KX_INSTALLER_STARTUP_H
#define KX_INSTALLER_STARTUP_H

#include "installer/ins_capsule.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class KXStack;
class KXStream;

// Name of the section that carries the project.
extern const char KXprojectsectionname[];

// The bytes of the running executable's section of that name; false when
// there is none.
bool KXImageFindSection(const char *name, const uint8_t **data, size_t *size);

// Whether the object is the main stack read from the capsule.
class KXObject;
bool KXInstallerIsCapsuleStack(const KXObject *object);

// What the start-up's section handler keeps between sections.
struct KXInstallerCapsuleContext {
    KXStack *mainStack = nullptr;
    bool endSeen = false;
    // The start-up scripts read (owned blocks ending in a NUL), in capsule
    // order: they run only once the whole capsule has been read and its
    // checksum compared.
    std::vector<char *> scripts;

    KXInstallerCapsuleContext() = default;
    KXInstallerCapsuleContext(const KXInstallerCapsuleContext &) = delete;
    KXInstallerCapsuleContext &operator=(const KXInstallerCapsuleContext &) = delete;
    ~KXInstallerCapsuleContext();
};

// The start-up's section handler: loads stacks, checks the checksum, keeps
// the start-up scripts. A failure puts its reason into the result and
// answers false.
bool KXInstallerHandleCapsuleSection(void *context, const uint8_t snapshot[16], uint32_t type,
                                     uint32_t length, KXStream *stream);

// Reads the capsule of a ".project" section's bytes (the sibling ".dat"
// file for the split form named from the executable's path), handing each
// section to the callback; true when every section was accepted. Sets the
// result to "installer corrupted" when the length word is out of its range.
bool KXInstallerCapsuleLoad(const uint8_t *section, size_t size, const char *executable,
                            KXCapsuleSectionCallback callback, void *context);

// Runs the start-up scripts the handler kept, in order, on the main stack
// (their own success is not asked), and forgets them. Called only after
// the capsule was read whole, so no script of a damaged capsule runs.
void KXInstallerCapsuleRunScripts(KXInstallerCapsuleContext *context);

#endif
