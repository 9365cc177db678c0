/*
 * Stores a paragraph as one byte buffer and a ring of runs, each a start and length in that
 * buffer, so replacing the text means replacing or re-aiming the runs too. Loading reads the text,
 * optional attributes and run records, checks that the runs cover the text exactly, converts the
 * bytes to memory order and then points the runs at them; saving writes the same sequence. The
 * buffer comes from the heap or a shared slab, and a state bit records which so that it is
 * released the right way. Edits to the runs leave marks in stateBits and layoutBits for later
 * work.
 */
#include "text/model/txt_paragraph.h"

#include "foundation/fnd_memory.h"
#include "foundation/fnd_textslab.h"
#include "foundation/fnd_unicode.h"
#include "objects/obj_record.h"
#include "objects/obj_visitor.h"
#include "text/model/txt_textrun.h"

#include <cassert>
#include <cstring>
#include <new>
#include <vector>

namespace {

void SwapUnits(uint8_t *bytes, uint32_t n)
{
    // An odd last byte has no partner and stays as it is.
    for (uint32_t i = 0; i + 1 < n; i += 2) {
        uint8_t b = bytes[i];
        bytes[i] = bytes[i + 1];
        bytes[i + 1] = b;
    }
}

}  // namespace

KXParagraph::KXParagraph()
    : parent(nullptr), text(nullptr), capacity(0), length(0), runs(nullptr), lines(nullptr), cursor(0),
      selectionStart(KXparagraphnoindex), selectionEnd(KXparagraphnoindex), selectionAnchor(KXparagraphnoindex),
      openCount(0), stateBits(0), layoutBits(KXparagraphneedsreflow), attributes(nullptr), complete(true)
{
}

// Copies the text, runs and attributes, but starts with no lines, selection or open count. A
// constructor cannot return a failure, so running out of memory shows in complete, which has to be
// checked before the copy is used.
KXParagraph::KXParagraph(const KXParagraph &source)
    : KXListNode(), parent(source.parent), text(nullptr), capacity(0), length(0), runs(nullptr), lines(nullptr),
      cursor(0), selectionStart(KXparagraphnoindex), selectionEnd(KXparagraphnoindex),
      selectionAnchor(KXparagraphnoindex), openCount(0), stateBits(0), layoutBits(KXparagraphneedsreflow),
      attributes(nullptr), complete(true)
{
    if (source.text != nullptr) {
        void *block;
        if (!KXMemoryAllocate(size_t(source.length) + 1, &block)) {
            complete = false;
            // Without a text the runs would have nothing to index, so none are copied.
            return;
        }
        text = static_cast<uint8_t *>(block);
        std::memcpy(text, source.text, source.length);
        text[source.length] = 0;
        // The buffer is cut to the text's length, whatever spare capacity the source has.
        length = capacity = source.length;
    }
    KXListNodeEach(source.runs, [&](KXTextRun *run) {
        KXTextRun *copy = new (std::nothrow) KXTextRun(*run);
        if (copy == nullptr || !copy->IsComplete()) {
            delete copy;
            complete = false;
            // This leaves the callback, not the constructor: the remaining runs are still copied,
            // and complete records the gap.
            return;
        }
        copy->paragraph = this;
        copy->AppendTo(&runs);
    });
    if (!CopyAttributes(&source))
        complete = false;
}

KXParagraph::~KXParagraph()
{
    DeleteRuns();
    ReplaceText(nullptr);
    ClearAttributes();
}

// Releases the old text and takes ownership of the new one. The slab bit is cleared, so heapText
// must come from the heap allocator, and Load sets the bit again for slab text. Length, capacity
// and runs are left for the caller to bring in line.
void KXParagraph::ReplaceText(uint8_t *heapText)
{
    if ((stateBits & KXparagraphtextinslab) != 0) {
        assert(text != nullptr);
        KXTextSlabRelease(text);
        stateBits &= uint8_t(~KXparagraphtextinslab);
    } else {
        KXMemoryDeallocate(text);
    }
    text = heapText;
}

