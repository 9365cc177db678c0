/*
 * Parses and runs the script commands that bring media into a stack and write pictures out of it.
 * Parsing stores unevaluated expressions and format codes in the statement; execution evaluates
 * them, applies the secure mode limits and reports failures at the recorded line and column. Both
 * commands share one capture clause, whose bitmap the caller must destroy. Import builds a clip, a
 * control or a main stack from that bitmap or from an opened stream. Export takes a captured
 * bitmap or locks an image's own, encodes it into a file or a memory stream, then releases it in
 * the way that matches how it was obtained.
 */
#include "commands/cmd_importexport.h"

#include "commands/cmd_catalogue.h"
#include "commands/cmd_common.h"
#include "commands/cmd_objectclone.h"
#include "controls/ctl_eps.h"
#include "foundation/fnd_bytestream.h"
#include "foundation/fnd_listnode.h"
#include "foundation/fnd_memory.h"
#include "foundation/fnd_number.h"
#include "media/med_bitmap.h"
#include "media/med_clip.h"
#include "media/med_export.h"
#include "media/med_image.h"
#include "media/med_quantize.h"
#include "objects/obj_card.h"
#include "objects/obj_dispatch.h"
#include "objects/obj_selection.h"
#include "objects/obj_snapshot.h"
#include "objects/obj_stack.h"
#include "objects/obj_templates.h"
#include "objects/runtime/rt_globals.h"
#include "objects/runtime/rt_mainloop.h"
#include "objects/runtime/rt_security.h"
#include "platform/windows/win_display.h"
#include "script/scr_chunk.h"
#include "script/scr_errorlist.h"
#include "script/scr_expression.h"
#include "script/scr_hasharray.h"
#include "script/scr_keywords.h"
#include "script/scr_tokenizer.h"
#include "script/scr_variablevalue.h"
#include "script/scr_workvalue.h"
#include "services/svc_file.h"
#include "services/svc_stream.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Parses an expression after a clause word; code is added when none follows.
bool ParseOperand(KXTokenizer &t, bool allowComma, uint16_t code, KXExpression **out)
{
    // With allowComma set, a list such as "10,20,110,70" can be read as one operand; callers leave
    // it off where a single value is expected.
    if (t.ParseExpression(false, allowComma, out) != 1) {
        KXParseErrorAdd(t, code);
        return false;
    }
    return true;
}

// Requires the word; code is added when it is missing.
bool RequireWord(KXTokenizer &t, const char *word, uint16_t code)
{
    int r = KXCommandTextSkip(t, word);
    if (r == KXwordfound)
        return true;
    // A word that is merely absent gets the caller's code. KXwordfailed returns false without
    // adding it, so callers must not take false to mean that this code was reported.
    if (r != KXwordfailed)
        KXParseErrorAdd(t, code);
    return false;
}

// Reads a word of the media-format vocabulary; code is added when another
// token, or nothing, follows.
bool RequireFormatWord(KXTokenizer &t, uint16_t *format, uint16_t code)
{
    int r = KXCommandWordRead(t, KXrowexport, format);
    if (r == KXwordfound)
        return true;
    if (r != KXwordfailed)
        KXParseErrorAdd(t, code);
    return false;
}

// The text as a reference for the number readers.
KXStringRef TextRef(const std::string &text)
{
    return KXStringRef(text.data(), uint32_t(text.size()));
}


// A new control copied from its template (a plain one without a
// template), to be placed: its id comes when it is attached.
template <typename T> T *NewFromTemplate(T *model)
{
    // Either branch can give null, so callers test the result before setting an owner or importing
    // into it.
    T *made = model != nullptr ? static_cast<T *>(model->Clone(false, 0, false)) : new (std::nothrow) T;
    // A copy would otherwise carry the template's own id into the stack.
    if (made != nullptr)
        made->id = 0;
    return made;
}

// A new clip copied from its template reads the stream and joins the
// default stack, named after the file; false when the file is no clip.
template <typename Clip>
bool ImportClip(Clip *model, KXStream *stream, const std::string &path, void (KXStack::*add)(KXObject *))
{
    // The stream stays the caller's to close. The clip belongs to this function until the add call
    // hands it to the default stack, which the caller has already checked is not null.
    Clip *clip = model != nullptr ? new (std::nothrow) Clip(*model) : new (std::nothrow) Clip;
    if (clip == nullptr || !clip->Import(path.c_str(), stream)) {
        delete clip;
        return false;
    }
    (KXdefaultstack->*add)(clip);
    return true;
}

// The rectangle of "left,top,right,bottom" text as left, top, width and
// height (negative sides become 0).
bool TextToRectangle(const std::string &text, KXRectangle *out)
{
    // "10,20,110,70" gives left 10, top 20, width 100 and height 50. With right 5 and left 10 the
    // width is 0, because the negative difference would wrap to a huge value in uint16_t.
    int16_t left, top, right, bottom;
    if (!KXTextToRectangleEdges(TextRef(text), &left, &top, &right, &bottom))
        return false;
    *out = KXRectangle{left, top, uint16_t(right > left ? right - left : 0),
                       uint16_t(bottom > top ? bottom - top : 0)};
    return true;
}

