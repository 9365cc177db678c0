// The codes of the properties that cards, groups and the other controls
// answer themselves, and the execution errors of setting them.
#ifndef KX_OBJECTS_CONTROLPROPS_H
#define KX_OBJECTS_CONTROLPROPS_H

#include <cstdint>

enum : uint32_t {
    KXpropertylockupdates = 35,
    KXpropertyselectgroupedcontrols = 168,
    KXpropertytabgroupbehavior = 386,
    KXpropertyradiobehavior = 387,
    KXpropertyhilitedbutton = 388,
    KXpropertyhilitedbuttonid = 389,
    KXpropertyhilitedbuttonname = 390,
    KXpropertyshowpict = 391,
    KXpropertybacksize = 392,
    KXpropertybackgroundbehavior = 393,
    KXpropertyboundingrect = 394,
    KXpropertyunboundedvscroll = 396,
    KXpropertyunboundedhscroll = 397,
    KXpropertysharedbehavior = 398,
    KXpropertycardmark = 399,
    KXpropertydefaultbutton = 400,
    KXpropertygroupids = 401,
    KXpropertygroupnames = 402,
    KXpropertyshowname = 473,
    KXpropertymargins = 484,
    KXpropertyleftmargin = 485,
    KXpropertyrightmargin = 486,
    KXpropertytopmargin = 487,
    KXpropertybottommargin = 488,
    KXpropertydontsearch = 544,
    KXpropertyformattedleft = 552,
    KXpropertyformattedtop = 553,
    KXpropertyformattedwidth = 554,
    KXpropertyformattedheight = 555,
    KXpropertyformattedrect = 556,
    KXpropertyhscroll = 557,
    KXpropertyvscroll = 558,
    KXpropertyhscrollbar = 559,
    KXpropertyvscrollbar = 560,
    KXpropertyscrollbarwidth = 563,
    KXpropertylayermode = 618,
    KXpropertycontrolids = 628,
    KXpropertycontrolnames = 629,
    KXpropertychildcontrolids = 630,
    KXpropertychildcontrolnames = 631,
    KXpropertyclipstorect = 640,
};

enum : uint16_t {
    KXerrorpropertyscrollbarwidth = 202,
    KXerrorpropertybacksize = 236,
    KXerrorpropertyhilitedbutton = 237,
    KXerrorpropertymargins = 351,
    KXerrorpropertybackground = 721,
    KXerrorpropertyshared = 722,
    KXerrorpropertylayermode = 743,
};

class KXObject;
class KXWorkValue;
struct KXStringRef;

// Stores a text property's value (native, or UTF-16 with unicode) as
// UTF-8 in a heap string, or none when empty; false when memory runs out.
bool KXPropertyStoreUtf8(KXWorkValue &value, bool unicode, char **slot);

// Lists the short ids (names) of the controls one a line: every control of
// the ring, each group followed by its own controls when nested is set.
// Appends to the value; first tells whether it is still empty.
void KXControlListAppend(KXObject *control, bool names, bool nested, uint32_t part, KXWorkValue &value,
                         bool &first);

// Replaces a control's label with text in the form given (UTF-16 with
// unicode, else native), the bytes kept as they came and the form marked
// in fontFlags; an empty text leaves no label. Text equal to the label in
// the same form changes nothing. *changed tells whether the label
// changed; false when the text does not fit or memory runs out.
bool KXLabelReplace(char **label, uint16_t *length, uint8_t *fontFlags, const KXStringRef &text, bool unicode,
                    bool *changed);

#endif
