// The styled-text container: an object that owns a ring of field
// paragraphs, the unit in which styled text travels between fields, the
// clipboard and drag and drop. Its record is the tag byte 25 followed by
// one paragraph record per paragraph.
#ifndef KX_TEXT_STYLEDTEXT_H
#define KX_TEXT_STYLEDTEXT_H

#include "objects/obj_object.h"

#include <cstdint>

class KXParagraph;

class KXStyledText : public KXObject {
public:
    KXStyledText();
    ~KXStyledText() override;

    bool Visit(uint32_t mode, uint32_t part, KXObjectVisitor *visitor) override;
    // The tag and the paragraph records.
    int Save(KXStream *stream, uint32_t part, bool extended) override;
    // The paragraph records after the tag; the first other tag is left in
    // the stream for the next reader.
    int Load(KXStream *stream, const char *version) override;

    // Takes ownership of a ring (deleting the one held).
    void SetParagraphs(KXParagraph *ring);
    KXParagraph *GetParagraphs() const { return paragraphs; }
    // Gives the ring to the field: every paragraph is re-parented and the
    // container is left empty.
    KXParagraph *TakeParagraphs(KXObject *field);

private:
    KXParagraph *paragraphs;
};

#endif
