/*
 * Finds or makes images for URL names and keeps them in one file-wide list. A lookup first sweeps
 * that list, then checks secure mode, fetches the bytes through a work value and wraps them in a
 * new image. The open count decides how long an image stays, so the list holds no lasting cache.
 */
#include "objects/obj_urlimages.h"

#include "media/med_image.h"
#include "objects/obj_stack.h"
#include "objects/obj_templates.h"
#include "objects/runtime/rt_globals.h"
#include "objects/runtime/rt_security.h"
#include "script/scr_variable.h"
#include "script/scr_workvalue.h"
#include "services/svc_urlaccess.h"

#include <cstring>
#include <new>

namespace {

// The images made from URLs, oldest first.
KXControl *urlimages = nullptr;

// Whether secure mode lets the URL be read: file URLs read the disk, every
// other one goes out through the URL messages.
bool KXURLImageAllowed(const char *url)
{
    if (std::strncmp(url, "file:", 5) == 0 || std::strncmp(url, "binfile:", 8) == 0)
        return KXSecurityCanAccessDisk();
    return KXSecurityCanAccessNetwork();
}

// A new image of the bytes, named after the URL; null when it cannot be
// made.
KXImage *KXURLImageMake(const char *url, const KXStringRef &bytes)
{
    // Cloning the template image, when there is one, gives the new image the template's settings;
    // a plain image is the fallback.
    KXImage *image = nullptr;
    if (KXtemplateimage != nullptr)
        image = static_cast<KXImage *>(KXtemplateimage->Clone(false, 0, false));
    else
        image = new (std::nothrow) KXImage;
    if (image == nullptr)
        return nullptr;
    image->id = 0;
    if (!image->SetName(url) ||
        !image->SetEncodedData(reinterpret_cast<const uint8_t *>(bytes.data), bytes.length)) {
        delete image;
        return nullptr;
    }
    return image;
}

}  // namespace

KXObject *KXURLImageFind(const char *url)
{
    // A name without a colon cannot be a URL, so ordinary image names leave before the sweep.
    if (url == nullptr || std::strchr(url, ':') == nullptr)
        return nullptr;
    KXControl *found = nullptr;
    // The sweep visits the whole list even after a match, because it also drops the unopened
    // images. Those go through ScheduleDelete rather than delete.
    KXListNodeEach(urlimages, [&](KXControl *image) {
        if (image->openCount == 0) {
            image->RemoveFrom(&urlimages);
            image->ScheduleDelete(false);
        } else if (found == nullptr && std::strcmp(KXNameGetCString(image->GetName()), url) == 0) {
            found = image;
        }
    });
    if (found != nullptr)
        return found;
    if (!KXURLImageAllowed(url))
        return nullptr;
    // Cleared first, since a text left in the result by earlier work would be taken below for a
    // failed fetch.
    if (KXresult != nullptr)
        KXresult->Clear();
    KXWorkValue value;
    value.object = KXdefaultstack;
    if (!value.CopyText(url, uint32_t(std::strlen(url))))
        return nullptr;
    KXURLGet(value);
    if (KXresult != nullptr && !KXresult->IsEmpty())
        return nullptr;
    value.EnsureText();
    KXImage *image = KXURLImageMake(url, value.GetText());
    if (image == nullptr)
        return nullptr;
    // The list owns the image from here. The next lookup drops it if nothing has opened it by
    // then.
    image->AppendTo(&urlimages);
    return image;
}

void KXURLImageCacheFree()
{
    while (urlimages != nullptr) {
        KXControl *image = urlimages->RemoveFrom(&urlimages);
        delete image;
    }
}
