// Properties of text chunks: a field answers for a range of its
// characters, a button for the menu items its text holds.
#include "objects/obj_chunkfield.h"

#include "controls/ctl_button.h"
#include "foundation/fnd_number.h"
#include "objects/obj_mousestate.h"
#include "objects/obj_properties.h"
#include "script/scr_chunk.h"
#include "script/scr_errorlist.h"
#include "script/scr_workvalue.h"
#include "text/model/txt_paragraph.h"
#include "text/txt_field.h"

#include <string>

namespace {

// The found functions that name a range of the found field, and the
// selection functions that name the active field's selection.
enum : uint32_t {
    // These are compared directly with chunk.function, so each value must stay equal to the one a
    // chunk carries for that function.
    kFunctionFoundChunk = 71,
    kFunctionFoundLine = 73,
    kFunctionFoundText = 75,
    kFunctionSelectedChunk = 181,
    kFunctionSelectedLine = 184,
    kFunctionSelectedText = 186,
};

// The property of a menu item that a marker in its line carries.
enum : uint32_t {
    // Both properties act on the same marker after "!", so setting either one has the same effect
    // on the line.
    kPropertyHilite = 463,
    kPropertyCheckmark = 494,
};

void KXChunkFail(KXChunk &chunk, uint16_t code)
{
    KXExecutionErrorAdd(code, chunk.line, chunk.column);
}

// Widens a range of the field's characters to the whole lines it touches,
// their returns left out.
int KXChunkWidenToLines(KXWorkValue &w, KXField *field, uint32_t part, uint32_t *start, uint32_t *end)
{
    // The export goes into a value of its own because callers still need what w holds, such as the
    // text about to be stored.
    KXWorkValue text(w);
    if (!field->ExportText(part, text))
        return 0;
    KXStringRef t = text.GetText();
    // Start moves back until it is at 0 or just behind a return, and end moves on until it is at a
    // return or the text's end. In "ab\ncd\nef" the range 4 to 4 becomes 3 to 5, which is "cd".
    // The test against the length keeps the look at the preceding character inside the text.
    while (*start > 0 && *start <= t.length && t.data[*start - 1] != '\n')
        (*start)--;
    while (*end < t.length && t.data[*end] != '\n')
        (*end)++;
    return 1;
}

// Narrows a function's range to the chunk the text levels name inside it
// ("char 2 of the selectedText").
int KXChunkNarrowToLevels(KXChunk &chunk, KXWorkValue &w, KXField *field, uint32_t part, uint32_t *start,
                          uint32_t *end)
{
    // Without a text level the function's own range is the answer and is left as it is.
    if (chunk.lineLevel == nullptr && chunk.itemLevel == nullptr && chunk.wordLevel == nullptr &&
        chunk.tokenLevel == nullptr && chunk.characterLevel == nullptr)
        return 1;
    KXWorkValue text(w);
    if (!field->ExportText(part, text)) {
        KXChunkFail(chunk, KXerrorchunkfield);
        return 0;
    }
    // Cutting the text down to the function's range first makes GetRange count from the start of
    // that range and not from the start of the field.
    text.Substring(*start, *end);
    uint32_t from, to;
    // The offsets found are relative, so both are added to the old start, and end has to be worked
    // out before start moves. For "char 2" of a range 10 to 15, from is 1 and to is 2, giving 11
    // to 12; moving start first would put end at 13.
    if (chunk.GetRange(text, false, false, true, &from, &to) != 1)
        return 0;
    *end = *start + to;
    *start += from;
    return 1;
}

}  // namespace

