// The codes of object properties (the property words of the script
// language), the ink names, and the execution errors of reading and
// setting the properties every object shares. The generic property
// operations themselves are members of KXObject (objects/obj_properties.cpp).
#ifndef KX_OBJECTS_PROPERTIES_H
#define KX_OBJECTS_PROPERTIES_H

#include "objects/obj_object.h"

#include <cstdint>

enum : uint32_t {
    KXpropertyeditbackground = 24,
    KXpropertystackfiles = 26,
    KXpropertylockscreen = 34,
    KXpropertyplayloudness = 40,
    KXpropertyplaydestination = 41,
    KXpropertyignoremouseevents = 47,
    KXpropertyeditmenus = 146,
    KXpropertypenwidth = 149,
    KXpropertypenheight = 150,
    KXpropertylinkcolor = 172,
    KXpropertylinkhilitecolor = 173,
    KXpropertylinkvisitedcolor = 174,
    KXpropertyunderlinelinks = 175,
    KXpropertyaltid = 222,
    KXpropertynumber = 223,
    KXpropertyshowborder = 224,
    KXpropertybottom = 225,
    KXpropertybottomleft = 226,
    KXpropertybottomright = 227,
    KXpropertyforepixel = 228,
    KXpropertybackpixel = 229,
    KXpropertyhilitepixel = 230,
    KXpropertyfourthpixel = 231,
    KXpropertytoppixel = 232,
    KXpropertybottompixel = 233,
    KXpropertyshadowpixel = 234,
    KXpropertyfocuspixel = 235,
    KXpropertyforecolor = 236,
    KXpropertybackcolor = 237,
    KXpropertyhilitecolor = 238,
    KXpropertybordercolor = 239,
    KXpropertytopcolor = 240,
    KXpropertybottomcolor = 241,
    KXpropertyshadowcolor = 242,
    KXpropertyfocuscolor = 243,
    KXpropertycolors = 244,
    KXpropertyforepattern = 245,
    KXpropertybackpattern = 246,
    KXpropertyfocuspattern = 252,
    KXpropertypatterns = 253,
    KXpropertyheight = 254,
    KXpropertyleft = 255,
    KXpropertylocation = 256,
    KXpropertylockloc = 257,
    KXpropertydisabled = 258,
    KXpropertyenabled = 259,
    KXpropertyopaque = 260,
    KXpropertyrect = 261,
    KXpropertyright = 262,
    KXpropertyshadow = 263,
    KXpropertyshadowoffset = 264,
    KXpropertythreed = 265,
    KXpropertytop = 266,
    KXpropertytopleft = 267,
    KXpropertytopright = 268,
    KXpropertyinvisible = 269,
    KXpropertyvisible = 270,
    KXpropertywidth = 271,
    KXpropertyborderwidth = 272,
    KXpropertyselected = 273,
    KXpropertybrushcolor = 275,
    KXpropertybrushpattern = 276,
    KXpropertyfillback = 277,
    KXpropertyfilled = 280,
    KXpropertylinesize = 283,
    KXpropertypencolor = 286,
    KXpropertypenpattern = 287,
    KXpropertypenback = 288,
    KXpropertyink = 289,
    KXpropertytextalign = 294,
    KXpropertytextfont = 295,
    KXpropertytextheight = 296,
    KXpropertytextsize = 297,
    KXpropertyfullscreen = 303,
    KXpropertyfullscreenmode = 304,
    KXpropertyscalefactor = 305,
    KXpropertyfilename = 306,
    KXpropertycantabort = 309,
    KXpropertycantdelete = 311,
    KXpropertycantselect = 312,
    KXpropertycantmodify = 313,
    KXpropertyscript = 315,
    KXpropertyclosebox = 316,
    KXpropertydraggable = 317,
    KXpropertyresizable = 318,
    KXpropertyzoombox = 319,
    KXpropertyminwidth = 320,
    KXpropertyminheight = 321,
    KXpropertymaxwidth = 322,
    KXpropertymaxheight = 323,
    KXpropertyiconic = 324,
    KXpropertystartupiconic = 325,
    KXpropertyrecentcards = 326,
    KXpropertyrecentnames = 327,
    KXpropertymainstack = 328,
    KXpropertysubstacks = 329,
    KXpropertybackgroundids = 330,
    KXpropertybackgroundnames = 331,
    KXpropertycardids = 332,
    KXpropertycardnames = 333,
    KXpropertydestroystack = 338,
    KXpropertydestroywindow = 339,
    KXpropertyalwaysbuffer = 340,
    KXpropertymode = 343,
    KXpropertywmplace = 344,
    KXpropertypixmapid = 345,
    KXpropertywindowid = 346,
    KXpropertyhcaddressing = 347,
    KXpropertyhcstack = 348,
    KXpropertydynamicpaths = 349,
    KXpropertydecorations = 350,
    KXpropertysize = 351,
    KXpropertyfreesize = 352,
    KXpropertyowner = 353,
    KXpropertylongowner = 356,
    KXpropertycustompropertysets = 360,
    KXpropertyproperties = 361,
    KXpropertytooltip = 362,
    KXpropertyunicodetooltip = 363,
    KXpropertymenubar = 365,
    KXpropertycharset = 366,
    KXpropertyformatforprinting = 367,
    KXpropertywindowshape = 368,
    KXpropertymetal = 369,
    KXpropertysystemwindow = 370,
    KXpropertyliveresizing = 371,
    KXpropertyminimizebox = 372,
    KXpropertymaximizebox = 373,
    KXpropertycollapsebox = 374,
    KXpropertyscreen = 375,
    KXpropertycurrentcard = 379,
    KXpropertymodifiedmark = 380,
    KXpropertycompositortype = 381,
    KXpropertycompositorcachelimit = 382,
    KXpropertycompositortilesize = 383,
    KXpropertyacceleratedrendering = 385,
    KXpropertyunicodetitle = 395,
    KXpropertysharedgroupids = 403,
    KXpropertysharedgroupnames = 404,
    KXpropertylayer = 452,
    KXpropertystyle = 453,
    KXpropertytraversalon = 454,
    KXpropertyshowfocusborder = 455,
    KXpropertyicon = 467,
    KXpropertytitle = 490,
    KXpropertyblendlevel = 513,
    KXpropertyscroll = 558,
    KXpropertytext = 565,
    KXpropertyunicodetext = 566,
    KXpropertyencoding = 604,
    KXpropertybehavior = 614,
    KXpropertydeferscreenupdates = 624,
    KXpropertycustomkeys = 642,
    KXpropertycustomproperties = 643,
    KXpropertytextstyle = 652,
};