// The last image among the controls of the card, or null.
KXImage *LastImageOfCard(KXCard *card)
{
    // Each match overwrites the one before, so the image latest in list order wins. Only the type
    // of the referenced object itself is tested: a group does not count, whatever it holds.
    KXImage *found = nullptr;
    KXListNodeEach(card->GetRefs(), [&](KXObjectRef *ref) {
        KXControl *control = ref->GetObject();
        if (control != nullptr && control->GetType() == KXobjecttypeimage)
            found = static_cast<KXImage *>(control);
    });
    return found;
}

// The density of the metadata array's "density" element, when it has one
// that is a number.
void ExportDensityOption(KXWorkValue &metadata, KXImageExportSettings *settings)
{
    // Density is optional, so every early return here leaves the settings as they were and the
    // export goes on without one.
    if (!metadata.IsArray() || metadata.array == nullptr || metadata.array->GetArray() == nullptr)
        return;
    static const char kKey[] = "density";
    // 7 is the length of the key without its terminating zero.
    KXArrayElement *e = metadata.array->GetArray()->LookupElement(KXStringRef(kKey, 7), false, false);
    if (e == nullptr)
        return;
    double density;
    if (e->value.HasNumber()) {
        density = e->value.GetStoredNumber();
    } else if (e->value.HasText()) {
        std::string text(e->value.GetText().data, e->value.GetText().length);
        char *end = nullptr;
        density = std::strtod(text.c_str(), &end);
        // The whole text has to be a number: "72" passes, while "72 dpi" stops at the space and is
        // ignored. Empty text needs its own test, since strtod then ends on the terminator just as
        // it does after a complete number.
        if (text.empty() || end == nullptr || *end != '\0')
            return;
    } else {
        return;
    }
    // strtod also accepts words such as "inf" and "nan", which get past the check above and are
    // dropped here, as are zero and negative densities.
    if (!std::isfinite(density) || density <= 0)
        return;
    settings->flags |= KXexportdensity;
    settings->density = density;
}

// Whether the picture writers write the format.
bool IsPictureFormat(uint16_t format)
{
    switch (format) {
    case KXmediagif:
    case KXmediajpeg:
    case KXmediappm:
    case KXmediapng:
    case KXexportbmp:
    case KXmediarawindexed:
        return true;
    default:
        // The raw layouts are matched as a range, so their codes must stay contiguous from
        // KXmediaargb to KXmediabgra. ParsePalette and ParseFormat rely on the same order.
        return format >= KXmediaargb && format <= KXmediabgra;
    }
}

}  // namespace

// ---- the capture clause ---------------------------------------------------------------------

KXSnapshotClause::~KXSnapshotClause()
{
    // A parse that stopped early leaves some of these null, which delete accepts.
    delete rectangle;
    delete window;
    delete display;
    delete object;
    delete size;
}

// Reads ["from" [rectangle] [target]] ["at size" w,h]. The target is either a window expression or
// an object, so at most one of window and object is set, and Take chooses its method by whether
// object is null. rectangleCode is used for the rectangle and display operands; the other errors
// use KXerrorimportclause, even for an export.
bool KXSnapshotClause::Parse(KXTokenizer &t, uint16_t rectangleCode, bool allowMetadata)
{
    int r = KXCommandTextSkip(t, "from");
    if (r == KXwordfailed)
        return false;
    if (r == KXwordfound) {
        static const char *const rectWords[] = {"rect", "rectangle", nullptr};
        static const char *const ofWords[] = {"of", "on", nullptr};
        r = KXCommandTextSkipAny(t, rectWords, nullptr);
        if (r == KXwordfailed)
            return false;
        // Without a rectangle a target must follow "from". After a rectangle it is needed only
        // when "of" or "on" comes next, so "from rect R" alone leaves window and object null and
        // Take captures from the display.
        bool named = true;
        if (r == KXwordfound) {
            if (!ParseOperand(t, true, rectangleCode, &rectangle))
                return false;
            r = KXCommandTextSkipAny(t, ofWords, nullptr);
            if (r == KXwordfailed)
                return false;
            named = r == KXwordfound;
        }
        if (named) {
            static const char *const windowWords[] = {"window", "stack", "wd", "project", "proj", nullptr};
            r = KXCommandTextSkipAny(t, windowWords, nullptr);
            if (r == KXwordfailed)
                return false;
            if (r == KXwordfound) {
                if (t.ParseExpression(true, false, &window) != 1) {
                    KXParseErrorAdd(t, KXerrorimportclause);
                    return false;
                }
                if (KXCommandTextSkipAny(t, ofWords, nullptr) == KXwordfailed)
                    return false;
                r = KXCommandTextSkip(t, "display");
                if (r == KXwordfailed || (r == KXwordfound && !ParseOperand(t, false, rectangleCode, &display)))
                    return false;
            } else {
                if (KXCommandObjectParse(t, &object, KXerrorimportclause) != 1)
                    return false;
                // Remembers the place before "with", because for an export that word may open the
                // metadata clause, which is not part of this one.
                KXTokenizer saved(t);
                static const char *const withWords[] = {"with", "without", nullptr};
                uint16_t which;
                r = KXCommandTextSkipAny(t, withWords, &which);
                if (r == KXwordfailed)
                    return false;
                if (r == KXwordfound) {
                    r = KXCommandTextSkip(t, "effects");
                    if (r == KXwordfailed)
                        return false;
                    if (r == KXwordfound) {
                        // which is the index in withWords: 0 for "with", 1 for "without".
                        effects = which == 0;
                    } else if (allowMetadata && which == 0 && KXCommandTextSkip(t, "metadata") == KXwordfound) {
                        // Steps back to before "with" so that KXExport::Parse finds "with
                        // metadata" whole. "without metadata", or "with metadata" in an import,
                        // ends in the error below instead.
                        t.CopyPosition(saved);
                    } else {
                        KXParseErrorAdd(t, KXerrorimportclause);
                        return false;
                    }
                }
            }
        }
    }
    r = KXCommandTextSkip(t, "at");
    if (r == KXwordfailed)
        return false;
    if (r == KXwordfound)
        return RequireWord(t, "size", KXerrorimportclause) && ParseOperand(t, true, KXerrorimportclause, &size);
    return true;
}

