/*
 * Creates, copies, frees, saves and loads the player control, without opening a movie itself. A
 * new, copied or loaded player holds only settings; the media handles stay empty until Prepare
 * fills them, and the destructor closes what is still open. File name and callbacks are owned C
 * strings in which null stands for empty, and they are replaced through helpers that free the old
 * text only once the new one is ready. Save and Load must keep the same field order, since the
 * record is read back in sequence.
 */
#include "media/med_player.h"

#include "foundation/fnd_memory.h"
#include "foundation/fnd_number.h"
#include "foundation/fnd_stream.h"
#include "objects/obj_stack.h"

#include <cmath>
#include <cstring>
#include <new>

KXPlayer *KXactiveplayers = nullptr;

namespace {

// The stored play rate is a signed 32-bit fixed-point number: 10 is the
// largest word.
const double kRateUnit = 2147483647.0 / 10.0;

// Reads a C string of the record into the field; an empty one is none.
int ReadString(KXStream *stream, char **field)
{
    // On a failed read the field keeps its old text.
    char *read = nullptr;
    int status = KXStreamReadCString(&read, stream, 2);
    if (status != KX_STREAM_DONE)
        return status;
    if (read != nullptr && read[0] == '\0') {
        KXCStringFree(read);
        read = nullptr;
    }
    KXCStringFree(*field);
    *field = read;
    return KX_STREAM_DONE;
}

// A copy of a field; none for an empty text or when memory runs out.
char *CloneField(const char *text)
{
    // Null can mean either an empty text or no memory; SetString looks at the source text to tell
    // them apart.
    char *copy = nullptr;
    if (text == nullptr || text[0] == '\0' || !KXCStringClone(text, &copy))
        return nullptr;
    return copy;
}

}  // namespace

KXPlayer::KXPlayer()
    : fileName(nullptr), temporary(0), deleteFile(0), scale(1.0), playRate(1.0), startTime(-1), endTime(-1),
      callbacks(nullptr), naturalWidth(0), naturalHeight(0), playLoudness(100), currentTime(0), dontUseQT(0),
      backEnd(KXplayerbackendmci), media{}, nextActive(nullptr), controllerPart(KXcontrollernone),
      playedBeforePress(0), controllerStart(-1), controllerEnd(-1), selectionAnchor(0), shownOn(nullptr)
{
    // The constructor's -1 for both times means no selection.
    flags |= KXobjectflagvisible;
}

// The movie handle, callback list and list link are not copied, since two players would otherwise
// close the same movie. The copy is never temporary, so it is saved like any other player.
KXPlayer::KXPlayer(const KXPlayer &source)
    : KXControl(source), fileName(CloneField(source.fileName)), temporary(0), deleteFile(0), scale(source.scale),
      playRate(source.playRate), startTime(source.startTime), endTime(source.endTime),
      callbacks(CloneField(source.callbacks)), naturalWidth(0), naturalHeight(0),
      playLoudness(source.playLoudness), currentTime(source.currentTime), dontUseQT(source.dontUseQT),
      backEnd(KXplayerbackendmci), media{}, nextActive(nullptr), controllerPart(KXcontrollernone),
      playedBeforePress(0), controllerStart(source.startTime), controllerEnd(source.endTime), selectionAnchor(0),
      shownOn(nullptr)
{
    // The state bits came along with the KXControl copy. Left set, they would make the destructor
    // close a movie the copy never opened.
    state &= ~(KXplayerstateprepared | KXplayerstatepaused | KXplayerstateclosing);
}

KXPlayer::~KXPlayer()
{
    // Closing also takes the player off the active list, which would otherwise point to freed
    // memory.
    if (IsPrepared())
        CloseMovie();
    KXCStringFree(fileName);
    KXCStringFree(callbacks);
}

KXControl *KXPlayer::Clone(bool, uint32_t, bool)
{
    // Null when memory for the player runs out.
    return new (std::nothrow) KXPlayer(*this);
}

bool KXPlayer::SetString(char **field, const char *text)
{
    char *copy = CloneField(text);
    // The copy is made before the old text is freed, so a failure leaves the field as it was, and
    // the text may even be the field's own.
    if (text != nullptr && text[0] != '\0' && copy == nullptr)
        return false;
    KXCStringFree(*field);
    *field = copy;
    return true;
}

int KXPlayer::Save(KXStream *stream, uint32_t part, bool extended)
{
    // The play command's own player is not part of the stack: it leaves no
    // record, since a stray property-set record would end the object list.
    if (temporary != 0)
        return KX_STREAM_DONE;
    // Each step runs only if the one before it succeeded, so the first failure is the status
    // returned. Load does not read this tag; it must be consumed before Load is called.
    int status = KXStreamWriteUInt8(KXrecordtagplayer, stream);
    if (status == KX_STREAM_DONE)
        status = KXObject::Save(stream, part, extended);
    if (status == KX_STREAM_DONE)
        status = KXStreamWriteCString(fileName, stream, 2);
    if (status == KX_STREAM_DONE)
        status = KXStreamWriteInt32(startTime, stream);
    if (status == KX_STREAM_DONE)
        status = KXStreamWriteInt32(endTime, stream);
    if (status == KX_STREAM_DONE)
        status = KXStreamWriteInt32(KXFractionToLong(playRate, kRateUnit), stream);
    if (status == KX_STREAM_DONE)
        status = KXStreamWriteCString(callbacks, stream, 2);
    if (status == KX_STREAM_DONE)
        status = SaveCustomPropertySets(stream);
    return status;
}

int KXPlayer::Load(KXStream *stream, const char *version)
{
    int status = KXObject::Load(stream, version);
    if (status == KX_STREAM_DONE)
        status = ReadString(stream, &fileName);
    if (status == KX_STREAM_DONE)
        status = KXStreamReadInt32(&startTime, stream);
    if (status == KX_STREAM_DONE)
        status = KXStreamReadInt32(&endTime, stream);
    int32_t rate = 0;
    if (status == KX_STREAM_DONE)
        status = KXStreamReadInt32(&rate, stream);
    // playRate is set only from a rate that was really read.
    if (status != KX_STREAM_DONE)
        return status;
    // Undoes the scaling of Save: a stored 1073741824 reads back as about 5.0.
    playRate = rate / kRateUnit;
    status = ReadString(stream, &callbacks);
    if (status == KX_STREAM_DONE)
        status = LoadCustomPropertySets(stream);
    return status;
}
