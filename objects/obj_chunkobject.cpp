/*
 * Resolves a parsed chunk to the object it names, and builds counting, deletion and lookup by text
 * on that. KXChunkObjectResolve collects a starting object or stack and the evaluated levels into
 * one KXObjectReference and hands it to KXObjectReferenceResolve. A variable or expression without
 * object levels takes another path: its text is parsed as a new chunk by KXChunkObjectFromText and
 * resolved with values turned off, so a text that is again just a variable or expression names
 * nothing. The chunk node reaches these functions through the table that
 * KXChunkObjectServicesInstall fills.
 */
#include "objects/obj_chunkobject.h"

#include "foundation/fnd_memory.h"
#include "objects/obj_card.h"
#include "objects/obj_chunkfield.h"
#include "objects/obj_dispatch.h"
#include "objects/obj_group.h"
#include "objects/obj_resolve.h"
#include "objects/obj_stack.h"
#include "objects/runtime/rt_globals.h"
#include "script/scr_chunk.h"
#include "script/scr_errorlist.h"
#include "script/scr_expression.h"
#include "script/scr_tokenizer.h"
#include "script/scr_variable.h"
#include "script/scr_workvalue.h"
#include "services/svc_stream.h"
#include "services/svc_urlaccess.h"

#include <cstring>
#include <strings.h>

#include <new>
#include <string>
#include <vector>

namespace {

// The evaluated levels of one list of a chunk.
struct KXEvaluatedLevels {
    // Entry i here belongs to entry i of texts. The levels hold bare pointers into those strings,
    // so texts must not change once KXLevelsEvaluate has returned.
    std::vector<KXObjectLevel> levels;
    std::vector<std::string> texts;
};

// Evaluates each level's expression (code on failure) into texts the
// levels point at.
bool KXLevelsEvaluate(const KXChunkLevel *first, KXWorkValue &w, uint16_t code, const KXChunk &chunk,
                      KXEvaluatedLevels *out)
{
    for (const KXChunkLevel *level = first; level != nullptr; level = level->next) {
        std::string text;
        bool hasText = level->how == KXhowid || level->how == KXhowexpression;
        if (hasText) {
            KXWorkValue value(w);
            value.Clear();
            if (level->first == nullptr || level->first->Eval(value) != 1) {
                KXExecutionErrorAdd(code, chunk.line, chunk.column);
                return false;
            }
            KXStringRef t = value.GetText();
            text.assign(t.data, t.length);
        }
        // Levels without an expression add an empty string too, which keeps both vectors at the
        // same index.
        out->texts.push_back(text);
        // The text stays null for now: a later push_back can move the strings and leave earlier
        // pointers dangling. The loop below sets the pointers once texts has its final size.
        out->levels.push_back(KXObjectLevel{level->type, level->how, nullptr, level->qualifier});
        (void)hasText;
    }
    for (size_t i = 0; i < out->levels.size(); i++) {
        bool hasText = out->levels[i].kind == KXhowid || out->levels[i].kind == KXhowexpression;
        out->levels[i].text = hasText ? out->texts[i].c_str() : nullptr;
    }
    return true;
}

}  // namespace

bool KXIsStackData(const KXStringRef &data)
{
    static const char marker[] = "# tarnwick ";
    const size_t markerLength = sizeof marker - 1;
    // The length is tested first, so memcmp stays inside the data. Eight bytes or fewer never
    // count as binary and go on to the marker search.
    if (data.length > 8 && std::memcmp(data.data, "SABR", 4) == 0)
        return true;
    // The marker has 11 characters, so 11 bytes of data give one position to try and 10 give none.
    // Adding to i, rather than subtracting from an unsigned length, keeps short data from wrapping
    // round. Letter case is ignored.
    for (uint32_t i = 0; i + markerLength <= data.length; i++) {
        if (data.data[i] == '#' && strncasecmp(data.data + i, marker, markerLength) == 0)
            return true;
    }
    return false;
}

