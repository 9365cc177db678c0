/*
 * Answers paragraph flows from a map keyed by the paragraph's address, falling back to
 * KXParagraphFlowLines. A call first builds a key of what the flow would read; if that fails, the
 * paragraph is flowed and nothing is stored. Otherwise the key is compared with the entry at that
 * address, which either answers the call or is replaced. Each kept entry owns one reference to its
 * font, and the byte total covers the texts of the kept entries, so both must change with the map.
 */
#include "text/layout/txt_flowcache.h"

#include "text/model/txt_paragraph.h"
#include "text/model/txt_textrun.h"
#include "text/txt_font.h"

#include <cstring>

namespace {

// Bounds of one field's cache: past them it starts again empty.
const size_t kMostEntries = 512;
// Counts text bytes only. A paragraph's length has 16 bits, so one text of at most 65535 bytes
// always fits after a clear.
const size_t kMostBytes = 256 * 1024;

// The run flags that make a paragraph's flow read more than its bytes and
// the field's default font.
const uint32_t kUncachedRunFlags = KXrunflagfontmask | KXrunflagtextshift | KXrunflagimagesource | KXrunflaghastab;

}  // namespace

KXFlowCache::~KXFlowCache() { Clear(); }

void KXFlowCache::Clear()
{
    for (auto &entry : entries)
        KXFontRelease(entry.second.font);
    entries.clear();
    bytes = 0;
}

bool KXFlowCache::MakeKey(KXLayoutMeasure &measure, KXParagraph *paragraph, Entry &key)
{
    const uint8_t *text = paragraph->GetText();
    uint16_t length = paragraph->GetLength();
    if (length != 0 && (text == nullptr || std::memchr(text, '\t', length) != nullptr))
        return false;
    key.font = measure.DefaultFont();
    if (key.font == nullptr)
        return false;
    key.fontResets = KXFontResetCount();
    key.text.assign(reinterpret_cast<const char *>(text), length);
    key.runs.clear();
    KXTextRun *first = paragraph->GetRuns();
    KXTextRun *run = first;
    // The runs form a ring, so the walk ends back at the first; a paragraph without runs gets no
    // key.
    do {
        if (run == nullptr || (run->flags & kUncachedRunFlags) != 0 || measure.ImageOf(run) != nullptr ||
            measure.FontOf(run) != key.font)
            return false;
        key.runs.push_back(run->GetEnd());
        key.runs.push_back(run->flags);
        run = static_cast<KXTextRun *>(run->Next());
    } while (run != first);
    return true;
}

bool KXFlowCache::SameKey(const Entry &a, const Entry &b)
{
    // The widths are compared bit by bit, so even a NaN matches itself.
    return a.font == b.font && a.fontResets == b.fontResets && a.unwrapped == b.unwrapped &&
           std::memcmp(&a.firstWidth, &b.firstWidth, sizeof a.firstWidth) == 0 &&
           std::memcmp(&a.otherWidth, &b.otherWidth, sizeof a.otherWidth) == 0 && a.text == b.text &&
           a.runs == b.runs;
}

void KXFlowCache::FlowLines(KXLayoutMeasure &measure, KXParagraph *paragraph, float firstWidth, float otherWidth,
                            bool unwrapped, std::vector<KXLayoutLine> &lines)
{
    Entry key;
    key.firstWidth = firstWidth;
    key.otherWidth = otherWidth;
    key.unwrapped = unwrapped;
    if (!MakeKey(measure, paragraph, key)) {
        KXParagraphFlowLines(measure, paragraph, firstWidth, otherWidth, unwrapped, lines);
        return;
    }
    auto found = entries.find(paragraph);
    if (found != entries.end() && SameKey(found->second, key)) {
        hits++;
        lines = found->second.lines;
        return;
    }
    KXParagraphFlowLines(measure, paragraph, firstWidth, otherWidth, unwrapped, lines);
    if (found != entries.end()) {
        bytes -= found->second.text.size();
        // The new key's font survives this release even if it is the same one, because the measure
        // holds its own reference.
        KXFontRelease(found->second.font);
        entries.erase(found);
    }
    if (entries.size() >= kMostEntries || bytes + key.text.size() > kMostBytes)
        Clear();
    key.lines = lines;
    key.font = KXFontRetain(key.font);
    bytes += key.text.size();
    entries.emplace(paragraph, std::move(key));
}
