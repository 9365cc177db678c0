/*
 * Parses and runs four script statements: flipping, rotating and cropping an image, and recording
 * sound to a file. Parse returns 1 or 0 and leaves its expressions and references in the
 * statement, which owns them; Exec evaluates them later, so it needs a Parse that succeeded. The
 * image statements share ResolveImage, which yields an image or an execution error, and rotate and
 * crop also share ParseOptionalImage. Flip and rotate turn to the global KXpaintactiveimage when
 * no image was named. Record touches no image and checks KXsecuremode before anything else.
 */
#include "commands/cmd_imageedit.h"

#include "commands/cmd_catalogue.h"
#include "commands/cmd_common.h"
#include "foundation/fnd_number.h"
#include "media/med_image.h"
#include "media/med_mutablerep.h"
#include "media/med_record.h"
#include "objects/obj_tool.h"
#include "objects/runtime/rt_globals.h"
#include "script/scr_chunk.h"
#include "script/scr_errorlist.h"
#include "script/scr_expression.h"
#include "script/scr_tokenizer.h"
#include "script/scr_workvalue.h"
#include "services/svc_file.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string>

// The editing commands change the image they name or, without one, the
// image being painted (its selection, or all of it); with neither they
// have nothing to work on.

namespace {

// Reads an image reference when the next word names an image: 1 read or
// none there, 0 after an error (code for a bad reference).
int ParseOptionalImage(KXTokenizer &t, KXChunk **image, uint16_t code)
{
    static const char *const words[] = {"image", "img", nullptr};
    int r = KXCommandTextSkipAny(t, words, nullptr);
    // A missing image word still counts as success and leaves *image as it was, so the caller
    // tells the two successes apart by the pointer; only a failed read gives 0.
    if (r != KXwordfound)
        return r == KXwordfailed ? 0 : 1;
    // The word begins the reference.
    t.Backup();
    return KXCommandObjectParse(t, image, code);
}

// The image a reference names: null after the execution error of an
// unresolved reference (missing), of another object, or of an image that
// shows a referenced file when that is refused (wrong).
KXImage *ResolveImage(KXChunk *reference, KXWorkValue &w, const KXStatement &statement, uint16_t missing,
                      uint16_t wrong, bool fileAllowed)
{
    KXObject *object = KXCommandObjectResolve(reference, w);
    if (object == nullptr) {
        KXExecutionErrorAdd(missing, statement.line, statement.column);
        return nullptr;
    }
    // The type is tested before the cast, since ShowsFile may only be called on a real image. Flip
    // passes fileAllowed as true and handles such images itself; rotate and crop pass false and
    // end here with the wrong code.
    if (object->GetType() != KXobjecttypeimage || (!fileAllowed && static_cast<KXImage *>(object)->ShowsFile())) {
        KXExecutionErrorAdd(wrong, statement.line, statement.column);
        return nullptr;
    }
    return static_cast<KXImage *>(object);
}

}  // namespace

// ---- flip ------------------------------------------------------------------------

KXFlip::~KXFlip()
{
    // Parse may fail before or after storing the reference, so this can be null, which delete
    // accepts.
    delete image;
}

int KXFlip::Parse(KXTokenizer &t)
{
    RecordPosition(t);
    static const char *const words[] = {"horizontal", "left", "right", "vertical", "up", "down", nullptr};
    uint16_t which = 0;
    // The direction is tried first, so "flip vertical" parses with no image, while "flip image 1
    // vertical" finds no direction here and reads the object before trying again.
    int r = KXCommandTextSkipAny(t, words, &which);
    if (r == KXwordfailed)
        return 0;
    if (r != KXwordfound) {
        // An image comes first; its direction must follow.
        if (KXCommandObjectParse(t, &image, KXerrorflipimage) != 1)
            return 0;
        r = KXCommandTextSkipAny(t, words, &which);
        if (r == KXwordfailed)
            return 0;
        if (r != KXwordfound) {
            KXParseErrorAdd(t, KXerrorflipdirection);
            return 0;
        }
    }
    // Depends on the order of the words table: the first three are horizontal, the rest vertical.
    // "right" has index 2 and gives 1; "up" has index 4 and gives 2, so Exec passes false to Flip.
    direction = which < 3 ? 1 : 2;
    return 1;
}