// Evaluates the clause and returns a bitmap that the caller owns. On null, *failed tells whether
// an error was added: it starts true and is cleared only on success or when the display gives no
// picture and screenCode is 0. Import passes 0 and so treats that case as a statement that did
// nothing; export passes a code and gets an error.
KXBitmap *KXSnapshotClause::Take(KXWorkValue &w, uint16_t line, uint16_t column, uint16_t evalCode,
                                 uint16_t sizeCode, uint16_t objectCode, uint16_t screenCode, bool *failed)
{
    *failed = true;
    std::string rectText, windowText, displayText, sizeText;
    if ((rectangle != nullptr && !KXCommandEvalText(rectangle, w, &rectText)) ||
        (window != nullptr && !KXCommandEvalText(window, w, &windowText)) ||
        (display != nullptr && !KXCommandEvalText(display, w, &displayText))) {
        KXExecutionErrorAdd(evalCode, line, column);
        return nullptr;
    }
    KXPoint shotSize = {0, 0};
    if (size != nullptr &&
        (!KXCommandEvalText(size, w, &sizeText) || !KXTextToInt16Pair(TextRef(sizeText), &shotSize.x, &shotSize.y))) {
        KXExecutionErrorAdd(sizeCode, line, column);
        return nullptr;
    }
    // This starting area goes to the display unchanged when no rectangle was given; an object
    // snapshot gets a null pointer instead. Likewise windowId stays 0 when no window was named.
    KXRectangle area = {-32768, -32768, 0, 0};
    uint32_t windowId = 0;
    if ((rectangle != nullptr && !TextToRectangle(rectText, &area)) ||
        (window != nullptr && !KXTextToUInt32(TextRef(windowText), &windowId))) {
        KXExecutionErrorAdd(evalCode, line, column);
        return nullptr;
    }
    KXBitmap *bitmap = nullptr;
    if (object != nullptr) {
        KXObject *target = KXCommandObjectResolve(object, w);
        if (target == nullptr) {
            KXExecutionErrorAdd(evalCode, line, column);
            return nullptr;
        }
        // Drawn at the scale its stack's window shows it at.
        KXStack *stack = target->GetStack();
        float scale = stack != nullptr ? stack->GetDeviceScale() : 1.0f;
        KXSnapshotStatus status;
        bitmap = KXObjectTakeSnapshot(target, rectangle != nullptr ? &area : nullptr,
                                      size != nullptr ? &shotSize : nullptr, scale, effects, &status);
        if (bitmap == nullptr) {
            // A picture too large names the size it would have had.
            if (status.result == KXsnapshottoolarge) {
                KXCommandFail(objectCode, line, column,
                              std::to_string(status.width) + "," + std::to_string(status.height));
            } else {
                KXExecutionErrorAdd(objectCode, line, column);
            }
            return nullptr;
        }
        // Only object snapshots need their colours divided by alpha again; the display's bitmap
        // goes straight on to the transparency check.
        KXBitmapUnpremultiply(bitmap);
    } else {
        // x goes in the high 16 bits and y in the low 16, so 320,200 becomes 20971720. Casting
        // through uint16_t keeps a negative y from spreading its sign bits over x. 0 stands for no
        // size given.
        uint32_t packedSize = size != nullptr ? uint32_t(uint16_t(shotSize.x)) << 16 | uint16_t(shotSize.y) : 0;
        if (KXdisplay != nullptr)
            bitmap = KXdisplay->Snapshot(&area, KXWindowRef{0, uintptr_t(windowId)}, packedSize);
        if (bitmap == nullptr) {
            if (screenCode != 0)
                KXExecutionErrorAdd(screenCode, line, column);
            else
                *failed = false;
            return nullptr;
        }
    }
    KXBitmapCheckTransparency(bitmap);
    *failed = false;
    return bitmap;
}

