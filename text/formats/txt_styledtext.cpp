/*
 * Owns a circular ring of paragraphs and deletes it unless TakeParagraphs hands it on first.
 * Visiting and saving walk the ring once from its head, stopping at the first refusal or failed
 * write, and loading fills the same pointer.
 */
#include "text/formats/txt_styledtext.h"

#include "objects/obj_stack.h"
#include "objects/obj_visitor.h"
#include "text/model/txt_paragraph.h"

#include <new>

namespace {

// Calls the routine for each paragraph in ring order until it answers false.
template <typename Routine> bool EachParagraph(KXParagraph *head, Routine routine)
{
    if (head == nullptr)
        return true;
    KXParagraph *paragraph = head;
    // The end test comes last because the walk starts on the head itself.
    do {
        if (!routine(paragraph))
            return false;
        paragraph = static_cast<KXParagraph *>(paragraph->Next());
    } while (paragraph != head);
    return true;
}

}  // namespace

KXStyledText::KXStyledText() : paragraphs(nullptr)
{
}

KXStyledText::~KXStyledText()
{
    KXParagraphRingDelete(paragraphs);
}

void KXStyledText::SetParagraphs(KXParagraph *ring)
{
    // Without this test, setting the ring already held would delete it and keep a dangling
    // pointer.
    if (ring == paragraphs)
        return;
    KXParagraphRingDelete(paragraphs);
    paragraphs = ring;
}

KXParagraph *KXStyledText::TakeParagraphs(KXObject *field)
{
    EachParagraph(paragraphs, [&](KXParagraph *paragraph) {
        paragraph->SetParent(field);
        return true;
    });
    KXParagraph *ring = paragraphs;
    paragraphs = nullptr;
    return ring;
}

bool KXStyledText::Visit(uint32_t mode, uint32_t, KXObjectVisitor *visitor)
{
    // Pre-order tells the visitor of the container before its paragraphs, post-order after them.
    if (mode == KXvisitpreorder && !visitor->OnStyledText(this))
        return false;
    if (!EachParagraph(paragraphs, [&](KXParagraph *paragraph) { return paragraph->Visit(visitor, mode); }))
        return false;
    return mode != KXvisitpostorder || visitor->OnStyledText(this);
}

int KXStyledText::Save(KXStream *stream, uint32_t, bool)
{
    // An empty container still writes its tag.
    int status = KXStreamWriteUInt8(KXrecordtagstyledtext, stream);
    EachParagraph(paragraphs, [&](KXParagraph *paragraph) {
        if (status == KX_STREAM_DONE)
            status = paragraph->Save(stream);
        return status == KX_STREAM_DONE;
    });
    return status;
}

int KXStyledText::Load(KXStream *stream, const char *version)
{
    return KXParagraphRingLoad(stream, this, version, &paragraphs);
}
