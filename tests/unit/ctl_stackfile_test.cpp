// A stack file holding one of each control and clip class built here reads
// into their classes and writes back to the same bytes.
#include "objects/obj_stackfile.h"

#include "controls/ctl_button.h"
#include "controls/ctl_scrollbar.h"
#include "text/txt_cardcontent.h"
#include "text/txt_field.h"
#include "tests/support/controls_fixture.h"
#include "media/med_clip.h"
#include "objects/obj_stack.h"
#include "tests/support/record_io.h"
#include "tests/support/stackfile_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using kxtest::Buffer;

// Builds stack files in memory, has the reader turn them into live objects, checks those objects
// and compares what the writer gives back with the bytes that went in. ReadFile and WriteFile wrap
// the stream handling, so a test starts from a Buffer and can end with one. KXstackfileversion is
// shared state: the round-trip tests set it to the wanted format before writing, since WriteFile
// passes no format itself. The hilite test goes on from a loaded button and edits its list of
// records. A stack that was read belongs to the test, which deletes it at the end.
class ControlStackFileTest : public kxtest::RecordFixture {};

// Uses EXPECT rather than ASSERT because a fatal gtest assertion can't return from a function that
// has a result. After a failure bytes may still be null with length 0, which gives an empty
// Buffer, so the caller's comparison fails too.
Buffer WriteFile(KXStack &stack)
{
    KXStream *stream = KXStreamCreateMemoryWriter();
    EXPECT_EQ(KXStackFileWrite(stream, &stack), 0);
    char *bytes = nullptr;
    uint32_t length = 0;
    // Closing hands the written block over to the caller, so it is copied into the Buffer before
    // being freed below.
    EXPECT_EQ(KXStreamCloseTakeData(&stream, &bytes, &length), 0);
    Buffer out(bytes, bytes + length);
    KXMemoryDeallocate(bytes);
    return out;
}

// The stream reads from the caller's Buffer, which outlives it because the stream is closed before
// returning. The status goes back unchecked so that the caller can stop with a fatal assertion
// before touching the stack.
int ReadFile(const Buffer &bytes, KXStack **stack)
{
    KXStream *stream =
        KXStreamOpenMemory(KXStringRef(reinterpret_cast<const char *>(bytes.data()), uint32_t(bytes.size())));
    int status = KXStackFileRead(stream, stack);
    KXStreamClose(&stream);
    return status;
}