// ---- import --------------------------------------------------------------------------------

KXImport::~KXImport()
{
    delete path;
    delete maskPath;
    delete destination;
}

// A snapshot has its own grammar and leaves early. The other kinds read "from", a place word, a
// path, an optional mask and an optional destination, in that order.
int KXImport::Parse(KXTokenizer &t)
{
    RecordPosition(t);
    int r = KXCommandWordRead(t, KXrowexport, &kind);
    if (r == KXwordfailed)
        return 0;
    if (r != KXwordfound) {
        KXParseErrorAdd(t, r == KXwordnone ? KXerrorimportnothing : KXerrorimportformat);
        return 0;
    }
    if (kind == KXmediasnapshot)
        return snapshot.Parse(t, KXerrorimportclause, false) ? 1 : 0;
    if (!RequireWord(t, "from", KXerrorimportfrom))
        return 0;
    // Any word names the kind of place ("file", "folder", ...).
    uint8_t token;
    // The token must be a class word, but which one it was is not kept: the path is handled as a
    // file path in each case.
    r = t.Next(&token);
    if (r == KXtokenerror)
        return 0;
    if (r != KXtokenread || token != KXclassword) {
        KXParseErrorAdd(t, KXerrorimportkind);
        return 0;
    }
    if (!ParseOperand(t, false, KXerrorimportclause, &path))
        return 0;
    r = KXCommandTextSkip(t, "with");
    if (r == KXwordfailed)
        return 0;
    // The mask's format word is required by the grammar and then dropped; only the mask path is
    // stored.
    uint16_t maskFormat;
    if (r == KXwordfound && (!RequireFormatWord(t, &maskFormat, KXerrorimportmaskformat) ||
                             !ParseOperand(t, false, KXerrorimportmaskpath, &maskPath)))
        return 0;
    static const char *const prepositions[] = {"in", "into", "to", "onto", "on", nullptr};
    r = KXCommandTextSkipAny(t, prepositions, nullptr);
    if (r == KXwordfailed)
        return 0;
    // A destination is accepted for each kind read from a file, but only ImportImage uses it.
    // Clips join the default stack, and an EPS goes on that stack's current card.
    if (r == KXwordfound && KXCommandObjectParse(t, &destination, KXerrorimportdestination) != 1)
        return 0;
    return 1;
}

// The checks run before any expression is evaluated or file opened. The order also matters to the
// helpers, which use KXdefaultstack without testing it again.
int KXImport::Exec(KXWorkValue &w)
{
    // Capturing from the display is held back by the privacy limit. A snapshot of a named object
    // is drawn from the object and is let through.
    if (kind == KXmediasnapshot && snapshot.object == nullptr && (KXsecuremode & kKXSecurePrivacy) != 0)
        return KXCommandFail(KXerrorsecurityprivacy, line, column, "");
    if (kind != KXmediasnapshot && (KXsecuremode & kKXSecureDisk) != 0)
        return KXCommandFail(KXerrorsecuritydisk, line, column, "");
    // An imported stack becomes a main stack of its own, so it needs no modifiable default stack;
    // the other kinds add something to the default one.
    if (kind != KXmediastack && (KXdefaultstack == nullptr || KXdefaultstack->IsCantModify()))
        return KXCommandFail(KXerrorimportcantmodify, line, column, "");
    if (kind == KXmediasnapshot)
        return ExecSnapshot(w);
    std::string pathText, maskText;
    if (!KXCommandEvalText(path, w, &pathText) || (maskPath != nullptr && !KXCommandEvalText(maskPath, w, &maskText)))
        return KXCommandFail(KXerrorimporteval, line, column, "");
    return ExecFile(w, pathText, maskText);
}

int KXImport::ExecSnapshot(KXWorkValue &w)
{
    bool failed;
    KXBitmap *bitmap = snapshot.Take(w, line, column, KXerrorimporteval, KXerrorimportclause,
                                     KXerrorimportobjectsnapshot, 0, &failed);
    // A null bitmap without a failure ends the statement normally and creates no image.
    if (bitmap == nullptr)
        return failed ? KXstatuserror : KXstatusdone;
    KXImage *image = NewFromTemplate(KXtemplateimage);
    // EnsureCard has to succeed before currentCard is used as the owner, and the owner is set
    // before the image is attached.
    bool ok = image != nullptr && KXdefaultstack->EnsureCard();
    if (ok) {
        image->owner = KXdefaultstack->currentCard;
        ok = image->SetBitmap(bitmap, 1.0f, true) && image->AttachNew(KXattachcentre, false);
    }
    // Take handed this bitmap over, so it is destroyed here whether or not the image was made.
    KXBitmapDestroy(bitmap);
    if (!ok) {
        delete image;
        return KXCommandFail(1, line, column, "");
    }
    return KXstatusdone;
}

