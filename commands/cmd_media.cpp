// Commands that make sound or pictures: beep, play (audio clips, video
// clips and players) and prepare (a movie opened ahead of playing, an
// image decoded ahead of drawing).
#include "commands/cmd_catalogue.h"
#include "commands/cmd_common.h"

#include "foundation/fnd_number.h"
#include "media/med_clip.h"
#include "media/med_image.h"
#include "media/med_imagerep.h"
#include "media/med_player.h"
#include "objects/obj_card.h"
#include "objects/obj_properties.h"
#include "objects/obj_stack.h"
#include "objects/obj_templates.h"
#include "objects/runtime/rt_globals.h"
#include "objects/runtime/rt_names.h"
#include "platform/windows/win_display.h"
#include "script/scr_chunk.h"
#include "script/scr_errorlist.h"
#include "script/scr_expression.h"
#include "script/scr_tokenizer.h"
#include "script/scr_workvalue.h"
#include "services/svc_file.h"
#include "services/svc_result.h"
#include "services/svc_urlaccess.h"

#include <cmath>
#include <new>
#include <string>

namespace {

enum : int16_t {
    kStatementBeep = 6,
    kStatementPlay = 75,
    kStatementPrepare = 79,
};

// Errors.
enum : uint16_t {
    kErrorBeepCount = 44,
    kErrorBeepInterrupted = 624,
    kErrorPlayClip = 274,
    kErrorPlayAt = 275,
    kErrorPlayOptions = 276,
    kErrorPlayTempo = 277,
    kErrorPlayObject = 278,
    kErrorPlayValue = 391,
    kErrorPlayAtValue = 392,
    kErrorPlayOptionsValue = 393,
};

// The pause between two beeps.
const double kBeepPauseSeconds = 0.5;
// Texts this long or longer are movie data, never a file name or a URL.
const size_t kMovieTextLimit = 4096;
// How often a playing sound is looked after.
const uint32_t kAudioPollMilliseconds = 250;

// Parses an optional expression with error reporting suppressed; nothing
// is consumed when none parses.
void KXOptionalExpressionParse(KXTokenizer &t, KXExpression **expression)
{
    // Success leaves the tokenizer after the expression. Failure deletes whatever was partly
    // built, sets the pointer to null and puts the tokenizer back, so callers can test the pointer
    // for "absent" and go on parsing the same words.
    KXTokenizer mark(t);
    KXerrorsuppression++;
    int parsed = t.ParseExpression(false, true, expression);
    KXerrorsuppression--;
    if (parsed != 1) {
        delete *expression;
        *expression = nullptr;
        t.CopyPosition(mark);
    }
}

// Parses the expression after a word that was just read; false with code
// added when none follows.
bool KXRequiredExpressionParse(KXTokenizer &t, uint16_t code, KXExpression **expression)
{
    // Unlike the optional form this reports its failure and doesn't put the tokenizer back,
    // because the whole statement fails with it. Callers pass members of the statement, so the
    // destructor frees anything stored.
    if (t.ParseExpression(false, true, expression) == 1)
        return true;
    KXParseErrorAdd(t, code);
    return false;
}

// Whether the word follows (consumed); -1 after a tokenizer error.
int KXWordFollows(KXTokenizer &t, const char *word)
{
    // Folding the tokenizer's three answers into -1, 0 and 1 lets the parsers below test for an
    // error with r < 0 before they ask whether the word was there.
    int r = KXCommandTextSkip(t, word);
    return r == KXwordfailed ? -1 : r == KXwordfound ? 1 : 0;
}

int KXWordAnyFollows(KXTokenizer &t, const char *const *words)
{
    int r = KXCommandTextSkipAny(t, words, nullptr);
    return r == KXwordfailed ? -1 : r == KXwordfound ? 1 : 0;
}

// ---- beep ---------------------------------------------------------------------

class KXBeep : public KXStatement {
public:
    ~KXBeep() override { delete count; }
    int Parse(KXTokenizer &t) override;
    int Exec(KXWorkValue &w) override;

private:
    KXExpression *count = nullptr;
};

int KXBeep::Parse(KXTokenizer &t)
{
    RecordPosition(t);
    KXOptionalExpressionParse(t, &count);
    return 1;
}

int KXBeep::Exec(KXWorkValue &w)
{
    double times = 1.0;
    if (count != nullptr) {
        if (count->Eval(w) != 1 || !KXCommandToNumber(w))
            return KXCommandFail(kErrorBeepCount, line, column, "");
        // The count is rounded to the nearest whole number with halves going up: 2.5 gives 3 and
        // 0.4 gives 0. Zero or a negative count never enters the loop, and the statement still
        // succeeds.
        times = std::floor(w.number + 0.5);
    }
    for (double i = 0; i < times; i++) {
        // The wait comes before each beep except the first, so three beeps take two pauses, one
        // second in all, and none follows the last. A wait that reports an interruption ends the
        // statement with an error.
        if (i > 0 && KXdisplay != nullptr && KXdisplay->Wait(kBeepPauseSeconds, false, false))
            return KXCommandFail(kErrorBeepInterrupted, line, column, "");
        if (KXdisplay != nullptr)
            KXdisplay->Beep();
    }
    return 1;
}

// ---- play and prepare --------------------------------------------------------------

// What a play or prepare statement names and does.
enum : uint16_t {
    // These are bits of one 16-bit word and are combined freely: stopping a video clip is 0x80 |
    // 0x2 = 0x82. The step mask covers both directions, for tests where the direction doesn't
    // matter.
    kPlayAudio = 0x1,
    kPlayVideo = 0x2,
    kPlayPlayer = 0x4,
    kPlayPause = 0x8,
    kPlayStepForward = 0x10,
    kPlayStepBack = 0x20,
    kPlayLooping = 0x40,
    kPlayStop = 0x80,
    kPlayImage = 0x100,
    kPlayImageFile = 0x200,
    kPlayResume = 0x400,
    kPlayStep = kPlayStepForward | kPlayStepBack,
};

// Play and prepare share one statement. Parse collects the wording into flags and expressions;
// Exec then chooses between an image, a player already active, a movie opened in a temporary
// player, and a sound. Preparing opens a movie without showing or starting it.
class KXPlay : public KXStatement {
public:
    explicit KXPlay(bool preparing) : preparing(preparing) {}
    ~KXPlay() override
    {
        delete clip;
        delete tempo;
        delete notes;
        delete location;
        delete options;
        delete object;
    }
    int Parse(KXTokenizer &t) override;
    int Exec(KXWorkValue &w) override;

private:
    int ParseImage(KXTokenizer &t);
    // The words before the clip: 1 parsed, 0 error, 2 the statement ends.
    int ParseWords(KXTokenizer &t);
    int ParseTail(KXTokenizer &t);
    int PrepareImage(KXWorkValue &w);
    // Steps, pauses, stops, resumes or plays a player.
    void ControlPlayer(KXPlayer *player);
    int PlayVideo(KXWorkValue &w, KXStack *stack, const std::string &name);
    // A new temporary player for the movie file, opened and placed, then
    // prepared or played; 1, or 0 after an error.
    int PlayMovieFile(KXWorkValue &w, KXStack *stack, const std::string &name, const std::string &file,
                      bool deleteFile, bool dontRefresh, double scale);
    KXPlayer *FindActivePlayer(const std::string &name);
    // Plays the stack's audio clip of that name or id, or a sound read
    // from the file or URL it names.
    int PlayAudio(KXStack *stack, const std::string &name);