// The flags are markers in the item's line: "(" opening the line disables the item; the marker after
// "!" (after the optional "(") checks it ("c", or "r" for a radio item)
// or unchecks it ("n", "u"). A line the text does not hold changes
// nothing.
int KXChunkMenuItemFlag(KXChunk &chunk, KXWorkValue &w, KXButton *button, uint32_t part, uint32_t property)
{
    KXStringRef value = w.GetText();
    bool on;
    // The value is checked before the button is looked at, so bad text changes nothing. The error
    // list may not exist, in which case the failure is only returned.
    if (!KXTextToBool(value, &on)) {
        if (KXexecutionerrors != nullptr)
            KXexecutionerrors->AddText(KXerrorchunkflagvalue, chunk.line, chunk.column, value);
        return 0;
    }
    // Enabled is turned into its opposite so that only one property needs handling below: enabled
    // false becomes disabled true.
    if (property == KXpropertyenabled) {
        property = KXpropertydisabled;
        on = !on;
    }
    if (property != KXpropertydisabled && property != kPropertyHilite && property != kPropertyCheckmark) {
        KXChunkFail(chunk, KXerrorchunknotext);
        return 0;
    }
    KXWorkValue text(w);
    uint32_t start, end, missing = 0;
    if (button->GetProp(part, KXpropertytext, text, false) != 1 ||
        chunk.GetRange(text, false, false, true, &start, &end, &missing) != 1) {
        KXChunkFail(chunk, KXerrorchunkrange);
        return 0;
    }
    std::u16string units;
    button->GetMenuUnits(units);
    // A missing line is a success without any change. A start at the very end also counts as
    // missing, except at 0, so an empty text can still take the "(" marker.
    if (missing != 0 || start > units.size() || (start == units.size() && start != 0))
        return 1;
    // The range was measured in the text property but is applied to the menu's units, so its end
    // is held to their length before anything is indexed.
    end = end < units.size() ? end : uint32_t(units.size());
    bool disabled = start < end && units[start] == u'(';
    // The marker is added or removed only when the state differs, so disabling twice still gives a
    // single "(": "Cut" becomes "(Cut" and stays so.
    if (property == KXpropertydisabled) {
        if (on && !disabled)
            units.insert(units.begin() + start, u'(');
        else if (!on && disabled)
            units.erase(units.begin() + start);
    } else {
        // The check marker sits behind the "(" of a disabled item. In "(!cBold" at points to "!"
        // and the marker is the "c"; switching it off gives "(!nBold". Testing at + 1 against end
        // keeps both reads within the item's own line.
        uint32_t at = start + (disabled ? 1 : 0);
        if (at + 1 < end && units[at] == u'!') {
            char16_t &marker = units[at + 1];
            // Each marker is swapped only with its partner, n with c and u with r, so a radio item
            // stays one. A marker already in the wanted state, or any other character, is kept,
            // and a line without "!" gains no marker.
            if (on)
                marker = marker == u'n' ? u'c' : marker == u'u' ? u'r' : marker;
            else
                marker = marker == u'c' ? u'n' : marker == u'r' ? u'u' : marker;
        }
    }
    // The menu's whole text is written back, even when no marker had to change.
    if (!button->SetMenuUnits(units)) {
        KXChunkFail(chunk, KXerrorchunkstore);
        return 0;
    }
    return 1;
}

// Finds the characters a chunk names in this field, from start up to but not including end. A
// function chunk takes its range from the selection, the found text or the text at a point; other
// chunks are measured in the exported text. Returning 1 with the range 0 to 0 means that the
// function does not point into this field, so callers must be ready for an empty range. A return
// of 0 is a failure.
int KXChunkFieldRange(KXChunk &chunk, KXWorkValue &w, KXField *field, uint32_t part, uint32_t *start,
                      uint32_t *end)
{
    if (chunk.kind == KXchunkkindfunction) {
        *start = *end = 0;
        bool lines = chunk.function == kFunctionFoundLine || chunk.function == kFunctionSelectedLine;
        if (chunk.function == kFunctionSelectedChunk || chunk.function == kFunctionSelectedText ||
            chunk.function == kFunctionSelectedLine) {
            // The selection functions name the active field's selection.
            uint32_t from, to;
            // When another field is active, or this one has no selection to give, the range stays
            // 0 to 0 and the call still succeeds. Leaving here also skips the widening and
            // narrowing below, which would otherwise turn the empty range into the field's first
            // line.
            if (KXactivefield != field || !field->GetSelectedRange(false, &from, &to, false))
                return 1;
            *start = field->CharOfOffset(from);
            *end = field->CharOfOffset(to);
        } else if (KXfoundfield == field && (chunk.function == kFunctionFoundChunk || lines ||
                                             chunk.function == kFunctionFoundText)) {
            // The found functions name the found text.
            *start = uint32_t(field->foundStart);
            *end = *start + field->foundLength;
        } else if (KXIsTextAtFunction(chunk.function)) {
            // The click and mouse functions name the text at their point.
            int32_t x, y;
            uint8_t form;
            uint32_t from, to;
            // The lookup also fills in the point and the form that LocateTextAt needs. If it finds
            // a different field, the empty range stands.
            if (KXTextAtFunctionFind(chunk.function, &x, &y, &form) != field)
                return 1;
            // A point over no text names no range to read or write.
            if (!field->LocateTextAt(x, y, form, &from, &to)) {
                KXChunkFail(chunk, KXerrorchunkrange);
                return 0;
            }
            *start = field->CharOfOffset(from);
            *end = field->CharOfOffset(to);
        } else {
            // Reached by functions that match no branch above, such as a found function while the
            // found text is in another field.
            return 1;
        }
        // Line functions grow to whole lines before any text level is applied, so "word 2 of the
        // foundLine" counts words from the start of the line and not from the start of the found
        // text.
        if (lines && KXChunkWidenToLines(w, field, part, start, end) != 1)
            return 0;
        return KXChunkNarrowToLevels(chunk, w, field, part, start, end);
    }
    KXWorkValue text(w);
    if (!field->ExportText(part, text)) {
        KXChunkFail(chunk, KXerrorchunkfield);
        return 0;
    }
    return chunk.GetRange(text, false, false, true, start, end);
}