// In preorder the paragraph is visited before its runs, otherwise after them. A false answer ends
// the visit, and a run that stops it also keeps the later call for the paragraph from happening.
bool KXParagraph::Visit(KXObjectVisitor *visitor, uint32_t order)
{
    if (order == KXvisitpreorder && !visitor->OnParagraph(this))
        return false;
    bool going = true;
    KXListNodeEach(runs, [&](KXTextRun *run) {
        // The callback cannot break off the walk, so the remaining runs are passed over here.
        if (going)
            going = run->Visit(visitor);
    });
    if (going && order != KXvisitpreorder)
        going = visitor->OnParagraph(this);
    return going;
}

// ---- text and runs ------------------------------------------------------------------

const uint8_t *KXParagraph::GetText()
{
    // Making the runs also makes an empty text where there is none.
    if (runs == nullptr)
        ResetRuns();
    return text;
}

uint16_t KXParagraph::GetCharCount()
{
    if (text == nullptr)
        ResetRuns();
    // Text without runs is one-byte text, so bytes and characters are the same number.
    if (runs == nullptr)
        return length;
    uint32_t count = 0;
    KXListNodeEach(runs, [&](KXTextRun *run) { count += run->GetCharCount(); });
    return uint16_t(count);
}

bool KXParagraph::SetText(uint8_t *buffer, uint16_t byteLength, bool unicode)
{
    // The run is allocated before anything changes: on failure the paragraph keeps its old text
    // and the caller still owns the buffer.
    KXTextRun *run = new (std::nothrow) KXTextRun;
    if (run == nullptr)
        return false;
    ReplaceText(buffer);
    DeleteRuns();
    length = capacity = byteLength;
    run->paragraph = this;
    run->SetUnicode(unicode);
    run->SetRange(text, 0, length);
    run->AppendTo(&runs);
    layoutBits |= KXparagraphneedsreflow;
    stateBits |= KXparagraphrunschanged;
    return true;
}

// Replaces the runs by one plain run over the whole text, so formatting held in the old runs is
// lost.
bool KXParagraph::ResetRuns()
{
    // An empty text is still a buffer, holding just its NUL.
    if (text == nullptr) {
        void *block;
        if (!KXMemoryAllocate(1, &block))
            return false;
        text = static_cast<uint8_t *>(block);
        text[0] = 0;
        length = capacity = 0;
    }
    KXTextRun *run = new (std::nothrow) KXTextRun;
    if (run == nullptr)
        return false;
    // The old runs go once the new one exists, so a failed allocation leaves them in place.
    DeleteRuns();
    run->paragraph = this;
    run->SetRange(text, 0, length);
    run->AppendTo(&runs);
    return true;
}

void KXParagraph::DeleteRuns()
{
    while (runs != nullptr) {
        KXTextRun *run = runs->RemoveFrom(&runs);
        delete run;
    }
    stateBits |= KXparagraphrunschanged;
    layoutBits |= KXparagraphneedsreflow;
}

// The paragraph takes ownership of the run. Its range is not checked here, so the caller must make
// it start where the previous run ends.
void KXParagraph::AppendRun(KXTextRun *run)
{
    run->paragraph = this;
    run->AppendTo(&runs);
    stateBits |= KXparagraphrunschanged;
    layoutBits |= KXparagraphneedsreflow;
}

void KXParagraph::MergeRuns()
{
    if (runs == nullptr)
        return;
    bool joined = false;
    KXTextRun *run = runs;
    // The ring closes on its head, so the walk stops there and the last run is never joined to the
    // first.
    while (run->Next() != runs) {
        KXTextRun *next = static_cast<KXTextRun *>(run->Next());
        if (!KXTextRun::SameAttributes(run, next, false)) {
            run = next;
            continue;
        }
        // The run is extended but not stepped past, so it is compared with its new neighbour next.
        // Equal runs of 3, 2 and 4 bytes grow to 5 and then 9. Adding lengths is right because
        // neighbours adjoin.
        run->SetRange(text, run->start, uint16_t(run->length + next->length));
        next->RemoveFrom(&runs);
        delete next;
        joined = true;
    }
    if (joined) {
        stateBits |= KXparagraphrunschanged;
        layoutBits |= KXparagraphneedsreflow;
    }
}

