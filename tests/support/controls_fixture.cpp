// A stack file holding every control and clip tag, built from the format
// with the stack-file builder (see controls_fixture.h).
#include "tests/support/controls_fixture.h"

#include "tests/support/stackfile_builder.h"

namespace kxtest {

namespace {

Record Rec(uint32_t id, uint32_t flags)
{
    // Only the id, flags and size are set; whatever else Record has keeps its default. A caller
    // that wants another size, as the stack record does, overwrites width and height afterwards.
    Record r;
    r.id = id;
    r.flags = flags;
    r.width = 40;
    r.height = 30;
    return r;
}

// A field on two cards with tab stops, a styled paragraph, an unsplit text
// and both scrollbars.
std::vector<uint8_t> FieldWithScrollbars(uint32_t format)
{
    Field f;
    f.r = Rec(30, 0x800 | 0x2000 | 0x40 | 0x400000 | 0x800000);
    f.tabs = {20, 60};
    Paragraph p;
    p.text = "hello world";
    TextRun run;
    run.flags = 0x4000;  // a text colour of its own
    run.textColor = {0xFFFF, 0, 0x8080, ""};
    // The two runs cover the text without a gap or overlap: bytes 0 to 4 are "hello", and the next
    // starts at 5 with 6 bytes, ending at 11, the length of "hello world".
    run.start = 0;
    run.length = 5;
    TextRun rest;
    rest.start = 5;
    rest.length = 6;
    p.runs = {run, rest};
    CardText first;
    first.cardWord = 2;
    first.paragraphs = {p};
    CardText second;
    // The low part is the card's id, 3. The top bit is set on this entry alone, the one that gives
    // its text in unsplit and not as paragraphs.
    second.cardWord = 0x80000000u | 3;
    second.unsplit = "one\ntwo";
    f.contents = {first, second};
    Scrollbar v;
    v.r = Rec(0, 0x800 | 0x4000);
    v.position = 10;
    Scrollbar h;
    h.r = Rec(0, 0x800 | 0x4000 | 0x1);
    // Both scrollbars have id 0 and travel inside the field's own record, so no card lists them
    // and they are not separate objects of the stack.
    f.trailing = {ScrollbarRecord(v, format), ScrollbarRecord(h, format)};
    return FieldRecord(f, format);
}

// A scrollbar whose extended record holds every bitmap effect.
std::vector<uint8_t> ScrollbarWithEffects(uint32_t format)
{
    // The second word packs small values by shifts: 300 from bit 0, 4 from bit 9, 9 from bit 17, 2
    // from bit 25 and 1 from bit 28. A value too wide for its place would spill into the next one.
    Effect drop{0x80102030u, 1u << 28 | 2u << 25 | 9u << 17 | 4u << 9 | 300u, 77, true, 0};
    Effect inner{0xFF000000u, 6u << 28 | 255u << 17 | 45u, 32767, true, 0};
    // Here the low nine bits are split in two: 200 from bit 1 and a one in bit 0, together 401,
    // still below 512 and so clear of the value at bit 9.
    Effect outer{0x40FFFFFFu, 3u << 25 | 12u << 17 | 8u << 9 | 200u << 1 | 1u, 0, false, 0};
    Effect glow{0x11223344u, 1u << 28 | 1u << 25 | 1u << 17 | 2u << 9 | 3u << 1, 0, false, 0};
    Effect overlay{0x7F00FF00u, 0, 0, false, 6};
    std::vector<uint8_t> block = EffectsBlock({{0, drop}, {1, inner}, {2, outer}, {3, glow}, {4, overlay}});
    Scrollbar s;
    s.r = Rec(21, 0x800);
    Bytes ext;
    // The block's byte count goes in ahead of the block itself, so the block has to be built
    // completely first.
    ext.Tag(0, 0).Tag(4, uint32_t(block.size())).Raw(block);
    PutClassExtension(s.r, ext.data);
    return ScrollbarRecord(s, format);
}

}  // namespace

// Collects one encoded record per object, cards first, and passes the list with the stack's own
// record to StackFile. Cards name their controls by id, so changing a control's id here means
// changing the card lists too. The clips, 18 and 19, are in no card's list.
std::vector<uint8_t> EveryControlFile(uint32_t format)
{
    std::vector<std::vector<uint8_t>> objects;
    Record card = Rec(2, 0x800);
    card.name = "first";
    objects.push_back(CardRecord(card, {9, 11, 12, 13, 14, 15, 16, 17, 30, 21}, format));
    Record other = Rec(3, 0x800);
    // The group and the field are the two ids both cards list, which is why the button in the
    // group and the field carry separate data for cards 2 and 3.
    objects.push_back(CardRecord(other, {9, 30}, format));

    Button button;
    button.r = Rec(10, 0x800 | 0x4);
    button.label = "Go";
    button.menuText = "a\nb";
    button.hilites = {{2, 1}, {3, 2}};
    button.iconRecord = true;
    button.icon = 4;
    button.hoverIcon = 5;
    button.iconGravity = 3;
    Group group;
    group.r = Rec(9, 0x800 | 0x40000000u);
    // The button is encoded into the group as its child and not pushed as an object, so a card
    // reaches it through id 9 and never lists id 10.
    group.children = {ButtonRecord(button, format)};
    objects.push_back(GroupRecord(group, format));

    Scrollbar bar;
    bar.r = Rec(11, 0x800 | 0x4000 | 0x10000);
    bar.position = 100;
    bar.startText = "1";
    bar.endText = "200";
    objects.push_back(ScrollbarRecord(bar, format));
    Graphic graphic;
    graphic.r = Rec(12, 0x800 | 6 | 0x100000);
    graphic.points = {{1, 2}, {30, 40}, {-32768, 0}, {5, 5}};
    graphic.dashes = {2, 3};
    graphic.fill = true;
    // The stops sit at both ends of the 16-bit range, 0 and 65535.
    graphic.fillGradient.stops = {{0, 0xFF0000FFu}, {65535, 0xFFFF0000u}};
    objects.push_back(GraphicRecord(graphic, format));
    Eps eps;
    eps.r = Rec(13, 0x800);
    eps.postScript = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 100 50\n%%Pages: 2\n%%EndComments\n"
                     "%%Page: 1 1\nshowpage\n%%Page: 2 2\nshowpage\n";
    eps.prolog = "%%prolog";
    eps.pageOffsets = {60, 90};
    objects.push_back(EpsRecord(eps, format));
    objects.push_back(PaletteRecord(Rec(14, 0x800), format));
    objects.push_back(MagnifierRecord(Rec(15, 0x800), format));
    Player player;
    player.r = Rec(16, 0x800);
    player.fileName = "a.mov";
    player.callbacks = "10,tick";
    objects.push_back(PlayerRecord(player, format));
    Image image;
    image.r = Rec(17, 0x800 | 0x60000);
    image.data = true;
    image.bytes = "png bytes";
    objects.push_back(ImageRecord(image, format));
    objects.push_back(FieldWithScrollbars(format));
    if (format >= 5500)
        objects.push_back(ScrollbarWithEffects(format));
    AudioClip audio;
    audio.r = Rec(18, 0x4000);
    audio.data = "abc";
    objects.push_back(AudioClipRecord(audio, format));
    VideoClip video;
    video.r = Rec(19, 0x4000 | 0x8000);
    video.data = "movie";
    video.frameRate = 12;
    objects.push_back(VideoClipRecord(video, format));

    // The stack record carries the highest id in use.
    Record stack = Rec(30, 0x1200840);
    stack.name = "Main";
    stack.width = 256;
    stack.height = 256;
    return StackFile(format, StackRecord(stack, StackBody(), format), objects);
}

}  // namespace kxtest