// Reads or sets a property of the text a chunk names; w brings the new value in or carries the
// answer out. Buttons take part only when setting, through the markers of their menu items, and
// fields do both. Returns 1 on success and 0 on failure.
int KXChunkTextPropertyAccess(KXChunk &chunk, KXWorkValue &w, uint32_t property, KXName *key, bool effective,
                              bool set)
{
    KXObject *object = nullptr;
    uint32_t part = 0;
    if (chunk.ResolveObject(w, &object, &part, true) != 1 || object == nullptr) {
        KXChunkFail(chunk, KXerrorchunknoobject);
        return 0;
    }
    if (set && object->GetType() == KXobjecttypebutton) {
        int status = KXChunkMenuItemFlag(chunk, w, static_cast<KXButton *>(object), part, property);
        // Status 1 also covers a line the menu does not hold, so the button is marked and redrawn
        // then too.
        if (status == 1) {
            object->MarkChanged(KXpropertytext);
            static_cast<KXControl *>(object)->Redraw();
        }
        return status;
    }
    // Reading from a button ends here as well. The test also guards the cast below, which does not
    // check the type itself.
    if (object->GetType() != KXobjecttypefield) {
        KXChunkFail(chunk, KXerrorchunknotext);
        return 0;
    }
    KXField *field = static_cast<KXField *>(object);
    uint32_t start, end;
    if (KXChunkFieldRange(chunk, w, field, part, &start, &end) != 1)
        return 0;
    int status;
    // A line chunk's backColor is its paragraphs' colour; a smaller
    // chunk's that of its characters.
    bool lines = chunk.lineLevel != nullptr && chunk.tokenLevel == nullptr && chunk.itemLevel == nullptr &&
                 chunk.wordLevel == nullptr && chunk.characterLevel == nullptr;
    bool runLevel = property == KXparpropbackcolor || property == KXparpropmetadata;
    if (KXParagraphIsAttribute(property) && (!runLevel || lines))
        status = set ? field->SetParagraphProp(part, property, w, start, end)
                     : field->GetParagraphProp(part, property, w, effective, start, end);
    else if (property == KXfieldpropertyhtmltext)
        status = set ? field->ReplaceHtmlText(part, start, end, w.GetText())
                     : field->ExportHtmlText(part, w, start, end, effective);
    else if (property == KXfieldpropertyrtftext)
        status = set ? field->ReplaceRtfText(part, start, end, w.GetText()) : field->ExportRtfText(part, w, start, end);
    else if (property == KXfieldpropertystyledtext && set)
        status = field->ReplaceStyledText(part, start, end, w);
    else if (property == KXfieldpropertystyledtext || property == KXfieldpropertyformattedstyledtext)
        status = field->ExportStyledText(part, w, start, end, property == KXfieldpropertyformattedstyledtext,
                                         effective);
    else
        status = set ? field->SetChunkProp(part, property, w, key, start, end)
                     : field->GetChunkProp(part, property, w, key, effective, start, end);
    // The branches above only hand back a status; the error is added here, with a code that tells
    // a failed set from a failed get.
    if (status != 1) {
        KXChunkFail(chunk, set ? KXerrorchunkfieldset : KXerrorchunkfieldget);
        return 0;
    }
    if (set) {
        object->MarkChanged(property);
        // The chunk's look changed, and may reflow the whole field.
        field->Redraw();
    }
    return 1;
}