int KXFlip::Exec(KXWorkValue &w)
{
    // Remembered before any selecting or flipping so that a tool changed by those steps can be put
    // back at the end.
    uint32_t tool = KXcurrenttool;
    KXImage *painted = KXpaintactiveimage;
    bool selectedAll = false;
    if (image != nullptr) {
        KXImage *target = ResolveImage(image, w, *this, KXerrorflipobject, KXerrorflipnotimage, true);
        if (target == nullptr)
            return KXstatuserror;
        // A referenced file keeps its pixels: only how it is shown is
        // mirrored.
        if (target->ShowsFile()) {
            target->ToggleFlip(direction == 1);
            return KXstatusdone;
        }
        // The image named flips whole: all of it becomes the selection.
        selectedAll = target->SelectAll();
        // If nothing could be selected, painted becomes null and the flip is skipped; otherwise it
        // would fall on the image being painted, which the script did not name.
        painted = selectedAll ? target : nullptr;
    }
    if (painted != nullptr) {
        // Only a selection made here is committed. Without a named image, the selection being
        // painted is flipped and left open.
        painted->Flip(direction == 1);
        if (selectedAll)
            painted->CommitSelection();
    }
    if (KXcurrenttool != tool) {
        KXWorkValue value(w);
        KXToolSet(value, tool, line, column, nullptr);
    }
    return KXstatusdone;
}

// ---- rotate ----------------------------------------------------------------------

KXRotate::~KXRotate()
{
    delete angle;
    delete image;
}

int KXRotate::Parse(KXTokenizer &t)
{
    RecordPosition(t);
    if (ParseOptionalImage(t, &image, KXerrorrotateimage) != 1)
        return 0;
    // The word is optional: only a failed read stops the parse, so the angle may follow directly.
    if (KXCommandTextSkip(t, "by") == KXwordfailed)
        return 0;
    if (t.ParseExpression(false, true, &angle) != 1) {
        KXParseErrorAdd(t, KXerrorrotateangle);
        return 0;
    }
    return 1;
}

// Brings an angle to whole degrees from 0 to 359, or returns false and leaves *normalised alone
// when it is infinite or not a number, which has no valid integer conversion.
bool KXRotate::NormaliseAngle(double degrees, uint32_t *normalised)
{
    if (!std::isfinite(degrees))
        return false;
    // Rounding comes before the remainder so that 359.6 becomes 360 and then 0; the other way
    // round it would end as 360, outside the range. fmod keeps the sign, so -90 stays -90 until
    // 360 is added, giving 270, while 450 gives 90.
    double turned = std::fmod(std::round(degrees), 360.0);
    if (turned < 0)
        turned += 360.0;
    *normalised = uint32_t(turned);
    return true;
}

int KXRotate::Exec(KXWorkValue &w)
{
    KXImage *target = nullptr;
    if (image != nullptr) {
        target = ResolveImage(image, w, *this, KXerrorrotateobject, KXerrorrotatenotimage, false);
        if (target == nullptr)
            return KXstatuserror;
    }
    KXWorkValue value(w);
    uint32_t degrees = 0;
    // The tests run in order, each relying on the one before: evaluate, convert to a number,
    // normalise. A failure in any gives the same error, even when there is no image to turn.
    if (angle->Eval(value) != 1 || !KXCommandToNumber(value) || !NormaliseAngle(value.number, &degrees)) {
        KXExecutionErrorAdd(KXerrorrotateeval, line, column);
        return KXstatuserror;
    }
    // Without an image named the image being painted turns.
    if (target == nullptr)
        target = KXpaintactiveimage;
    // Whole turns such as 360 or -720 have become 0 and leave the image untouched.
    if (degrees != 0 && target != nullptr)
        target->Rotate(degrees);
    return KXstatusdone;
}

// ---- crop ------------------------------------------------------------------------

KXCrop::~KXCrop()
{
    delete rectangle;
    delete image;
}

