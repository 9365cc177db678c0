// The EPS control: an Encapsulated PostScript document with its prolog,
// bounding box, pages and scales, kept and stored but never interpreted.
// This file holds its data model, construction, copying, destruction and
// its stack-file record.
#ifndef KX_CONTROLS_EPS_H
#define KX_CONTROLS_EPS_H

#include "objects/obj_control.h"

#include <cstdint>

// EPS bits of the flags word.
enum : uint32_t {
    KXepsflagretainimage = 0x4000,
    KXepsflagretainpostscript = 0x8000,
    KXepsflagscaleindependently = 0x10000,
    KXepsflagshowborder = 0x20,
};

// The properties the EPS control answers itself.
enum : uint32_t {
    KXepspropertysize = 351,
    KXepspropertyboundingbox = 394,
    KXepspropertypostscript = 437,
    KXepspropertyangle = 438,
    KXepspropertyprolog = 439,
    KXepspropertyretainimage = 440,
    KXepspropertyretainpostscript = 441,
    KXepspropertyscale = 442,
    KXepspropertyscaleindependently = 443,
    KXepspropertyxscale = 444,
    KXepspropertyyscale = 445,
    KXepspropertyxoffset = 446,
    KXepspropertyyoffset = 447,
    KXepspropertyxextent = 448,
    KXepspropertyyextent = 449,
    KXepspropertycurrentpage = 450,
    KXepspropertypagecount = 451,
};

// Points to pixels, from the screen's size in millimetres and pixels; the
// display sets them, and a screen of 96 pixels per inch gives 0.75.
extern double KXepsfactorx;
extern double KXepsfactory;

class KXEPS : public KXControl {
public:
    KXEPS();
    KXEPS(const KXEPS &source);
    ~KXEPS() override;

    uint32_t GetType() const override { return KXobjecttypeeps; }
    const char *GetTypeName() const override { return "EPS"; }
    int Save(KXStream *stream, uint32_t part, bool extended) override;
    int SaveExtended(KXObjectOutputStream &stream, uint32_t part) override { return SaveNoExtension(stream, part); }
    int Load(KXStream *stream, const char *version) override;
    int LoadExtended(KXObjectInputStream &stream, const char *version, uint32_t length) override
    {
        return LoadNoExtension(stream, version, length);
    }
    KXControl *Clone(bool attach, uint32_t mode, bool hidden) override;
    bool IsComplete() const { return complete; }
    // The rest is in controls/ctl_epsprops.cpp.
    void SetRect(const KXRectangle &rectangle) override;
    int GetProp(uint32_t part, uint32_t property, KXWorkValue &value, bool effective) override;
    int SetProp(uint32_t part, uint32_t property, KXWorkValue &value) override;
    // Reads the bounding box and the pages from the text, after taking the
    // PostScript section of a DOS EPS file and dropping a preview; false
    // when memory runs out.
    bool ParsePostScript();
    // The scales from the rectangle and the bounding box.
    void UpdateScale();
    // The rectangle's size from the bounding box and the scales.
    void FitRectToScale();
    // Its background, border, focus frame and handles, and a dashed cross
    // while it is moved or resized: the PostScript itself is not drawn
    // (controls/ctl_epsdraw.cpp).
    void Draw(KXDrawContext *context, const KXRectangle &dirty, bool isolated, bool sprite) override;
    // Takes a whole file as the PostScript, named after the path's last
    // component; false on a read error.
    bool Import(KXStream *stream, const char *path);

    // ---- fields, in their fixed order
    uint32_t size;
    char *postScript;
    char *prolog;
    double xScale;
    double yScale;
    int16_t angle;
    int16_t xOffset;
    int16_t yOffset;
    uint16_t xExtent;
    uint16_t yExtent;
    uint16_t currentPage;
    uint16_t pageCount;
    uint32_t *pageOffsets;
    KXControl *previewImage;

private:
    int LoadPreviewImage(KXStream *stream, const char *version);
    // The steps of SetProp for the properties the control keeps itself;
    // each answers as SetProp does (controls/ctl_epsprops.cpp).
    int SetBoundingBox(const KXStringRef &text);
    int SetPostScript(const KXStringRef &text);
    int SetFlagFromText(const KXStringRef &text, uint32_t bit, bool rescale);
    int SetScale(uint32_t property, const KXStringRef &text);
    int SetWhole(uint32_t property, const KXStringRef &text);
    bool complete;
};

#endif
