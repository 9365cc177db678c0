// The image editing commands flip, rotate and crop, which change an
// image's pixels (an image that shows a referenced file is never edited:
// flip mirrors how it is shown), and the record command, which records
// sound into a file.
#ifndef KX_COMMANDS_IMAGEEDIT_H
#define KX_COMMANDS_IMAGEEDIT_H

#include "script/scr_node.h"

#include <cstdint>

class KXChunk;

// Statement codes.
enum : int16_t {
    KXstatementcrop = 21,
    KXstatementflip = 42,
    KXstatementrecord = 86,
    KXstatementrotate = 102,
};

// Parse and execution errors.
enum : uint16_t {
    KXerrorcropimage = 72,
    KXerrorcroprectangle = 73,
    KXerrorflipimage = 133,
    KXerrorflipdirection = 134,
    KXerrorcropobject = 135,
    KXerrorcropnotimage = 136,
    KXerrorcropeval = 137,
    KXerrorcropedges = 138,
    KXerrorflipobject = 210,
    KXerrorflipnotimage = 211,
    KXerrorrecordfile = 314,
    KXerrorrotateimage = 352,
    KXerrorrotateangle = 353,
    KXerrorrecordfileeval = 480,
    KXerrorrotateobject = 513,
    KXerrorrotatenotimage = 514,
    KXerrorrotateeval = 515,
    KXerrorrecordsecurity = 681,
};

// flip [image] horizontal|vertical
class KXFlip : public KXStatement {
public:
    ~KXFlip() override;
    int Parse(KXTokenizer &t) override;
    int Exec(KXWorkValue &w) override;

private:
    uint8_t direction = 0;  // 1 horizontal, 2 vertical
    KXChunk *image = nullptr;
};

// rotate [image] [by] angle
class KXRotate : public KXStatement {
public:
    ~KXRotate() override;
    int Parse(KXTokenizer &t) override;
    int Exec(KXWorkValue &w) override;

    // The angle in whole degrees, 0 to 359: rounded half away from zero;
    // false for a value that is no finite number.
    static bool NormaliseAngle(double degrees, uint32_t *normalised);

private:
    KXExpression *angle = nullptr;
    KXChunk *image = nullptr;
};

// crop [image] [to] left,top,right,bottom
class KXCrop : public KXStatement {
public:
    ~KXCrop() override;
    int Parse(KXTokenizer &t) override;
    int Exec(KXWorkValue &w) override;

private:
    KXExpression *rectangle = nullptr;
    KXChunk *image = nullptr;
};

// record pause | record resume | record [sound] [file] path
class KXRecord : public KXStatement {
public:
    ~KXRecord() override;
    int Parse(KXTokenizer &t) override;
    int Exec(KXWorkValue &w) override;

private:
    KXExpression *file = nullptr;
    bool pause = false;
};

#endif