// One hand-built record per class goes in, so a class that loses or reorders a value shows up as a
// byte difference even when the object looks right in memory.
TEST_F(ControlStackFileTest, EveryClassRoundTripsInAStack)
{
    for (uint32_t format : {2700u, 5500u}) {
        SCOPED_TRACE(format);
        KXstackfileversion = format;
        std::vector<Buffer> objects;
        kxtest::Record card;
        card.id = 2;
        card.name = "first";
        card.flags = 0x800;
        // The card lists the ids of the eight controls built below, 10 to 17. The clips 18 and 19
        // are left out, as they are expected in the stack's own clip lists.
        objects.push_back(kxtest::CardRecord(card, {10, 11, 12, 13, 14, 15, 16, 17}, format));
        kxtest::Button button;
        button.r.id = 10;
        button.r.flags = 0x800 | 0x4;
        button.label = "Go";
        button.hilites = {{2, 1}};
        objects.push_back(kxtest::ButtonRecord(button, format));
        kxtest::Scrollbar bar;
        bar.r.id = 11;
        bar.r.flags = 0x800 | 0x4000;
        bar.position = 100;
        objects.push_back(kxtest::ScrollbarRecord(bar, format));
        kxtest::Graphic graphic;
        graphic.r.id = 12;
        graphic.r.flags = 0x800 | 6;
        graphic.points = {{1, 2}, {30, 40}};
        objects.push_back(kxtest::GraphicRecord(graphic, format));
        kxtest::Eps eps;
        eps.r.id = 13;
        eps.postScript = "%!PS";
        objects.push_back(kxtest::EpsRecord(eps, format));
        kxtest::Record palette;
        palette.id = 14;
        objects.push_back(kxtest::PaletteRecord(palette, format));
        kxtest::Record magnifier;
        magnifier.id = 15;
        objects.push_back(kxtest::MagnifierRecord(magnifier, format));
        kxtest::Player player;
        player.r.id = 16;
        player.fileName = "a.mov";
        objects.push_back(kxtest::PlayerRecord(player, format));
        kxtest::Image image;
        image.r.id = 17;
        image.r.flags = 0x800 | 0x60000;
        image.data = true;
        image.bytes = "png bytes";
        objects.push_back(kxtest::ImageRecord(image, format));
        kxtest::AudioClip audio;
        audio.r.id = 18;
        audio.data = "abc";
        objects.push_back(kxtest::AudioClipRecord(audio, format));
        kxtest::VideoClip video;
        video.r.id = 19;
        video.data = "movie";
        objects.push_back(kxtest::VideoClipRecord(video, format));
        kxtest::Record stack;
        stack.id = 19;
        stack.name = "Main";
        stack.flags = 0x1200840;
        stack.width = 256;
        stack.height = 256;
        Buffer file = kxtest::StackFile(format, kxtest::StackRecord(stack, kxtest::StackBody(), format), objects);

        KXStack *read = nullptr;
        ASSERT_EQ(ReadFile(file, &read), 0);
        ASSERT_NE(read, nullptr);
        std::vector<uint32_t> types;
        KXObject *control = read->controls;
        // The list is circular and the loop tests its end after the first step, so an empty list
        // has to stop the test here.
        ASSERT_NE(control, nullptr);
        do {
            types.push_back(control->GetType());
            control = static_cast<KXObject *>(control->Next());
        } while (control != read->controls);
        EXPECT_EQ(types, (std::vector<uint32_t>{KXobjecttypebutton, KXobjecttypescrollbar, KXobjecttypegraphic,
                                                KXobjecttypeeps, KXobjecttypecolorpalette, KXobjecttypemagnifier,
                                                KXobjecttypeplayer, KXobjecttypeimage}));
        ASSERT_NE(read->audioClips, nullptr);
        EXPECT_EQ(read->audioClips->GetType(), uint32_t(KXobjecttypeaudioclip));
        EXPECT_EQ(read->audioClips->id, 18u);
        ASSERT_NE(read->videoClips, nullptr);
        // Five is the length of the data "movie".
        EXPECT_EQ(static_cast<KXVideoClip *>(read->videoClips)->size, 5u);
        EXPECT_EQ(WriteFile(*read), file);
        delete read;
    }
}

// The fuzz seeds' file: every tag in one stack, in the three formats.
TEST_F(ControlStackFileTest, TheSeedFileOfEveryTagLoadsAndSavesToTheSameBytes)
{
    for (uint32_t format : {2400u, 2700u, 5500u}) {
        SCOPED_TRACE(format);
        // The oldest format, 2400, is only loaded, so the version is held at 2700 for it and the
        // byte comparison below is skipped.
        KXstackfileversion = format >= 2700 ? format : 2700;
        Buffer file = kxtest::EveryControlFile(format);
        KXStack *read = nullptr;
        ASSERT_EQ(ReadFile(file, &read), 0);
        ASSERT_NE(read, nullptr);
        KXObject *found = read->FindControlById(KXobjecttypebutton, 10, true);
        ASSERT_NE(found, nullptr);
        KXButton *button = static_cast<KXButton *>(found);
        uint8_t hilite = 0;
        EXPECT_TRUE(button->FindHilite(3, &hilite));
        EXPECT_EQ(hilite, KXhilitemixed);
        EXPECT_TRUE(button->FindHilite(2, &hilite));
        EXPECT_EQ(hilite, KXhilitetrue);
        found = read->FindControlById(KXobjecttypefield, 30, false);
        ASSERT_NE(found, nullptr);
        KXField *field = static_cast<KXField *>(found);
        // Both bars must point back to the field in two ways, through ownerControl and through the
        // general owner.
        for (KXControl *bar : {field->GetVScrollbar(), field->GetHScrollbar()}) {
            ASSERT_NE(bar, nullptr);
            ASSERT_EQ(bar->GetType(), uint32_t(KXobjecttypescrollbar));
            EXPECT_TRUE(static_cast<KXScrollbar *>(bar)->IsEmbedded());
            EXPECT_EQ(static_cast<KXScrollbar *>(bar)->ownerControl, field);
            EXPECT_EQ(bar->owner, field);
        }
        ASSERT_NE(field->GetCardContent(3, false), nullptr);
        EXPECT_TRUE(field->GetCardContent(3, false)->IsUnsplit());
        ASSERT_NE(read->FindControlById(KXobjecttypeeps, 13, false), nullptr);
        ASSERT_NE(read->FindControlById(KXobjecttypeimage, 17, false), nullptr);
        if (format >= 2700) {
            Buffer written = WriteFile(*read);
            // Finds the offset of the first difference, so that a failure tells where the bytes
            // part. Reaching the end of file proves only that file is a prefix: with 100 bytes
            // expected and 103 written, this check could pass and the size check would fail.
            size_t at = 0;
            while (at < written.size() && at < file.size() && written[at] == file[at])
                at++;
            EXPECT_EQ(at, file.size()) << "first difference of " << written.size() << " against " << file.size();
            EXPECT_EQ(written.size(), file.size());
        }
        delete read;
    }
}