    KXExpression *clip = nullptr;
    KXExpression *tempo = nullptr;
    KXExpression *notes = nullptr;
    KXExpression *location = nullptr;
    KXExpression *options = nullptr;
    // This has two roles: for "prepare image" it is the image itself, and in the other forms it is
    // an object whose stack is searched for the clip instead of the default stack.
    KXChunk *object = nullptr;
    // Only the parsers write these flags and Exec only reads them, so the statement can be run
    // again and again, as in a loop, with the same meaning.
    uint16_t what = 0;
    uint32_t cardKind = KXchunkcard;
    uint32_t lookup = KXchunknumberorname;
    bool preparing;
};

int KXPlay::ParseImage(KXTokenizer &t)
{
    KXTokenizer mark(t);
    int r = KXWordFollows(t, "image");
    // The result 2 means "not an image" and sends Parse on to the ordinary wording; 0 is an error
    // and 1 a complete statement.
    if (r <= 0)
        return r < 0 ? 0 : 2;
    r = KXWordFollows(t, "file");
    if (r < 0)
        return 0;
    if (r == 1) {
        what = kPlayImageFile;
        return KXRequiredExpressionParse(t, kErrorPlayClip, &clip) ? 1 : 0;
    }
    // "image" begins the reference of the image itself.
    t.CopyPosition(mark);
    what = kPlayImage;
    return KXCommandObjectParse(t, &object, kErrorPlayObject);
}

int KXPlay::ParseWords(KXTokenizer &t)
{
    // The plain word "video" ends this stage at once; what follows it is read as the clip by
    // ParseTail.
    int r = KXWordFollows(t, "video");
    if (r < 0)
        return 0;
    if (r == 1) {
        what |= kPlayVideo;
        return 1;
    }
    static const char *const audioWords[] = {"audioclip", "ac", nullptr};
    static const char *const videoWords[] = {"videoclip", "vc", nullptr};
    static const char *const backgroundWords[] = {"background", "bg", "bkgnd", nullptr};
    static const char *const cardWords[] = {"card", "cd", nullptr};
    struct Word {
        const char *const *words;
        const char *word;
        uint16_t flag;
    };
    const Word words[] = {
        {nullptr, "step", kPlayStepForward}, {nullptr, "pause", kPlayPause}, {nullptr, "resume", kPlayResume},
        {nullptr, "stop", kPlayStop},        {audioWords, nullptr, kPlayAudio}, {videoWords, nullptr, kPlayVideo},
    };
    // The words are tried once each in table order and their flags add up, so an action can be
    // followed by a kind of clip, as in "stop videoclip". The opposite order isn't recognised.
    for (const Word &word : words) {
        r = word.words != nullptr ? KXWordAnyFollows(t, word.words) : KXWordFollows(t, word.word);
        if (r < 0)
            return 0;
        if (r == 0)
            continue;
        what |= word.flag;
        if (word.flag != kPlayStepForward)
            continue;
        // "step" ["forward"] ["back"]: a step works on a movie.
        what |= kPlayVideo;
        if ((r = KXWordFollows(t, "forward")) < 0)
            return 0;
        if ((r = KXWordFollows(t, "back")) < 0)
            return 0;
        // "step" alone or with "forward" gives 0x10 | 0x2 = 0x12. With "back" the forward bit is
        // swapped for the back bit, giving 0x22, so the two directions are never set together.
        if (r == 1)
            what = uint16_t((what & ~kPlayStepForward) | kPlayStepBack);
    }
    if ((r = KXWordAnyFollows(t, backgroundWords)) < 0)
        return 0;
    if (r == 1) {
        cardKind = KXchunkbackground;
    } else {
        if ((r = KXWordAnyFollows(t, cardWords)) < 0)
            return 0;
    }
    if ((r = KXWordFollows(t, "player")) < 0)
        return 0;
    if (r == 1)
        what |= kPlayPlayer;
    if ((r = KXWordFollows(t, "id")) < 0)
        return 0;
    // After "id" the clip expression is looked up as an id; without the word, as a number or name.
    if (r == 1)
        lookup = KXchunkid;
    // A bare "stop" is complete here and ends the playing sound, so no clip is looked for. With a
    // video clip or player named, parsing goes on, since a particular movie may follow.
    if ((what & kPlayStop) != 0 && (what & (kPlayVideo | kPlayPlayer)) == 0)
        return 2;
    // Sound is the default: with no kind of media named, the statement is about an audio clip.
    // This must follow the test for a bare "stop", which relies on the kinds actually written.
    if ((what & (kPlayAudio | kPlayVideo | kPlayPlayer)) == 0)
        what |= kPlayAudio;
    return 1;
}

int KXPlay::ParseTail(KXTokenizer &t)
{
    if (KXWordFollows(t, "url") < 0)
        return 0;
    KXOptionalExpressionParse(t, &clip);
    if (clip == nullptr) {
        // The forms that act on the playing movie or sound need no clip.
        if ((what & (kPlayStep | kPlayStop | kPlayPause | kPlayResume)) != 0)
            return 1;
        KXParseErrorAdd(t, kErrorPlayClip);
        return 0;
    }
    static const char *const ofWords[] = {"of", "on", nullptr};
    int r = KXWordAnyFollows(t, ofWords);
    if (r < 0)
        return 0;
    if (r == 1 && KXCommandObjectParse(t, &object, kErrorPlayObject) != 1)
        return 0;
    if ((r = KXWordFollows(t, "looping")) < 0)
        return 0;
    if (r == 1)
        what |= kPlayLooping;
    // The tails differ by medium: sound takes a tempo and notes and returns here, while "at" and
    // "options" are read only for movies and players.
    if ((what & kPlayAudio) != 0) {
        if ((r = KXWordFollows(t, "tempo")) < 0)
            return 0;
        if (r == 1 && !KXRequiredExpressionParse(t, kErrorPlayTempo, &tempo))
            return 0;
        KXOptionalExpressionParse(t, &notes);
        return 1;
    }
    if ((r = KXWordFollows(t, "at")) < 0)
        return 0;
    if (r == 1 && !KXRequiredExpressionParse(t, kErrorPlayAt, &location))
        return 0;
    if ((r = KXWordFollows(t, "options")) < 0)
        return 0;
    if (r == 1 && !KXRequiredExpressionParse(t, kErrorPlayOptions, &options))
        return 0;
    return 1;
}

int KXPlay::Parse(KXTokenizer &t)
{
    RecordPosition(t);
    if (preparing) {
        int r = ParseImage(t);
        if (r != 2)
            return r;
    }
    int r = ParseWords(t);
    // For Parse the early end of a bare "stop" is a success, so the internal 2 becomes 1 and must
    // not reach the caller.
    if (r != 1)
        return r == 2 ? 1 : 0;
    return ParseTail(t);
}

int KXPlay::PrepareImage(KXWorkValue &w)
{
    if ((what & kPlayImage) != 0) {
        KXObject *target = KXCommandObjectResolve(object, w);
        if (target == nullptr)
            return KXCommandFail(kErrorPlayValue, line, column, "");
        // An object of another type is passed over without an error; only a reference that doesn't
        // resolve fails.
        if (target->GetType() == KXobjecttypeimage)
            static_cast<KXImage *>(target)->PrefetchFirstFrame();
        return 1;
    }
    std::string path;
    if (!KXCommandEvalText(clip, w, &path))
        return KXCommandFail(kErrorPlayValue, line, column, "");
    KXImageRep *rep = nullptr;
    // The default stack is needed both to create the representation and for its device scale, so
    // without one nothing is decoded and the statement still succeeds. The reference obtained here
    // is released as soon as the prefetch has been asked for.
    if (KXdefaultstack != nullptr && KXImageRepCreateForFileName(path.c_str(), KXdefaultstack, &rep)) {
        KXImageRepPrefetch(rep, KXdefaultstack->GetDeviceScale());
        KXImageRep::Release(rep);
    }
    return 1;
}

void KXPlay::ControlPlayer(KXPlayer *player)
{
    // The first matching action wins, in the order of the tests. A temporary player is ended by
    // "stop" or by a resume that fails, whereas a player object of a card is only paused or
    // stopped. Callers must not use the player after this, as it may have been ended.
    if ((what & kPlayStepForward) != 0) {
        player->StepForward();
    } else if ((what & kPlayStepBack) != 0) {
        player->StepBackward();
    } else if ((what & kPlayPause) != 0) {
        player->SetPaused(true);
    } else if ((what & kPlayStop) != 0) {
        if (player->temporary != 0)
            player->EndTemporary();
        else
            player->SetPaused(true);
    } else if ((what & kPlayResume) != 0) {
        if (!player->SetPaused(false)) {
            if (player->temporary != 0)
                player->EndTemporary();
            else
                player->StopPlaying();
        }
    } else if (!preparing) {
        player->Play();
    }
}

KXPlayer *KXPlay::FindActivePlayer(const std::string &name)
{
    uint32_t id = 0;
    // With "id" the text is compared as a number only if it reads as one; otherwise the search
    // falls back to the name. The name comparison ignores case, and the first match in the list of
    // active players is taken.
    bool byId = lookup == KXchunkid && KXTextToUInt32(KXStringRef(name.data(), uint32_t(name.size())), &id);
    KXStringRef text(name.data(), uint32_t(name.size()));
    for (KXPlayer *player = KXactiveplayers; player != nullptr; player = player->nextActive) {
        if (byId ? player->id == id : KXNameGetStringRef(player->GetName()).EqualsNoCase(text))
            return player;
    }
    return nullptr;
}

// Stops, closes and deletes a temporary player that did not start; the
// movie file made for it goes with it.
void KXTemporaryPlayerDiscard(KXPlayer *player)
{
    player->StopPlaying();
    player->Close();
    delete player;
}

int KXPlay::PlayMovieFile(KXWorkValue &w, KXStack *stack, const std::string &name, const std::string &file,
                          bool deleteFile, bool dontRefresh, double scale)
{
    // The new player starts as a copy of the template player, so it takes on the settings made
    // there; the border is then switched off whatever the template says.
    KXPlayer *player = KXtemplateplayer != nullptr ? new (std::nothrow) KXPlayer(*KXtemplateplayer)
                                                   : new (std::nothrow) KXPlayer;
    if (player == nullptr) {
        if (deleteFile)
            KXFileDelete(file.c_str());
        return 1;
    }
    KXWorkValue off;
    off.SetStaticCString("false");
    player->SetProp(0, KXpropertyshowborder, off);
    // Until this succeeds the temporary file is this method's to delete, so both early exits do so
    // themselves. Afterwards the player has charge of it, and the later failures only need to
    // discard the player.
    if (!player->MakeTemporary(name.c_str(), file.c_str(), deleteFile)) {
        if (deleteFile)
            KXFileDelete(file.c_str());
        delete player;
        return 1;
    }
    player->Open();
    // A prepared movie stays hidden. When a later play finds it among the active players,
    // PlayVideo makes it visible before starting it.
    player->SetFlag(KXobjectflagvisible, !preparing);
    KXRectangle rect = {0, 0, 1, 1};
    if (location != nullptr) {
        std::string at;
        if (!KXCommandEvalText(location, w, &at) ||
            !KXTextToInt16Pair(KXStringRef(at.data(), uint32_t(at.size())), &rect.x, &rect.y)) {
            KXTemporaryPlayerDiscard(player);
            return KXCommandFail(kErrorPlayAtValue, line, column, at);
        }
    } else if (stack->currentCard != nullptr) {
        const KXRectangle *card = stack->currentCard->GetRect();
        rect.x = int16_t(card->width / 2);
        rect.y = int16_t(card->height / 2);
    }
    player->SetRect(rect);
    player->scale = scale;
    player->SetFlag(KXplayerflagdontrefresh, dontRefresh);
    if ((what & kPlayLooping) != 0)
        player->SetFlag(KXplayerflaglooping, true);
    std::string optionText;
    if (options != nullptr && !KXCommandEvalText(options, w, &optionText)) {
        KXTemporaryPlayerDiscard(player);
        return KXCommandFail(kErrorPlayOptionsValue, line, column, "");
    }
    bool started = preparing ? player->Prepare() : player->Play();
    // A movie that won't start is not a script error: the player is discarded and the statement
    // counts as done.
    if (!started) {
        // The movie could not be opened.
        KXTemporaryPlayerDiscard(player);
    }
    return 1;
}

int KXPlay::PlayVideo(KXWorkValue &w, KXStack *stack, const std::string &name)
{
    KXPlayer *player = nullptr;
    if ((what & kPlayPlayer) != 0) {
        // A player object is looked for on the current card, in the card or background layer the
        // wording chose. If there is none, the search goes on among the clips below.
        KXCard *card = static_cast<KXCard *>(stack->currentCard);
        KXControl *control =
            card != nullptr ? card->GetChild(lookup, name.c_str(), KXobjecttypeplayer, cardKind) : nullptr;
        if (control != nullptr && control->GetType() == KXobjecttypeplayer)
            player = static_cast<KXPlayer *>(control);
    } else {
        player = FindActivePlayer(name);
        if (player != nullptr && !preparing)
            player->SetFlag(KXobjectflagvisible, true);
    }
    if (player != nullptr) {
        ControlPlayer(player);
        return 1;
    }
    // These actions need a movie that is already active, so they end here with a result text and
    // don't open the clip.
    if ((what & (kPlayPause | kPlayStop | kPlayStep)) != 0) {
        KXServicesResultSet("videoClip is not playing");
        return 1;
    }
    // The chosen stack's own clips come first, by id, number or name as worded; the wider search
    // that follows goes by name alone.
    KXObject *found = stack->GetClip(KXobjecttypevideoclip, lookup, name.c_str());
    if (found == nullptr)
        found = stack->FindObject(KXobjecttypevideoclip, name.c_str());
    if (found != nullptr) {
        KXVideoClip *videoClip = static_cast<KXVideoClip *>(found);
        char *file = videoClip->WriteTempFile();
        if (file == nullptr) {
            KXServicesResultSet("no data in videoClip");
            return 1;
        }
        // The path is copied so that the returned block can be freed at once. The file was written
        // for this playing only, so it is passed on with the order to delete it.
        std::string path = file;
        KXCStringFree(file);
        KXStringRef clipName = KXNameGetStringRef(videoClip->GetName());
        return PlayMovieFile(w, stack, std::string(clipName.data, clipName.length), path, true,
                             videoClip->GetFlag(KXvideoflagdontrefresh), videoClip->scale);
    }
    // A file or URL has no clip to carry these settings, so they come from the template video
    // clip, or are refresh as usual and a scale of 1 when there is no template.
    bool dontRefresh = KXtemplatevideoclip != nullptr && KXtemplatevideoclip->GetFlag(KXvideoflagdontrefresh);
    double scale = KXtemplatevideoclip != nullptr ? KXtemplatevideoclip->scale : 1.0;
    // A file the script named is played in place and must survive, hence the false for deletion;
    // only files written here are deleted.
    if (name.size() < kMovieTextLimit && KXPathExists(name.c_str(), true))
        return PlayMovieFile(w, stack, name, name, false, dontRefresh, scale);
    KXWorkValue data;
    if (!data.CopyString(KXStringRef(name.data(), uint32_t(name.size()))))
        return KXCommandFail(kErrorPlayValue, line, column, "");
    // A text of 4095 bytes is still treated as a URL, and its contents replace it in the same
    // value. One of 4096 skips this and is written out below as the movie itself.
    if (name.size() < kMovieTextLimit) {
        KXURLGet(data);
        if (data.GetText().length == 0) {
            KXServicesResultSet("no data in videoClip");
            return 1;
        }
    }
    // The bytes are a view into the value above, not a copy, so the value has to stay unchanged
    // until the file is written.
    KXStringRef bytes = data.GetText();
    char *written = nullptr;
    int status = KXTempFileWrite(bytes.data, bytes.length, &written);
    if (status != KXtempfilewritten) {
        KXServicesResultSet(status == KXtempfilecannotopen ? "error opening temp file" : "error writing videoClip");
        return 1;
    }
    std::string path = written;
    KXCStringFree(written);
    return PlayMovieFile(w, stack, name, path, true, dontRefresh, scale);
}

int KXPlay::Exec(KXWorkValue &w)
{
    KXServicesResultClear();
    if ((what & (kPlayImage | kPlayImageFile)) != 0)
        return PrepareImage(w);
    // The old sound ends before the clip is evaluated, so it stops even if the statement then
    // fails. A bare "stop" has 0x80 alone among the three bits tested; "stop videoclip" has 0x82
    // and leaves the sound playing.
    if ((what & kPlayAudio) != 0 || (what & (kPlayStop | kPlayVideo | kPlayPlayer)) == kPlayStop)
        KXAudioPlaybackStop();
    if (clip == nullptr) {
        // Without a clip the action goes to the first of the active players, and if none is active
        // nothing happens and no error is raised.
        if ((what & kPlayVideo) != 0 && KXactiveplayers != nullptr)
            ControlPlayer(KXactiveplayers);
        return 1;
    }
    KXStack *stack = KXdefaultstack;
    if (object != nullptr) {
        KXObject *owner = KXCommandObjectResolve(object, w);
        if (owner == nullptr || owner->GetStack() == nullptr)
            return KXCommandFail(kErrorPlayValue, line, column, "");
        stack = owner->GetStack();
    }
    std::string name;
    if (!KXCommandEvalText(clip, w, &name))
        return KXCommandFail(kErrorPlayValue, line, column, "");
    if (stack == nullptr)
        return 1;
    if ((what & (kPlayVideo | kPlayPlayer)) != 0)
        return PlayVideo(w, stack, name);
    if (!KXAudioIsInitialized())
        return 1;
    return PlayAudio(stack, name);
}

// The whole file in a block of the reporting family, when the name is one
// of an existing file that can be read.
bool KXFileBytesRead(const std::string &path, char **bytes, uint32_t *length)
{
    return KXPathExists(path.c_str(), true) && KXFileReadAll(path, bytes, length, true);
}

int KXPlay::PlayAudio(KXStack *stack, const std::string &name)
{
    KXObject *found = stack->GetClip(KXobjecttypeaudioclip, lookup, name.c_str());
    if (found == nullptr)
        found = stack->FindObject(KXobjecttypeaudioclip, name.c_str());
    // This local hides the member of the same name: from here on it is the sound, not the parsed
    // expression.
    KXAudioClip *clip = static_cast<KXAudioClip *>(found);
    if (clip == nullptr) {
        // The file's bytes, or else what the name gives as a URL.
        char *block = nullptr;
        uint32_t length = 0;
        KXWorkValue data;
        KXStringRef bytes;
        if (KXFileBytesRead(name, &block, &length)) {
            bytes = KXStringRef(block, length);
        } else {
            if (!data.CopyString(KXStringRef(name.data(), uint32_t(name.size()))))
                return KXCommandFail(kErrorPlayValue, line, column, "");
            KXURLGet(data);
            bytes = data.GetText();
        }
        bool imported = false;
        if (bytes.length != 0) {
            clip = new (std::nothrow) KXAudioClip;
            if (clip != nullptr) {
                // Only a sound made here is marked to be deleted when it is done, because no stack
                // owns it. A clip found in a stack never gets the mark.
                clip->SetDeleteWhenDone(true);
                imported = clip->Import(name.c_str(), reinterpret_cast<const uint8_t *>(bytes.data), bytes.length);
            }
        }
        // The import must come before this, since the bytes may point into the block. Below, only
        // their length is still used.
        KXMemoryDeallocate(block);
        if (bytes.length == 0) {
            KXServicesResultSet("no data in audioClip");
            return 1;
        }
        if (clip == nullptr)
            return 1;
        // A sound that failed to import never starts playing, so its mark would not take effect
        // and it is deleted here.
        if (!imported) {
            delete clip;
            KXServicesResultSet("error reading audioClip");
            return 0;
        }
    }
    // The clip is recorded as the playing one and the looping is set before the first poll. The
    // timer is started only if that poll reports more to do, and then looks after the sound every
    // 250 milliseconds.
    KXaudioplaying = clip;
    KXAudioSetLooping((what & kPlayLooping) != 0);
    if (KXAudioPlaybackPoll() && KXdisplay != nullptr)
        KXdisplay->AddTimer(clip, KXnameinternal, kAudioPollMilliseconds);
    return 1;
}

}  // namespace

// Play and prepare make the same class and differ only in the flag passed. Null means a code that
// isn't handled here or a failed allocation, and the caller owns whatever is returned.
KXStatement *KXMediaCommandCreate(int16_t code)
{
    switch (code) {
    case kStatementBeep: return new (std::nothrow) KXBeep;
    case kStatementPlay: return new (std::nothrow) KXPlay(false);
    case kStatementPrepare: return new (std::nothrow) KXPlay(true);
    default: return nullptr;
    }
}