void KXParagraph::RemoveEmptyRuns()
{
    if (runs == nullptr || runs->IsAlone())
        return;
    bool removed = false;
    KXListNodeEach(runs, [&](KXTextRun *run) {
        // The test is repeated for each run since the ring shrinks meanwhile; if all are empty,
        // one still remains.
        if (run->length == 0 && !runs->IsAlone()) {
            run->RemoveFrom(&runs);
            delete run;
            removed = true;
        }
    });
    if (removed)
        stateBits |= KXparagraphrunschanged;
}

// ---- the record ---------------------------------------------------------------------

bool KXParagraph::RunsPartitionText() const
{
    // Text without run records is valid and is treated as one-byte text.
    if (runs == nullptr)
        return true;
    uint32_t expected = 0;
    bool ok = true;
    KXListNodeEach(runs, [&](KXTextRun *run) {
        // Each run must start where the one before ended. For a text of 10 bytes, runs 0-4 and
        // 4-10 pass; 0-4 and 6-10 leave a gap and fail, and 0-4 and 4-8 fail at the final
        // comparison.
        if (run->start != expected || run->GetEnd() > length || (run->IsUnicode() && run->length % 2 != 0))
            ok = false;
        expected = run->GetEnd();
    });
    return ok && expected == length;
}

// Converts in place, run by run, so the run offsets stay valid. UTF-16 runs are swapped where the
// byte order needs it and must not go through the Mac Roman conversion, which works on single
// bytes.
void KXParagraph::ConvertLoadedText()
{
    if (text == nullptr)
        return;
    if (runs == nullptr) {
        if (KXreadmacroman != 0)
            KXTextMacRomanToNative(reinterpret_cast<char *>(text), length);
        return;
    }
    KXListNodeEach(runs, [&](KXTextRun *run) {
        if (run->IsUnicode()) {
            if (KXswapbytes)
                SwapUnits(text + run->start, run->length);
        } else if (KXreadmacroman != 0) {
            KXTextMacRomanToNative(reinterpret_cast<char *>(text + run->start), run->length);
        }
    });
}

int KXParagraph::Load(KXStream *stream, const char *version, bool withAttributes)
{
    char *read = nullptr;
    uint32_t readLength = 0;
    bool inslab = false;
    int status = KXStreamReadStringShared(&read, &readLength, &inslab, stream, 2, true, false);
    if (status != KX_STREAM_DONE)
        return status;
    // A two-byte prefix counting the NUL cannot give more.
    assert(readLength <= KXparagraphmaxtext);
    // The old contents are dropped once the new string has been read; a failure after this point
    // leaves the paragraph partly loaded.
    ReplaceText(nullptr);
    DeleteRuns();
    text = reinterpret_cast<uint8_t *>(read);
    // This has to follow ReplaceText, which clears the bit.
    if (inslab)
        stateBits |= KXparagraphtextinslab;
    length = uint16_t(readLength);
    capacity = 0;
    if (withAttributes) {
        status = LoadAttributes(stream);
        if (status != KX_STREAM_DONE)
            return status;
    }
    for (;;) {
        uint8_t tag;
        status = KXStreamReadUInt8(&tag, stream);
        if (status != KX_STREAM_DONE)
            return status;
        if (tag != KXruntag && tag != KXruntagextended) {
            // The byte belongs to whatever follows the paragraph, so it goes back to the stream.
            status = KXStreamUngetByte(tag, stream);
            break;
        }
        KXTextRun *run = new (std::nothrow) KXTextRun;
        if (run == nullptr)
            return KX_STREAM_ERROR;
        run->paragraph = this;
        status = run->Load(stream, version, tag == KXruntagextended);
        if (status == KX_STREAM_DONE && run->GetEnd() > length)
            status = KX_STREAM_ERROR;
        if (status != KX_STREAM_DONE) {
            delete run;
            return status;
        }
        // The run gets no text pointer yet, as the bytes are still in file form; the walk after
        // the conversion sets it.
        run->SetRange(nullptr, run->start, run->length);
        run->AppendTo(&runs);
    }
    if (status != KX_STREAM_DONE)
        return status;
    // Runs that overlap, leave gaps or split a UTF-16 code unit would make
    // every later text operation read the wrong bytes.
    if (!RunsPartitionText())
        return KX_STREAM_ERROR;
    // The conversion relies on the partition check above, since overlapping runs would have shared
    // bytes swapped twice.
    ConvertLoadedText();
    KXListNodeEach(runs, [&](KXTextRun *run) { run->SetRange(text, run->start, run->length); });
    layoutBits |= KXparagraphneedsreflow;
    stateBits |= KXparagraphrunschanged;
    return KX_STREAM_DONE;
}

