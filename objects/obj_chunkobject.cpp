#include "objects/obj_chunkobject.h"

#include "objects/obj_resolve.h"
#include "script/scr_chunk.h"
#include "script/scr_errorlist.h"
#include "script/scr_workvalue.h"

#include <string>
#include <vector>

namespace {

// The evaluated levels of one list of a chunk; the texts live here.
struct KXLevelList {
    std::vector<KXObjectLevel> levels;
    std::vector<std::string> texts;
};

// Evaluates the levels of a list: 1, or 0 with code added for a level
// whose expression does not evaluate.
int KXLevelsEvaluate(const KXChunkLevel *first, KXWorkValue &w, uint16_t code, const KXChunk &chunk,
                     KXLevelList *out)
{
    size_t count = 0;
    for (const KXChunkLevel *l = first; l != nullptr; l = l->next)
        count++;
    out->texts.resize(count);
    out->levels.resize(count);
    size_t i = 0;
    for (const KXChunkLevel *l = first; l != nullptr; l = l->next, i++) {
        KXObjectLevel &level = out->levels[i];
        level.type = l->type;
        level.kind = l->how;
        level.qualifier = l->qualifier;
        level.text = nullptr;
        KXChunkHowClass how = KXChunkClassifyHow(l->how);
        if (how != KXhowclassid && how != KXhowclassexpression)
            continue;
        KXWorkValue value(w);
        if (l->first == nullptr || l->first->Eval(value) != 1) {
            KXExecutionErrorAdd(code, chunk.line, chunk.column);
            return 0;
        }
        KXStringRef text = value.GetText();
        out->texts[i].assign(text.data, text.length);
    }
    // Pointers into the texts once they no longer move.
    for (i = 0; i < count; i++)
        if (out->levels[i].kind != 0 && (KXChunkClassifyHow(out->levels[i].kind) == KXhowclassid ||
                                         KXChunkClassifyHow(out->levels[i].kind) == KXhowclassexpression))
            out->levels[i].text = out->texts[i].c_str();
    return 1;
}

}  // namespace

int KXChunkObjectResolve(KXChunk &chunk, KXWorkValue &w, KXObject **object, uint32_t *partId, bool resolveValues)
{
    (void)resolveValues;
    KXObjectReference reference;
    if (chunk.kind == KXchunkkindowner) {
        KXChunk *inner = static_cast<KXChunk *>(chunk.container);
        KXObject *found = nullptr;
        uint32_t part = 0;
        if (inner == nullptr || KXChunkObjectResolve(*inner, w, &found, &part, true) != 1)
            return 0;
        if (!KXObjectOwnerFind(found, &reference.specialObject, chunk.line, chunk.column))
            return 0;
        reference.special = KXspecialowner;
    } else if ((chunk.kind >= KXchunkkindme && chunk.kind <= KXchunkkindfunction) ||
               chunk.kind == KXchunkkindthisme) {
        KXObject *me = w.object != nullptr ? w.object : chunk.object;
        if (!KXObjectSpecialFind(chunk.kind, chunk.function, me, chunk.object, &reference.specialObject,
                                 chunk.line, chunk.column))
            return 0;
        reference.special = chunk.kind;
    } else if (!chunk.HasObjectLevels() || chunk.url != nullptr) {
        // Containers whose text names an object and stack data held in a
        // value are not resolved here.
        return 0;
    }
    KXLevelList stacks, background, card, groups, controls;
    if (KXLevelsEvaluate(chunk.stacks, w, KXerrorrefstack, chunk, &stacks) != 1 ||
        KXLevelsEvaluate(chunk.background, w, KXerrorrefbackground, chunk, &background) != 1 ||
        KXLevelsEvaluate(chunk.card, w, KXerrorrefcard, chunk, &card) != 1 ||
        KXLevelsEvaluate(chunk.groups, w, KXerrorrefbackground, chunk, &groups) != 1 ||
        KXLevelsEvaluate(chunk.controls, w, KXerrorrefcontrol, chunk, &controls) != 1)
        return 0;
    reference.stacks = stacks.levels.empty() ? nullptr : stacks.levels.data();
    reference.stackCount = uint32_t(stacks.levels.size());
    reference.background = background.levels.empty() ? nullptr : background.levels.data();
    reference.card = card.levels.empty() ? nullptr : card.levels.data();
    reference.marked = (chunk.flags & KXchunkflagmarked) != 0;
    reference.groups = groups.levels.empty() ? nullptr : groups.levels.data();
    reference.groupCount = uint32_t(groups.levels.size());
    reference.controls = controls.levels.empty() ? nullptr : controls.levels.data();
    reference.controlCount = uint32_t(controls.levels.size());
    return KXObjectReferenceResolve(reference, object, partId, chunk.line, chunk.column);
}

void KXChunkObjectServicesInstall()
{
    KXchunkobjectservices.resolve = KXChunkObjectResolve;
}