namespace {

// The stack that the data a chunk's URL names holds: the URL is evaluated
// (error 79) and fetched, and data that is a stack file is read as one.
// False when the data holds no stack or it does not load.
bool KXStackFromUrlData(KXChunk &chunk, KXWorkValue &w, KXStack **stack)
{
    KXWorkValue data(w);
    data.Clear();
    if (chunk.url->first == nullptr || chunk.url->first->Eval(data) != 1) {
        KXExecutionErrorAdd(KXerrorchunkurlvalue, chunk.line, chunk.column);
        return false;
    }
    data.EnsureText();
    data.Detach();
    // The value goes in holding the address and is read back as the fetched bytes, so its text is
    // ensured once before the call and once after it.
    KXURLGet(data);
    data.EnsureText();
    KXStringRef bytes = data.GetText();
    if (KXdispatcher == nullptr || !KXIsStackData(bytes))
        return false;
    KXStream *stream = KXStreamOpenMemory(bytes);
    if (stream == nullptr)
        return false;
    KXStack *loaded = nullptr;
    int status = KXdispatcher->LoadStack(nullptr, nullptr, stream, &loaded);
    // Closed before the status is looked at, so a failed load closes the stream as well.
    KXStreamClose(&stream);
    if (status != KX_STREAM_DONE || loaded == nullptr)
        return false;
    *stack = loaded;
    return true;
}

// Relies on the order of the chunk kinds: a kind added between KXchunkkindme and
// KXchunkkindfunction counts as special, while KXchunkkindthisme needs its own test.
bool KXIsSpecialKind(uint32_t kind)
{
    return (kind >= KXchunkkindme && kind <= KXchunkkindfunction) || kind == KXchunkkindthisme;
}

// A container whose text names an object: parsed as a chunk and resolved.
int KXResolveFromValue(KXChunk &chunk, KXWorkValue &w, KXObject **object, uint32_t *partId)
{
    KXWorkValue value(w);
    value.Clear();
    bool evaluated = chunk.kind == KXchunkkindvariable
                         ? chunk.variable != nullptr && chunk.variable->Eval(value) == 1
                         : chunk.container != nullptr && chunk.container->Eval(value) == 1;
    if (!evaluated) {
        KXExecutionErrorAdd(KXerrorchunkowner, chunk.line, chunk.column);
        return 0;
    }
    value.Detach();
    KXStringRef text = value.GetText();
    *object = KXChunkObjectFromText(text, w);
    if (*object == nullptr) {
        // KXChunkObjectFromText records no errors, so the failure is reported here together with
        // the text that named nothing.
        if (KXexecutionerrors != nullptr)
            KXexecutionerrors->AddText(KXerrorchunkowner, chunk.line, chunk.column, text);
        return 0;
    }
    // Only types numbered above the card type are asked for the card they are on; a stack, a card,
    // or an object without a card reports part 0.
    KXCard *card = (*object)->GetType() > KXobjecttypecard ? (*object)->GetCard(0) : nullptr;
    *partId = card != nullptr ? card->id : 0;
    return 1;
}

}  // namespace

// The outputs are cleared first, so after an early failure they hold null and 0. With
// resolveValues false, a plain variable or expression returns 0 without an error;
// KXChunkObjectFromText uses this.
int KXChunkObjectResolve(KXChunk &chunk, KXWorkValue &w, KXObject **object, uint32_t *partId, bool resolveValues)
{
    *object = nullptr;
    *partId = 0;
    if ((chunk.kind == KXchunkkindvariable || chunk.kind == KXchunkkindexpression) && !chunk.HasObjectLevels()) {
        if (!resolveValues)
            return 0;
        return KXResolveFromValue(chunk, w, object, partId);
    }
    KXObjectReference reference;
    if (KXIsSpecialKind(chunk.kind)) {
        // "me" is the object whose handler runs, else the one that parsed
        // the reference.
        KXObject *running = w.handler != nullptr ? w.object : nullptr;
        if (!KXObjectSpecialFind(chunk.kind, chunk.function, running, chunk.object, &reference.specialObject,
                                 chunk.line, chunk.column))
            return 0;
        reference.special = chunk.kind;
    } else if (chunk.kind == KXchunkkindowner) {
        KXChunk *inner = static_cast<KXChunk *>(chunk.container);
        KXObject *innerObject = nullptr;
        uint32_t innerPart = 0;
        // The inner chunk may itself be a variable or expression, so values are allowed here
        // whatever resolveValues says. On failure the owner error is added after those the inner
        // chunk recorded.
        if (inner == nullptr || inner->ResolveObject(w, &innerObject, &innerPart, true) != 1) {
            KXExecutionErrorAdd(KXerrorchunkowner, chunk.line, chunk.column);
            return 0;
        }
        if (!KXObjectOwnerFind(innerObject, &reference.specialObject, chunk.line, chunk.column))
            return 0;
        reference.special = chunk.kind;
        // The owner is seen through the same card as the object it was asked of.
        reference.partId = innerPart;
    }
    if (chunk.url != nullptr && !KXStackFromUrlData(chunk, w, &reference.startStack))
        return 0;
    // The reference below points into these five lists, so they must live until
    // KXObjectReferenceResolve has returned.
    KXEvaluatedLevels stacks, backgrounds, cards, groups, controls;
    // The lists are evaluated in this order and the first failure stops the rest, so later
    // expressions are not run.
    if (!KXLevelsEvaluate(chunk.stacks, w, KXerrorrefstack, chunk, &stacks) ||
        !KXLevelsEvaluate(chunk.background, w, KXerrorrefbackground, chunk, &backgrounds) ||
        !KXLevelsEvaluate(chunk.card, w, KXerrorrefcard, chunk, &cards) ||
        !KXLevelsEvaluate(chunk.groups, w, KXerrorrefbackground, chunk, &groups) ||
        !KXLevelsEvaluate(chunk.controls, w, KXerrorrefcontrol, chunk, &controls))
        return 0;
    reference.stacks = stacks.levels.data();
    // At most two stack levels are passed on, and only the first background and card level.
    reference.stackCount = uint32_t(std::min<size_t>(stacks.levels.size(), 2));
    reference.background = backgrounds.levels.empty() ? nullptr : &backgrounds.levels[0];
    reference.card = cards.levels.empty() ? nullptr : &cards.levels[0];
    reference.marked = (chunk.flags & KXchunkflagmarked) != 0;
    reference.groups = groups.levels.data();
    reference.groupCount = uint32_t(groups.levels.size());
    reference.controls = controls.levels.data();
    reference.controlCount = uint32_t(controls.levels.size());
    return KXObjectReferenceResolve(reference, object, partId, chunk.line, chunk.column);
}