// A single one-byte run without attributes needs no record, because ResetRuns recreates it from
// the text alone.
bool KXParagraph::NeedsRunRecords() const
{
    if (runs == nullptr)
        return false;
    if (!runs->IsAlone())
        return true;
    return runs->IsUnicode() || (runs->flags & KXrunflagattributemask) != 0;
}

int KXParagraph::Save(KXStream *stream)
{
    // Joining equal runs first saves records and may leave one plain run, which needs none.
    MergeRuns();
    // Attributes are left out for file versions up to 5499. The tag tells Load whether to expect
    // them.
    bool withAttributes = KXstackfileversion > 5499 && attributes != nullptr;
    int status = KXStreamWriteUInt8(withAttributes ? KXparagraphtagattributes : KXparagraphtag, stream);
    if (status != KX_STREAM_DONE)
        return status;
    // UTF-16 runs go to the file big-endian: a copy of the text is swapped,
    // so the paragraph is never left in file order on a failed write.
    const uint8_t *bytes = text;
    std::vector<uint8_t> swapped;
    if (KXswapbytes && text != nullptr && runs != nullptr) {
        bool anyUnicode = false;
        KXListNodeEach(runs, [&](KXTextRun *run) { anyUnicode = anyUnicode || run->IsUnicode(); });
        if (anyUnicode) {
            swapped.assign(text, text + length);
            KXListNodeEach(runs, [&](KXTextRun *run) {
                if (run->IsUnicode())
                    SwapUnits(swapped.data() + run->start, run->length);
            });
            bytes = swapped.data();
        }
    }
    status = KXStreamWriteString(KXStringRef(reinterpret_cast<const char *>(bytes), length), stream, 2, true);
    if (status == KX_STREAM_DONE && withAttributes && SaveAttributes(stream) != 0)
        status = KX_STREAM_ERROR;
    if (status == KX_STREAM_DONE && NeedsRunRecords())
        KXListNodeEach(runs, [&](KXTextRun *run) {
            // After a failed write the other runs are skipped, which keeps the first error as the
            // answer.
            if (status == KX_STREAM_DONE)
                status = run->Save(stream);
        });
    return status;
}

// The head pointer is a local copy, so the caller's own pointer must not be used afterwards.
void KXParagraphRingDelete(KXParagraph *ring)
{
    while (ring != nullptr) {
        KXParagraph *paragraph = ring->RemoveFrom(&ring);
        delete paragraph;
    }
}

// Appends paragraphs until a byte that is not a paragraph tag, which it puts back. On failure the
// paragraph being read is deleted, while those already appended stay in the ring for the caller to
// delete.
int KXParagraphRingLoad(KXStream *stream, KXObject *parent, const char *version, KXParagraph **ring)
{
    for (;;) {
        uint8_t tag;
        int status = KXStreamReadUInt8(&tag, stream);
        if (status != KX_STREAM_DONE)
            return status;
        if (tag != KXparagraphtag && tag != KXparagraphtagattributes)
            return KXStreamUngetByte(tag, stream);
        KXParagraph *paragraph = new (std::nothrow) KXParagraph;
        if (paragraph == nullptr)
            return KX_STREAM_ERROR;
        paragraph->SetParent(parent);
        status = paragraph->Load(stream, version, tag == KXparagraphtagattributes);
        if (status != KX_STREAM_DONE) {
            delete paragraph;
            return status;
        }
        paragraph->AppendTo(ring);
    }
}
