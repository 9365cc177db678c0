// The runs the text importers make: the look of a stretch of text read
// (what it sets of colours, font, size, style, shift, link, metadata and
// image), the run that carries that look, and the adding of read bytes in
// that look to a paragraph being built. The HTML and RTF readers share it.
#ifndef KX_TEXT_IMPORTRUN_H
#define KX_TEXT_IMPORTRUN_H

#include "text/txt_field.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class KXTextRun;

// What a stretch of read text sets; equal looks make one run.
struct KXImportLook {
    enum : uint32_t {
        hasColor = 0x1, hasBack = 0x2, hasFont = 0x4, hasSize = 0x8, hasStyle = 0x10, hasShift = 0x20,
        hasLink = 0x40, hasMetadata = 0x80, hasImage = 0x100,
    };
    uint32_t has = 0;
    uint32_t color = 0, back = 0;  // 0xRRGGBB
    std::string font, link, metadata, image;
    uint16_t size = 0, style = 0;
    int16_t shift = 0;

    bool operator==(const KXImportLook &o) const
    {
        return has == o.has && color == o.color && back == o.back && font == o.font && link == o.link &&
               metadata == o.metadata && image == o.image && size == o.size && style == o.style && shift == o.shift;
    }
    bool operator!=(const KXImportLook &o) const { return !(*this == o); }
    // The style word to change, plain when none was set.
    uint16_t &Style();
};

// Makes the runs of one import and keeps them until its paragraphs are
// built (the paragraphs copy them).
class KXImportRuns {
public:
    // A run with the look and encoding; null when memory runs out. An
    // empty font name sets no font.
    const KXTextRun *Make(const KXImportLook &look, bool utf16);
    // Appends what still fits of the bytes (in the look and encoding) to
    // the paragraph; false when memory runs out.
    bool Append(KXStyledParagraph &paragraph, const KXImportLook &look, const std::string &bytes, bool utf16);

private:
    std::vector<std::unique_ptr<KXTextRun>> runs;
};

#endif
