// The lines a field's paragraphs were last flowed into, kept from one
// layout of the field to the next: drawing a card lays every field out
// again, and most paragraphs have not changed since.
//
// A paragraph is kept only when everything its flow reads is known here:
// its bytes, its runs' ranges and flags, the widths, and the field's
// default font, unchanged since (no font was reset since). The cache holds
// the fonts of its paragraphs, so that the next layout finds them made. Paragraphs whose
// runs set their own font, size, style or shift, show images, or hold tabs
// (whose stops are the field's) are flowed afresh every time.
#ifndef KX_TEXT_LAYOUT_FLOWCACHE_H
#define KX_TEXT_LAYOUT_FLOWCACHE_H

#include "text/layout/txt_linelayout.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

class KXFont;
class KXParagraph;

class KXFlowCache {
public:
    KXFlowCache() = default;
    ~KXFlowCache();
    KXFlowCache(const KXFlowCache &) = delete;
    KXFlowCache &operator=(const KXFlowCache &) = delete;

    // KXParagraphFlowLines, answered from the cache when the paragraph and
    // the widths are as they were when its lines were kept.
    void FlowLines(KXLayoutMeasure &measure, KXParagraph *paragraph, float firstWidth, float otherWidth,
                   bool unwrapped, std::vector<KXLayoutLine> &lines);
    size_t GetEntryCount() const { return entries.size(); }
    // How many flows the cache answered (for tests and diagnostics).
    uint32_t GetHitCount() const { return hits; }
    // Forgets every paragraph, giving back the fonts held.
    void Clear();

private:
    // What the flow of a paragraph read, and the lines it made.
    struct Entry {
        std::string text;
        std::vector<uint32_t> runs;  // each run's end and flags
        KXFont *font = nullptr;  // held while the entry is kept
        uint32_t fontResets = 0;
        float firstWidth = 0, otherWidth = 0;
        bool unwrapped = false;
        std::vector<KXLayoutLine> lines;
    };
    // Fills the entry's key for the paragraph; false when the paragraph
    // reads more than the key holds.
    static bool MakeKey(KXLayoutMeasure &measure, KXParagraph *paragraph, Entry &key);
    static bool SameKey(const Entry &a, const Entry &b);

    std::unordered_map<const KXParagraph *, Entry> entries;
    size_t bytes = 0;
    uint32_t hits = 0;
};

#endif