// Execution errors of the generic properties.
enum : uint16_t {
    KXerrorpropertynocard = 88,     // the layer on a card that is gone
    KXerrorpropertyid = 256,        // an id that is no whole number
    KXerrorpropertycolor = 343,     // one colour
    KXerrorpropertycolors = 344,    // the colour list
    KXerrorpropertylayer = 345,     // relayering failed or no owner
    KXerrorpropertyunknown = 348,   // no object answers the property
    KXerrorpropertylayervalue = 349,
    KXerrorpropertyflag = 352,
    KXerrorpropertynumber = 354,
    KXerrorpropertypoint = 355,
    KXerrorpropertyrect = 356,
    KXerrorpropertypixel = 358,
    KXerrorpropertypattern = 359,
    KXerrorpropertyscriptrunning = 360,
    KXerrorpropertynotsettable = 361,
    KXerrorpropertybehavior = 673,
    KXerrorpropertybehaviorloop = 678,
};

class KXVariableValue;

// Moves a control to the layer (1 the bottom; past the top: the top) among
// its card's or group's controls; false when it has no such owner.
bool KXObjectRelayer(KXObject *object, uint32_t part, int16_t layer);

// Adds a property's execution error with the value's text (or without a
// text) and answers false.
bool KXPropertyFail(uint16_t code, const KXStringRef &text);
bool KXPropertyFailPlain(uint16_t code);
// A whole number from 0 to the limit (a fraction of zeros allowed).
bool KXPropertyWholeUnsigned(const KXStringRef &text, uint32_t limit, uint32_t *out);

// The names of the properties the "properties" of an object of the type
// holds, in their stored order; false for a type without a list.
bool KXObjectPropertyListGet(uint32_t type, const char *const **names, uint32_t *count);

// Colour and pattern slots.
enum : uint16_t {
    KXslotfore = 0,
    KXslotback = 1,
    KXslothilite = 2,
    KXslotborder = 3,
    KXslottop = 4,
    KXslotbottom = 5,
    KXslotshadow = 6,
    KXslotfocus = 7,
    KXslotcount = 8,
};

#endif