// Opens the stream once for all kinds and closes it once after the switch, so no importer below
// may close it. Each way out after the busy cursor is shown also hides it again.
int KXImport::ExecFile(KXWorkValue &w, const std::string &pathText, const std::string &maskText)
{
    KXStack *busy = w.object != nullptr ? w.object->GetStack() : nullptr;
    KXCursorShowBusy(busy, false);
    KXStream *stream = KXFileOpen(pathText.c_str(), "rb", true, 0, 0);
    if (stream == nullptr) {
        KXCursorHideBusy(busy, false);
        return KXCommandFail(KXerrorimportopen, line, column, pathText);
    }
    bool read = false;
    int status = KXstatusdone;
    switch (kind) {
    case KXmediaaudioclip:
        read = ImportClip(KXtemplateaudioclip, stream, pathText, &KXStack::AddAudioClip);
        break;
    case KXmediavideoclip:
        read = ImportClip(KXtemplatevideoclip, stream, pathText, &KXStack::AddVideoClip);
        break;
    case KXmediaeps: {
        KXEPS *eps = NewFromTemplate(KXtemplateeps);
        read = eps != nullptr && KXdefaultstack->EnsureCard();
        if (read) {
            eps->owner = KXdefaultstack->currentCard;
            read = eps->Import(stream, pathText.c_str()) && eps->AttachNew(KXattachcentre, false);
        }
        // Once attached, the control is no longer this method's to delete; on failure it still is,
        // and it may be null.
        if (!read)
            delete eps;
        break;
    }
    case KXmediastack: {
        // A stack of the older card-stack format becomes a new main stack.
        KXStack *stack = nullptr;
        read = KXdispatcher->ImportOldStack(pathText.c_str(), stream, &stack) == 0 && stack != nullptr;
        // The qualified name calls KXObject's own Open directly, bypassing any override in
        // KXStack.
        if (read)
            stack->KXObject::Open();
        break;
    }
    default:
        status = ImportImage(w, pathText, maskText, stream);
        // ImportImage has already reported its own failure and returned it in status. Leaving read
        // false would add a second error for the same statement.
        read = true;
        break;
    }
    KXStreamClose(&stream);
    KXCursorHideBusy(busy, false);
    if (!read)
        return KXCommandFail(KXerrorimportread, line, column, pathText);
    return status;
}

// The owner is settled first, so a bad destination fails before the mask is opened or an image
// made. The picture's stream remains ExecFile's to close, while the mask is opened and closed
// here.
int KXImport::ImportImage(KXWorkValue &w, const std::string &pathText, const std::string &maskText,
                          KXStream *stream)
{
    KXObject *owner = nullptr;
    if (destination != nullptr) {
        owner = KXCommandObjectResolve(destination, w);
        // Only a group or a card can receive the image; another type of object gives the same
        // error as one that cannot be resolved.
        if (owner == nullptr || (owner->GetType() != KXobjecttypegroup && owner->GetType() != KXobjecttypecard))
            return KXCommandFail(KXerrorimportbaddestination, line, column, "");
    } else if (KXdefaultstack->EnsureCard()) {
        owner = KXdefaultstack->currentCard;
    }
    if (owner == nullptr)
        return KXCommandFail(KXerrorimportbaddestination, line, column, "");
    KXStream *mask = nullptr;
    if (maskPath != nullptr) {
        mask = KXFileOpen(maskText.c_str(), "rb", true, 0, 0);
        if (mask == nullptr)
            return KXCommandFail(KXerrorimportopen, line, column, maskText);
    }
    KXImage *image = NewFromTemplate(KXtemplateimage);
    bool ok = image != nullptr;
    if (ok) {
        image->owner = owner;
        // Set before Import, so that the flag is already in force while the picture is read.
        image->flags |= KXimageflagalwaysbuffer;
        ok = image->Import(pathText.c_str(), stream, mask);
    }
    // Closed before the result is examined, which covers success and failure alike.
    if (mask != nullptr)
        KXStreamClose(&mask);
    if (!ok) {
        delete image;
        return KXCommandFail(KXerrorimportread, line, column, pathText);
    }
    // The picture was read by now, so a failure here is reported against the destination rather
    // than the file.
    if (!image->AttachNew(KXattachcentre, false)) {
        delete image;
        return KXCommandFail(KXerrorimportbaddestination, line, column, "");
    }
    return KXstatusdone;
}

// ---- export --------------------------------------------------------------------------------