int KXChunkObjectCount(KXChunk &chunk, uint32_t type, KXWorkValue &w)
{
    KXObject *object = nullptr;
    uint32_t part = 0;
    if (KXChunkObjectResolve(chunk, w, &object, &part, true) != 1) {
        // A chunk that names a stack must resolve; the default stack stands in only when no stack
        // level was given.
        if (chunk.stacks != nullptr)
            return 0;
        object = KXdefaultstack;
    }
    return KXObjectCountIn(object, type, w);
}

int KXObjectCountIn(KXObject *object, uint32_t type, KXWorkValue &w)
{
    if (object == nullptr)
        return 0;
    uint16_t count = 0;
    uint32_t objectType = object->GetType();
    if (type == KXchunkmarked) {
        KXStack *stack = object->GetStack();
        if (stack == nullptr)
            return 0;
        // The flag limits the count to marked cards and belongs to the whole stack, so it is
        // cleared straight after the count; no return may come between.
        stack->state |= KXstackstatemarkedonly;
        if (objectType == KXobjecttypegroup)
            static_cast<KXGroup *>(object)->CountUpTo(KXobjecttypecard, nullptr, count);
        else
            count = stack->CountObjects(KXobjecttypecard, nullptr);
        stack->state &= ~KXstackstatemarkedonly;
    } else if (objectType == KXobjecttypestack) {
        count = static_cast<KXStack *>(object)->CountObjects(type, nullptr);
    } else if (objectType == KXobjecttypecard) {
        static_cast<KXCard *>(object)->CountControls(type, KXscopenone, nullptr, count, true);
    } else if (objectType == KXobjecttypegroup) {
        static_cast<KXGroup *>(object)->CountUpTo(type, nullptr, count);
        // The group does not count itself.
        if ((type == KXobjecttypecontrol || type == KXobjecttypegroup) && count > 0)
            count--;
    }
    w.SetUnsigned(count);
    return 1;
}

KXObject *KXChunkObjectFromText(const KXStringRef &text, KXWorkValue &context)
{
    // A counter rather than a switch, so nested calls work. It must be lowered on every path,
    // which is why the function has a single return at the end.
    KXerrorsuppression++;
    KXObject *found = nullptr;
    KXTokenizer t(text);
    KXChunk *chunk = new (std::nothrow) KXChunk(false);
    if (chunk != nullptr && chunk->Parse(t, false) == 1) {
        uint8_t kind;
        // The reference must take the whole text.
        if (t.Next(&kind) != KXtokenread) {
            uint32_t part;
            if (KXChunkObjectResolve(*chunk, context, &found, &part, false) != 1)
                found = nullptr;
        }
    }
    delete chunk;
    KXerrorsuppression--;
    return found;
}

int KXChunkObjectDelete(KXChunk &chunk, KXWorkValue &w)
{
    KXObject *object = nullptr;
    uint32_t part = 0;
    if (KXChunkObjectResolve(chunk, w, &object, &part, true) != 1) {
        KXExecutionErrorAdd(KXerrorchunknoobject, chunk.line, chunk.column);
        return 0;
    }
    // Delete only asks the object whether it may go; the removal itself is left to ScheduleDelete,
    // so a refusal leaves the object in place.
    if (!object->Delete()) {
        KXExecutionErrorAdd(KXerrorchunkdeleterefused, chunk.line, chunk.column);
        return 0;
    }
    object->ScheduleDelete(false);
    return 1;
}

void KXChunkObjectServicesInstall()
{
    KXchunkobjectservices.resolve = KXChunkObjectResolve;
    KXchunkobjectservices.count = KXChunkObjectCount;
    KXchunkobjectservices.deleteObject = KXChunkObjectDelete;
    KXchunkobjectservices.storeText = KXChunkObjectStoreText;
    KXchunkobjectservices.putUnicode = KXChunkFieldPutUnicode;
}
