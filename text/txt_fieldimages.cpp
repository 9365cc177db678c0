// Inline images of a field: a run whose imageSource names an image shows
// that image in place of its character. The source is a whole number (an
// image by id, the built-in icons too) or the name of an image of the
// stack; the image is opened while a run shows it, and the field hears when
// it changes or goes away.
#include "text/txt_field.h"

#include "media/med_image.h"
#include "objects/obj_properties.h"
#include "objects/obj_stack.h"
#include "text/model/txt_paragraph.h"
#include "text/model/txt_textrun.h"
#include "text/txt_cardcontent.h"

#include <string>

namespace {

// Calls the routine for every run of every paragraph the field holds: the
// text shown and the records of every card.
template <typename Routine> void KXFieldEachRun(KXField *field, Routine routine)
{
    auto ring = [&](KXParagraph *paragraphs) {
        KXListNodeEach(paragraphs, [&](KXParagraph *paragraph) {
            KXListNodeEach(paragraph->GetRuns(), [&](KXTextRun *run) { routine(run); });
        });
    };
    ring(field->paragraphs);
    KXListNodeEach(field->GetContentList(), [&](KXCardContent *record) {
        if (record->PeekParagraphs() != field->paragraphs)
            ring(record->PeekParagraphs());
    });
}

}  // namespace

KXObject *KXField::ResolveRunImage(KXTextRun *run)
{
    if (run->attributes == nullptr || (run->flags & KXrunflagimagesource) == 0)
        return nullptr;
    if (run->attributes->image != nullptr || openCount == 0)
        return run->attributes->image;
    KXStringRef source = KXNameGetStringRef(run->attributes->imageSource);
    uint32_t imageId = 0;
    KXObject *image = nullptr;
    if (source.length == 0) {
        return nullptr;
    } else if (KXPropertyWholeUnsigned(source, UINT32_MAX, &imageId)) {
        image = ResolveImageById(imageId);
    } else {
        KXStack *stack = GetStack();
        std::string name(source.data, source.length);
        image = stack != nullptr ? stack->FindObject(KXobjecttypeimage, name.c_str()) : nullptr;
    }
    if (image == nullptr || image->GetType() != KXobjecttypeimage)
        return nullptr;
    image->Open();
    run->attributes->image = image;
    run->cachedWidth = 0;
    static_cast<KXImage *>(image)->AddDependent(this);
    return image;
}

void KXField::ReleaseRunImages()
{
    KXFieldEachRun(this, [](KXTextRun *run) { run->ReleaseImage(); });
}

bool KXField::ImageChanged(KXObject *image, bool beingDeleted)
{
    bool shown = false;
    KXFieldEachRun(this, [&](KXTextRun *run) {
        if (run->attributes == nullptr || run->attributes->image != image)
            return;
        shown = true;
        run->cachedWidth = 0;
        // An image going away closes itself; the run only forgets it.
        if (beingDeleted)
            run->attributes->image = nullptr;
    });
    if (shown && openCount != 0) {
        layoutBits |= KXfieldlayoutpending;
        Redraw();
    }
    return shown;
}