KXExport::~KXExport()
{
    delete path;
    delete maskPath;
    delete palette;
    delete colorCount;
    delete source;
    delete destination;
    delete metadata;
}

// Clauses are read in a fixed order: what to export, metadata, output, format, palette.
// ParsePalette looks at the format and may change it, so it must come after ParseFormat.
int KXExport::Parse(KXTokenizer &t)
{
    RecordPosition(t);
    int r = KXCommandWordRead(t, KXrowexport, &kind);
    if (r == KXwordfailed)
        return 0;
    if (r == KXwordnone) {
        KXParseErrorAdd(t, KXerrorexportnothing);
        return 0;
    }
    if (r == KXwordother) {
        // No format word came, so an object must be named. Kind 0 then tells the rest of the code
        // that the picture comes from an object rather than a capture.
        kind = 0;
        if (KXCommandObjectParse(t, &source, KXerrorexportformat) != 1)
            return 0;
    }
    // The word that names the kind also serves as the format until "as" replaces it; a named
    // object with no "as" is written as PPM.
    format = kind != 0 ? kind : uint16_t(KXmediappm);
    if (kind == KXmediasnapshot && !snapshot.Parse(t, KXerrorexportformat, true))
        return 0;
    static const char *const metadataWords[] = {"with", "and", nullptr};
    r = KXCommandTextSkipAny(t, metadataWords, nullptr);
    if (r == KXwordfailed)
        return 0;
    if (r == KXwordfound &&
        (!RequireWord(t, "metadata", KXerrorimportclause) || !ParseOperand(t, false, KXerrorimportclause, &metadata)))
        return 0;
    if (!RequireWord(t, "to", KXerrorexportto))
        return 0;
    if (!ParseOutput(t) || !ParseFormat(t))
        return 0;
    // Only for these formats is a further "with" read as a palette clause; for the others parsing
    // ends here and that word is left unread.
    bool paletted = format == KXmediagif || format == KXmediapng || (format >= KXmediaraw && format <= KXmediabgra);
    if (!paletted)
        return 1;
    r = KXCommandTextSkip(t, "with");
    if (r == KXwordfailed)
        return 0;
    return r == KXwordfound ? ParsePalette(t) : 1;
}

// "file" path ["with" format-word mask-path], or a container.
int KXExport::ParseOutput(KXTokenizer &t)
{
    // Sets either path or destination, not both. Exec relies on this: a null path means that the
    // bytes go into the container.
    int r = KXCommandTextSkip(t, "file");
    if (r == KXwordfailed)
        return 0;
    if (r != KXwordfound) {
        destination = new (std::nothrow) KXChunk(true);
        if (destination == nullptr || destination->Parse(t, false) != 1) {
            KXParseErrorAdd(t, KXerrorexportcontainer);
            return 0;
        }
        return 1;
    }
    if (!ParseOperand(t, false, KXerrorexportpath, &path))
        return 0;
    KXTokenizer saved(t);
    r = KXCommandTextSkip(t, "with");
    if (r == KXwordfailed)
        return 0;
    if (r != KXwordfound)
        return 1;
    uint16_t maskFormat;
    r = KXCommandWordRead(t, KXrowexport, &maskFormat);
    if (r == KXwordfailed)
        return 0;
    if (r != KXwordfound) {
        KXParseErrorAdd(t, KXerrorexportmaskformat);
        return 0;
    }
    return ParseOperand(t, false, KXerrorexportmaskpath, &maskPath) ? 1 : 0;
}

// ["as" format [raw layout]].
int KXExport::ParseFormat(KXTokenizer &t)
{
    int r = KXCommandTextSkip(t, "as");
    if (r == KXwordfailed)
        return 0;
    if (r != KXwordfound)
        return 1;
    if (!RequireFormatWord(t, &format, KXerrorexportformat))
        return 0;
    if (format != KXmediaraw)
        return 1;
    // Plain "raw" means the ARGB layout unless a layout word follows.
    format = KXmediaargb;
    uint16_t layout;
    r = KXCommandWordRead(t, KXrowexport, &layout);
    if (r == KXwordfailed)
        return 0;
    if (r == KXwordfound) {
        if (layout < KXmediaargb || layout > KXmediabgra) {
            // The word belongs to the format vocabulary but is no raw layout, so it is given back
            // for whatever reads next.
            t.Backup();
            return 1;
        }
        format = layout;
    }
    return 1;
}