// Ids of the records a button keeps, first to last.
std::vector<uint32_t> HiliteCards(KXButton *button)
{
    std::vector<uint32_t> ids;
    KXListNodeEach(button->hilites, [&](KXCardContent *record) { ids.push_back(record->GetCardId()); });
    return ids;
}

// Taking, putting, pruning and collapsing a button's per-card hilites.
TEST_F(ControlStackFileTest, ButtonHiliteRecordsMoveBetweenCards)
{
    KXStack *read = nullptr;
    ASSERT_EQ(ReadFile(kxtest::EveryControlFile(5500), &read), 0);
    KXButton *button = static_cast<KXButton *>(read->FindControlById(KXobjecttypebutton, 10, true));
    ASSERT_NE(button, nullptr);
    // The steps below need a record per card. With the shared flag set, as at the end of this
    // test, a hilite set for a card lands on card 0 instead.
    ASSERT_EQ(button->flags & KXbuttonflagsharedhilite, 0u);
    EXPECT_EQ(HiliteCards(button), (std::vector<uint32_t>{2, 3}));

    // A copy leaves the record; a take removes it; a card without a record
    // gives a new false one.
    KXCardContent *copy = button->TakeCardContent(3, true);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetHiliteValue(), KXhilitemixed);
    EXPECT_EQ(HiliteCards(button).size(), 2u);
    KXCardContent *taken = button->TakeCardContent(3, false);
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(HiliteCards(button), (std::vector<uint32_t>{2}));
    KXCardContent *fresh = button->TakeCardContent(77, false);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->GetCardId(), 77u);
    EXPECT_EQ(fresh->GetHiliteValue(), 0);
    delete fresh;
    delete copy;

    // Putting a list gives its first record the card's id, replacing the old one.
    KXCardContent *list = nullptr;
    // From here the record belongs to the list and then to the button, which is why taken, unlike
    // copy and fresh, is not deleted.
    taken->AppendTo(&list);
    button->PutCardContent(&list, 2);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(HiliteCards(button), (std::vector<uint32_t>{2}));
    uint8_t hilite = 0;
    // The ids alone can't show the replacement, since the list was {2} before as well. The value
    // does: card 2 held true, and the record taken from card 3 brings mixed.
    ASSERT_TRUE(button->FindHilite(2, &hilite));
    EXPECT_EQ(hilite, KXhilitemixed);

    // Cards that do not exist lose their records; the shared record stays.
    ASSERT_TRUE(button->SetHilite(99, 1));
    ASSERT_TRUE(button->SetHilite(3, 1));
    KXCardContent *shared = new KXCardContent(0);
    shared->SetValue(1);
    shared->AppendTo(&button->hilites);
    button->PruneCardContent();
    std::vector<uint32_t> kept = HiliteCards(button);
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, (std::vector<uint32_t>{0, 2, 3}));

    // Collapsing keeps the first record, for the current card.
    ASSERT_TRUE(button->FindHilite(3, &hilite));
    button->CollapseCardContent();
    EXPECT_EQ(HiliteCards(button), (std::vector<uint32_t>{read->currentCard->id}));
    // Cards 3 and 0 were given the value 1 while card 2 still held mixed, so reading true here
    // shows that the surviving record is not card 2's.
    ASSERT_TRUE(button->FindHilite(read->currentCard->id, &hilite));
    EXPECT_EQ(hilite, KXhilitetrue);

    // With sharedHilite everything goes to card 0.
    button->flags |= KXbuttonflagsharedhilite;
    button->PruneCardContent();
    EXPECT_TRUE(HiliteCards(button).empty());
    ASSERT_TRUE(button->SetHilite(5, 2));
    EXPECT_EQ(HiliteCards(button), (std::vector<uint32_t>{0}));
    delete read;
}

}  // namespace