int KXCrop::Parse(KXTokenizer &t)
{
    RecordPosition(t);
    if (ParseOptionalImage(t, &image, KXerrorcropimage) != 1)
        return 0;
    if (KXCommandTextSkip(t, "to") == KXwordfailed)
        return 0;
    if (t.ParseExpression(false, true, &rectangle) != 1) {
        KXParseErrorAdd(t, KXerrorcroprectangle);
        return 0;
    }
    return 1;
}

int KXCrop::Exec(KXWorkValue &w)
{
    if (image == nullptr)
        return KXstatusdone;
    KXImage *target = ResolveImage(image, w, *this, KXerrorcropobject, KXerrorcropnotimage, false);
    if (target == nullptr)
        return KXstatuserror;
    KXWorkValue value(w);
    std::string text;
    if (!KXCommandEvalText(rectangle, value, &text)) {
        KXExecutionErrorAdd(KXerrorcropeval, line, column);
        return KXstatuserror;
    }
    int16_t left, top, right, bottom;
    // Text that does not read as four edges fails with the text itself attached to the error.
    if (!KXTextToRectangleEdges(KXStringRef(text.data(), uint32_t(text.size())), &left, &top, &right, &bottom))
        return KXCommandFail(KXerrorcropedges, line, column, text);
    // The difference of two 16-bit edges can exceed int16_t, so it is taken in 32 bits: -20000 to
    // 20000 gives 40000, which still fits the unsigned width. Empty or reversed edges are raised
    // to 1: 10,20,110,20 crops to 100 by 1.
    int32_t width = std::max<int32_t>(int32_t(right) - int32_t(left), 1);
    int32_t height = std::max<int32_t>(int32_t(bottom) - int32_t(top), 1);
    target->Crop(KXRectangle{left, top, uint16_t(width), uint16_t(height)});
    return KXstatusdone;
}

// ---- record ----------------------------------------------------------------------

KXRecord::~KXRecord()
{
    delete file;
}

int KXRecord::Parse(KXTokenizer &t)
{
    RecordPosition(t);
    static const char *const controls[] = {"pause", "resume", nullptr};
    uint16_t which = 0;
    int r = KXCommandTextSkipAny(t, controls, &which);
    if (r == KXwordfailed)
        return 0;
    if (r == KXwordfound) {
        // This path leaves file null, which is how Exec knows to pause or resume instead of
        // starting a recording.
        pause = which == 0;
        return 1;
    }
    // Both words are optional but must come in this order, "sound" before "file"; the path
    // expression may also follow at once.
    if (KXCommandTextSkip(t, "sound") == KXwordfailed || KXCommandTextSkip(t, "file") == KXwordfailed)
        return 0;
    if (t.ParseExpression(false, true, &file) != 1) {
        KXParseErrorAdd(t, KXerrorrecordfile);
        return 0;
    }
    return 1;
}

int KXRecord::Exec(KXWorkValue &w)
{
    // Comes first so that a refused statement neither evaluates the file expression nor pauses or
    // resumes a recording.
    if ((KXsecuremode & kKXSecurePrivacy) != 0) {
        KXExecutionErrorAdd(KXerrorrecordsecurity, line, column);
        return KXstatuserror;
    }
    if (file == nullptr) {
        if (pause)
            KXQuickTimePauseRecording();
        else
            KXQuickTimeResumeRecording();
        return KXstatusdone;
    }
    KXWorkValue value(w);
    std::string path;
    if (!KXCommandEvalText(file, value, &path)) {
        KXExecutionErrorAdd(KXerrorrecordfileeval, line, column);
        return KXstatuserror;
    }
    std::string absolute;
    // A path that cannot be resolved is passed on as the script gave it.
    if (!KXPathResolve(path.c_str(), &absolute))
        absolute = path;
    KXQuickTimeStartRecording(absolute.c_str());
    return KXstatusdone;
}

// Null means either a code that belongs to none of these statements or a failed allocation, since
// new is nothrow; the caller cannot tell which from the result.
KXStatement *KXImageEditCommandCreate(int16_t code)
{
    switch (code) {
    case KXstatementflip:
        return new (std::nothrow) KXFlip;
    case KXstatementrotate:
        return new (std::nothrow) KXRotate;
    case KXstatementcrop:
        return new (std::nothrow) KXCrop;
    case KXstatementrecord:
        return new (std::nothrow) KXRecord;
    default:
        return nullptr;
    }
}