// "palette" colours | "standard" "palette" | ["optimized"] "palette" |
// count "color" ["optimized"] "palette".
int KXExport::ParsePalette(KXTokenizer &t)
{
    // The order matters, as which is compared by index below: 0 "palette", 1 "standard", 2
    // "optimized".
    static const char *const kinds[] = {"palette", "standard", "optimized", nullptr};
    uint16_t which;
    int r = KXCommandTextSkipAny(t, kinds, &which);
    if (r == KXwordfailed)
        return 0;
    if (r == KXwordfound && which == 0) {
        paletteKind = KXpalettegiven;
        if (!ParseOperand(t, false, KXerrorexportpalette, &palette))
            return 0;
        // Raw output with a given palette is written as indexed pixels, so "as raw argb with
        // palette P" ends as KXmediarawindexed. The standard and optimized palettes leave the raw
        // layout as chosen.
        if (format >= KXmediaraw && format <= KXmediabgra)
            format = KXmediarawindexed;
        return 1;
    }
    if (r == KXwordfound) {
        paletteKind = which == 1 ? KXpalettestandard : KXpaletteoptimized;
        return RequireWord(t, "palette", KXerrorexportpalette) ? 1 : 0;
    }
    // No keyword matched, so this is the counted form, as in "16 colors optimized palette". The
    // count is kept as an expression, and its range is checked in Write.
    paletteKind = KXpaletteoptimized;
    if (!ParseOperand(t, false, KXerrorexportpalette, &colorCount))
        return 0;
    static const char *const colorWords[] = {"color", "colors", nullptr};
    r = KXCommandTextSkipAny(t, colorWords, nullptr);
    if (r == KXwordfailed)
        return 0;
    if (r != KXwordfound) {
        KXParseErrorAdd(t, KXerrorexportpalette);
        return 0;
    }
    // "optimized" may be left out here, so only a failed read stops the parse; both spellings give
    // the same palette kind.
    if (KXCommandTextSkip(t, "optimized") == KXwordfailed)
        return 0;
    return RequireWord(t, "palette", KXerrorexportpalette) ? 1 : 0;
}

// *image tells the caller how to release the bitmap: non-null means it is locked in that image and
// must be unlocked, null means it is a snapshot to be destroyed. Each null return has already
// added its error, since the snapshot call passes a non-zero screenCode.
KXBitmap *KXExport::TakeSource(KXWorkValue &w, KXObject *named, KXImage **image)
{
    *image = nullptr;
    if (kind == KXmediasnapshot) {
        bool failed;
        return snapshot.Take(w, line, column, KXerrorexportsnapshot, KXerrorexportsnapshot,
                             KXerrorexportobjectsnapshot, KXerrorexportsnapshot, &failed);
    }
    // The search goes from the named object to the first selected one, then to the last image on
    // the current card. A later choice is tried only when the earlier one is missing: if the first
    // selected object is a button, the export fails and the card is not searched.
    KXObject *object = named;
    if (object == nullptr)
        object = KXselection.GetFirst();
    if (object == nullptr && KXdefaultstack != nullptr && KXdefaultstack->currentCard != nullptr &&
        KXdefaultstack->currentCard->GetType() == KXobjecttypecard)
        object = LastImageOfCard(static_cast<KXCard *>(KXdefaultstack->currentCard));
    KXBitmap *bitmap = nullptr;
    if (object == nullptr || object->GetType() != KXobjecttypeimage ||
        !static_cast<KXImage *>(object)->LockBitmap(&bitmap)) {
        KXExecutionErrorAdd(KXerrorexportnoimage, line, column);
        return nullptr;
    }
    *image = static_cast<KXImage *>(object);
    return bitmap;
}

// Evaluates the metadata and palette, then encodes. Neither the streams nor the bitmap are
// released here; Exec does that whatever the result.
bool KXExport::Write(KXWorkValue &w, const KXBitmap *bitmap, bool dither, KXStream *stream, KXStream *mask,
                     const std::string &pathText)
{
    KXImageExportSettings settings = {0, 0};
    if (metadata != nullptr) {
        KXWorkValue value(w);
        // Metadata that cannot be evaluated is passed over, and the picture is written without a
        // density.
        if (metadata->Eval(value) == 1)
            ExportDensityOption(value, &settings);
    }
    KXPaletteSettings paletteSettings = {paletteKind, nullptr, 256};
    KXColor *colors = nullptr;
    if (paletteKind == KXpaletteoptimized && colorCount != nullptr) {
        KXWorkValue value(w);
        // Written as a negated range so that NaN, which fails both comparisons, is refused too.
        // The fraction is cut off afterwards: 16.9 gives 16 colours, while 0.5 and 256.5 are
        // errors.
        if (colorCount->Eval(value) != 1 || !KXCommandToNumber(value) || !(value.number >= 1 && value.number <= 256)) {
            KXExecutionErrorAdd(KXerrorexportcolorcount, line, column);
            return false;
        }
        paletteSettings.count = uint32_t(value.number);
    } else if (paletteKind == KXpalettegiven) {
        std::string text;
        if (!KXCommandEvalText(palette, w, &text) ||
            !KXPaletteParse(TextRef(text), &colors, &paletteSettings.count)) {
            KXExecutionErrorAdd(KXerrorexportpaletteeval, line, column);
            return false;
        }
        paletteSettings.palette = colors;
    }
    // A format the picture writers do not handle never reaches them, and gives the same write
    // error as a failed encoding.
    bool ok = IsPictureFormat(format) &&
              KXImageExportAs(bitmap, format, &paletteSettings, dither, &settings, stream, mask);
    // The parsed colours are needed until the export call has returned, as paletteSettings only
    // points at them.
    KXMemoryDelete(colors);
    if (!ok)
        KXCommandFail(KXerrorexportwrite, line, column, pathText);
    return ok;
}