// Gives an object a new text. A field has only the part that differs replaced, so the text before
// and after it is not touched; other objects get the whole text as a property.
int KXChunkObjectStoreText(KXObject *object, uint32_t part, KXWorkValue &text)
{
    if (object->GetType() != KXobjecttypefield)
        return object->SetProp(part, KXpropertytext, text);
    KXField *field = static_cast<KXField *>(object);
    KXWorkValue old(text);
    if (!field->ExportText(part, old))
        return 0;
    KXStringRef was = old.GetText();
    KXStringRef now = text.GetText();
    uint32_t prefix = 0;
    while (prefix < was.length && prefix < now.length && was.data[prefix] == now.data[prefix])
        prefix++;
    uint32_t suffix = 0;
    // The suffix is counted only in what the prefix left over, so the two cannot overlap. Going
    // from "aa" to "aaa" the prefix takes 2, the suffix must stay 0, and one "a" goes in at 2;
    // without the limit the lengths below would drop under zero and wrap.
    while (suffix < was.length - prefix && suffix < now.length - prefix &&
           was.data[was.length - 1 - suffix] == now.data[now.length - 1 - suffix])
        suffix++;
    // Equal texts end here, and the field is not edited.
    if (prefix == was.length && prefix == now.length)
        return 1;
    // The middle points into the caller's text, which must therefore stay unchanged until
    // ReplaceText returns. From "one,two" to "one,,two" the prefix is 4 and the suffix 3, so a
    // single "," is inserted at 4.
    KXStringRef middle(now.data + prefix, now.length - prefix - suffix);
    return field->ReplaceText(part, prefix, was.length - suffix, middle) ? 1 : 0;
}

// Puts the Unicode text in w into, before or after the chunk. The object must already be known to
// be a field, since it is cast without a test.
int KXChunkFieldPutUnicode(KXChunk &chunk, KXWorkValue &w, KXObject *object, uint32_t part, uint8_t preposition)
{
    KXField *field = static_cast<KXField *>(object);
    uint32_t start, end;
    if (chunk.kind == KXchunkkindfunction) {
        if (KXChunkFieldRange(chunk, w, field, part, &start, &end) != 1)
            return 0;
    } else {
        // The range is found in the native text, a character a byte; the
        // delimiters a line or item beyond the end needs go in first.
        KXWorkValue text(w);
        if (!field->ExportText(part, text)) {
            KXChunkFail(chunk, KXerrorchunkfield);
            return 0;
        }
        text.Detach();
        // GetRange may lengthen the text with delimiters, and comparing lengths shows whether it
        // did.
        uint32_t before = text.GetText().length;
        if (chunk.GetRange(text, true, false, true, &start, &end) != 1) {
            KXChunkFail(chunk, KXerrorchunkrange);
            return 0;
        }
        // The lengthened text has to be in the field before the put, because start and end count
        // in it. If one character grew to three and the range is 3 to 3, that position does not
        // exist in the field until this store.
        if (text.GetText().length != before && KXChunkObjectStoreText(field, part, text) != 1) {
            KXChunkFail(chunk, KXerrorchunkstore);
            return 0;
        }
    }
    // After and before shrink the range to one of its ends, so nothing is overwritten: 4 to 7
    // becomes 7 to 7 or 4 to 4. Any other preposition replaces the whole range.
    if (preposition == KXchunkafter)
        start = end;
    else if (preposition == KXchunkbefore)
        end = start;
    if (!field->ReplaceUnicodeText(part, start, end, w.GetText())) {
        KXChunkFail(chunk, KXerrorchunkstore);
        return 0;
    }
    return 1;
}

// Sets a flag on the object itself when the chunk has no text levels, and otherwise on a menu item
// of a button. No other object has flags for a part of its text, so those fail.
int KXChunk::SetBooleanProperty(KXWorkValue &w, uint32_t property, bool value)
{
    KXObject *object = nullptr;
    uint32_t part = 0;
    if (ResolveObject(w, &object, &part, true) != 1 || object == nullptr) {
        KXChunkFail(*this, KXerrorchunkflagtarget);
        return 0;
    }
    // The flag travels as the text "true" or "false", since KXChunkMenuItemFlag reads its value
    // from text. It is a separate value, so w is not overwritten.
    KXWorkValue flag(w);
    flag.SetStaticCString(value ? "true" : "false");
    if (!HasTextLevels())
        return object->SetProp(part, property, flag) == 1 ? 1 : 0;
    if (object->GetType() != KXobjecttypebutton) {
        KXChunkFail(*this, KXerrorchunkflagtarget);
        return 0;
    }
    int status = KXChunkMenuItemFlag(*this, flag, static_cast<KXButton *>(object), part, property);
    // Only the menu item path marks the text as changed here, as the flag is stored as a marker
    // inside the button's text.
    if (status == 1)
        object->MarkChanged(KXpropertytext);
    return status;
}
