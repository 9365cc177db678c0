// A stack file holding one of each control and clip class built here reads
// into their classes and writes back to the same bytes.
#include "objects/obj_stackfile.h"

#include "controls/ctl_button.h"
#include "media/med_clip.h"
#include "objects/obj_stack.h"
#include "tests/support/record_io.h"
#include "tests/support/stackfile_builder.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using kxtest::Buffer;

class ControlStackFileTest : public kxtest::RecordFixture {};

Buffer WriteFile(KXStack &stack)
{
    KXStream *stream = KXStreamCreateMemoryWriter();
    EXPECT_EQ(KXStackFileWrite(stream, &stack), 0);
    char *bytes = nullptr;
    uint32_t length = 0;
    EXPECT_EQ(KXStreamCloseTakeData(&stream, &bytes, &length), 0);
    Buffer out(bytes, bytes + length);
    KXMemoryDeallocate(bytes);
    return out;
}

int ReadFile(const Buffer &bytes, KXStack **stack)
{
    KXStream *stream =
        KXStreamOpenMemory(KXStringRef(reinterpret_cast<const char *>(bytes.data()), uint32_t(bytes.size())));
    int status = KXStackFileRead(stream, stack);
    KXStreamClose(&stream);
    return status;
}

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
        EXPECT_EQ(static_cast<KXVideoClip *>(read->videoClips)->size, 5u);
        EXPECT_EQ(WriteFile(*read), file);
        delete read;
    }
}

}  // namespace