int KXExport::Exec(KXWorkValue &w)
{
    KXObject *named = nullptr;
    // A null result is an error only when a source was named; without one, TakeSource looks for an
    // image itself.
    if (source != nullptr && (named = KXCommandObjectResolve(source, w)) == nullptr)
        return KXCommandFail(KXerrorexportsnapshot, line, column, "");
    KXImage *image = nullptr;
    // The picture is obtained before any output is opened, so a missing source leaves no file
    // behind. From here on failures only set status, because the bitmap and streams must still be
    // released below.
    KXBitmap *bitmap = TakeSource(w, named, &image);
    if (bitmap == nullptr)
        return KXstatuserror;
    std::string pathText, maskText;
    KXStream *stream = nullptr, *mask = nullptr;
    int status = KXstatusdone;
    if (path != nullptr) {
        // Each step runs only if those before it succeeded. The disk limit is tested before the
        // first open, and it does not apply to an export into a container.
        if (!KXCommandEvalText(path, w, &pathText) ||
            (maskPath != nullptr && !KXCommandEvalText(maskPath, w, &maskText)))
            status = KXCommandFail(KXerrorexportpatheval, line, column, "");
        else if ((KXsecuremode & kKXSecureDisk) != 0)
            status = KXCommandFail(KXerrorsecuritydisk, line, column, "");
        else if ((stream = KXFileOpen(pathText.c_str(), "wb", false, 0, 0)) == nullptr)
            status = KXCommandFail(KXerrorexportopen, line, column, pathText);
        else if (maskPath != nullptr && (mask = KXFileOpen(maskText.c_str(), "wb", false, 0, 0)) == nullptr)
            status = KXCommandFail(KXerrorexportopen, line, column, maskText);
    } else {
        stream = KXStreamCreateMemoryWriter();
        if (stream == nullptr)
            status = KXCommandFail(1, line, column, "");
    }
    bool written = false;
    if (status == KXstatusdone) {
        // An image follows its own flag. A snapshot has no image, so the template's flag decides,
        // and without a template dithering is on.
        bool dither;
        if (image != nullptr)
            dither = (image->flags & KXimageflagdontdither) == 0;
        else
            dither = KXtemplateimage == nullptr || (KXtemplateimage->flags & KXimageflagdontdither) == 0;
        // A picture without pixels writes nothing.
        written = bitmap->width == 0 || bitmap->height == 0 || Write(w, bitmap, dither, stream, mask, pathText);
        if (!written)
            status = KXstatuserror;
    }
    if (image != nullptr)
        image->UnlockBitmap(bitmap);
    else
        KXBitmapDestroy(bitmap);
    if (path == nullptr) {
        char *bytes = nullptr;
        uint32_t length = 0;
        // The memory stream is closed even after a failure, so its block always comes back here to
        // be freed. The container is changed only if everything before succeeded.
        bool taken = stream != nullptr && KXStreamCloseTakeData(&stream, &bytes, &length) == KX_STREAM_DONE;
        if (status == KXstatusdone) {
            // The variable copies the encoded bytes straight from the block.
            KXWorkValue result(w);
            if (taken)
                result.SetStaticText(bytes != nullptr ? bytes : "", length);
            if (!taken || destination->Set(result, KXchunkinto) != 1)
                status = KXCommandFail(KXerrorexportwrite, line, column, "");
        }
        // Must stay after Set, because the result value only refers to this block.
        KXMemoryDeallocate(bytes);
        return status;
    }
    // Noted before closing, which receives the pointers by address. A mask that failed to open is
    // therefore not deleted, while the picture file opened before it is.
    bool openedFile = stream != nullptr, openedMask = mask != nullptr;
    if (stream != nullptr)
        KXStreamClose(&stream);
    if (mask != nullptr)
        KXStreamClose(&mask);
    // Files the export made but could not fill are taken away again.
    if (status != KXstatusdone) {
        // Runs after both streams are closed, so this export no longer holds the files open when
        // it deletes them.
        if (openedFile)
            KXFileDelete(pathText.c_str());
        if (openedMask)
            KXFileDelete(maskText.c_str());
    }
    return status;
}

// The caller owns the new statement. Null means either a code that belongs to neither command or a
// lack of memory.
KXStatement *KXImportExportCommandCreate(int16_t code)
{
    switch (code) {
    case KXstatementimport:
        return new (std::nothrow) KXImport;
    case KXstatementexport:
        return new (std::nothrow) KXExport;
    default:
        return nullptr;
    }
}
