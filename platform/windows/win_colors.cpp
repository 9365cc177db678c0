/*
 * Turns the text of a colour into channel values and back, and reads colours off the screen. A
 * colour text goes through ParseColor, which tries comma-separated integers first and otherwise
 * passes the whole text to LookupColorName for a "#" hex form or a binary search of the name
 * table. Lists, single property values and the colour dialog's slots all parse through that one
 * method, so a change to the accepted syntax reaches all of them. Two fixed 256-colour palettes
 * are computed from the index rather than stored in full. The dialog's slots are file-wide state,
 * read and replaced as newline-separated text.
 */
#include "platform/windows/win_colors.h"

#include "foundation/fnd_memory.h"
#include "foundation/fnd_number.h"
#include "media/med_bitmap.h"
#include "objects/obj_dispatch.h"
#include "objects/obj_stack.h"
#include "platform/windows/win_display.h"
#include "script/scr_errorlist.h"
#include "script/scr_workvalue.h"

#include <cstring>
#include <string>

// The order matters: LookupColorName does a binary search here, so entries must stay sorted by
// name without regard to case, a shorter name before any longer one it begins. Digits therefore
// sort as characters, not numbers: Gray10, Gray100, Gray11, and Gray19 before Gray2. An entry out
// of place can make itself or its neighbours impossible to find. Names hold no blanks, since the
// lookup strips blanks from the text it compares. ListColorNames gives the names out in this same
// order.
const KXNamedColor KXnamedcolors[] = {
    {"AliceBlue", 239, 247, 255}, {"AntiqueWhite", 249, 232, 210}, {"AntiqueWhite1", 254, 237, 214},
    {"AntiqueWhite2", 235, 219, 197}, {"AntiqueWhite3", 200, 185, 166}, {"AntiqueWhite4", 129, 116, 104},
    {"Aquamarine", 67, 183, 186}, {"Aquamarine1", 127, 255, 212}, {"Aquamarine2", 118, 238, 198},
    {"Aquamarine3", 102, 205, 170}, {"Aquamarine4", 65, 124, 100}, {"Azure", 239, 255, 255},
    {"Azure1", 239, 255, 255}, {"Azure2", 222, 236, 236}, {"Azure3", 188, 199, 199},
    {"Azure4", 122, 125, 125}, {"Beige", 245, 243, 215}, {"Bisque", 255, 228, 196},
    {"Bisque1", 253, 224, 188}, {"Bisque2", 234, 208, 174}, {"Bisque3", 199, 175, 146},
    {"Bisque4", 129, 110, 89}, {"Black", 0, 0, 0}, {"BlanchedAlmond", 254, 232, 198}, {"Blue", 0, 0, 255},
    {"Blue1", 21, 53, 255}, {"Blue2", 21, 49, 236}, {"Blue3", 21, 40, 199}, {"Blue4", 21, 27, 126},
    {"BlueViolet", 138, 43, 226}, {"Brown", 152, 5, 23}, {"Brown1", 246, 53, 38}, {"Brown2", 228, 45, 23},
    {"Brown3", 194, 34, 23}, {"Brown4", 126, 5, 23}, {"Burlywood", 216, 175, 121},
    {"Burlywood1", 252, 206, 142}, {"Burlywood2", 234, 190, 131}, {"Burlywood3", 198, 160, 109},
    {"Burlywood4", 128, 99, 65}, {"CadetBlue", 87, 134, 147}, {"CadetBlue1", 152, 245, 255},
    {"CadetBlue2", 142, 226, 236}, {"CadetBlue3", 119, 191, 199}, {"CadetBlue4", 76, 120, 126},
    {"Chartreuse", 127, 255, 0}, {"Chartreuse1", 127, 255, 0}, {"Chartreuse2", 118, 238, 0},
    {"Chartreuse3", 102, 205, 0}, {"Chartreuse4", 67, 124, 23}, {"Chocolate", 200, 90, 23},
    {"Chocolate1", 248, 114, 23}, {"Chocolate2", 229, 103, 23}, {"Chocolate3", 195, 86, 23},
    {"Chocolate4", 126, 49, 23}, {"Coral", 247, 101, 65}, {"Coral1", 247, 101, 65}, {"Coral2", 229, 91, 60},
    {"Coral3", 195, 74, 44}, {"Coral4", 126, 40, 23}, {"CornflowerBlue", 100, 149, 237},
    {"CornSilk", 255, 247, 215}, {"CornSilk1", 255, 247, 215}, {"CornSilk2", 236, 229, 198},
    {"CornSilk3", 200, 194, 167}, {"CornSilk4", 129, 122, 104}, {"Cyan", 0, 255, 255},
    {"Cyan1", 87, 254, 255}, {"Cyan2", 80, 235, 236}, {"Cyan3", 70, 199, 199}, {"Cyan4", 48, 125, 126},
    {"DarkBlue", 0, 0, 139}, {"DarkCyan", 0, 139, 139}, {"DarkGoldenrod", 175, 120, 23},
    {"DarkGoldenrod1", 251, 177, 23}, {"DarkGoldenrod2", 232, 163, 23}, {"DarkGoldenrod3", 197, 137, 23},
    {"DarkGoldenrod4", 127, 82, 23}, {"DarkGray", 169, 169, 169}, {"DarkGreen", 0, 100, 0},
    {"DarkKhaki", 183, 173, 89}, {"DarkMagenta", 139, 0, 139}, {"DarkOliveGreen", 74, 65, 23},
    {"DarkOliveGreen1", 202, 255, 112}, {"DarkOliveGreen2", 188, 233, 84}, {"DarkOliveGreen3", 160, 197, 68},
    {"DarkOliveGreen4", 102, 124, 38}, {"DarkOrange", 248, 128, 23}, {"DarkOrange1", 248, 114, 23},
    {"DarkOrange2", 229, 103, 23}, {"DarkOrange3", 195, 86, 23}, {"DarkOrange4", 126, 49, 23},
    {"DarkOrchid", 125, 27, 126}, {"DarkOrchid1", 176, 65, 255}, {"DarkOrchid2", 162, 59, 236},
    {"DarkOrchid3", 139, 49, 199}, {"DarkOrchid4", 104, 34, 139}, {"DarkRed", 139, 0, 0},
    {"DarkSalmon", 225, 139, 107}, {"DarkSeaGreen", 139, 179, 129}, {"DarkSeaGreen1", 193, 255, 193},
    {"DarkSeaGreen2", 180, 238, 180}, {"DarkSeaGreen3", 153, 198, 142}, {"DarkSeaGreen4", 105, 139, 105},
    {"DarkSlateBlue", 43, 56, 86}, {"DarkSlateGray", 37, 56, 60}, {"DarkSlateGray1", 151, 255, 255},
    {"DarkSlateGray2", 141, 238, 238}, {"DarkSlateGray3", 120, 199, 199}, {"DarkSlateGray4", 76, 125, 126},
    {"DarkTurquoise", 59, 156, 156}, {"DarkViolet", 132, 45, 206}, {"DeepPink", 245, 40, 135},
    {"DeepPink1", 255, 20, 147}, {"DeepPink2", 228, 40, 124}, {"DeepPink3", 193, 34, 103},
    {"DeepPink4", 125, 5, 63}, {"DeepSkyBlue", 0, 191, 255}, {"DeepSkyBlue1", 59, 185, 255},
    {"DeepSkyBlue2", 0, 178, 238}, {"DeepSkyBlue3", 0, 154, 205}, {"DeepSkyBlue4", 0, 104, 139},
    {"DimGray", 70, 62, 65}, {"DodgerBlue", 21, 137, 255}, {"DodgerBlue1", 30, 144, 255},
    {"DodgerBlue2", 28, 134, 238}, {"DodgerBlue3", 24, 116, 205}, {"DodgerBlue4", 16, 78, 139},
    {"Firebrick", 128, 5, 23}, {"Firebrick1", 246, 40, 23}, {"Firebrick2", 228, 34, 23},
    {"Firebrick3", 193, 27, 23}, {"Firebrick4", 126, 5, 23}, {"FloralWhite", 255, 249, 238},
    {"ForestGreen", 34, 139, 34}, {"Gainsboro", 216, 217, 215}, {"GhostWhite", 247, 247, 255},
    {"Gold", 212, 160, 23}, {"Gold1", 253, 208, 23}, {"Gold2", 234, 193, 23}, {"Gold3", 199, 163, 23},
    {"Gold4", 128, 101, 23}, {"Goldenrod", 218, 165, 32}, {"Goldenrod1", 251, 185, 23},
    {"Goldenrod2", 233, 171, 23}, {"Goldenrod3", 198, 142, 23}, {"Goldenrod4", 128, 88, 23},
    {"Gray", 190, 190, 190}, {"Gray0", 0, 0, 0}, {"Gray1", 21, 5, 23}, {"Gray10", 21, 5, 23},
    {"Gray100", 255, 255, 255}, {"Gray11", 21, 5, 23}, {"Gray12", 21, 5, 23}, {"Gray13", 21, 5, 23},
    {"Gray14", 21, 5, 23}, {"Gray15", 21, 5, 23}, {"Gray16", 21, 5, 23}, {"Gray17", 21, 5, 23},
    {"Gray18", 37, 5, 23}, {"Gray19", 37, 5, 23}, {"Gray2", 21, 5, 23}, {"Gray20", 37, 5, 23},
    {"Gray21", 43, 27, 23}, {"Gray22", 43, 27, 23}, {"Gray23", 48, 34, 23}, {"Gray24", 48, 34, 38},
    {"Gray25", 52, 40, 38}, {"Gray26", 52, 40, 44}, {"Gray27", 56, 45, 44}, {"Gray28", 59, 49, 49},
    {"Gray29", 62, 53, 53}, {"Gray3", 21, 5, 23}, {"Gray30", 65, 56, 57}, {"Gray31", 65, 56, 60},
    {"Gray32", 70, 62, 63}, {"Gray33", 70, 62, 65}, {"Gray34", 74, 67, 68}, {"Gray35", 76, 70, 70},
    {"Gray36", 78, 72, 72}, {"Gray37", 80, 74, 75}, {"Gray38", 84, 78, 79}, {"Gray39", 86, 80, 81},
    {"Gray4", 10, 10, 10}, {"Gray40", 102, 102, 102}, {"Gray41", 105, 105, 105}, {"Gray42", 107, 107, 107},
    {"Gray43", 110, 110, 110}, {"Gray44", 100, 96, 96}, {"Gray45", 102, 99, 98}, {"Gray46", 105, 101, 101},
    {"Gray47", 109, 105, 104}, {"Gray48", 110, 106, 107}, {"Gray49", 114, 110, 109}, {"Gray5", 13, 13, 13},
    {"Gray50", 116, 113, 112}, {"Gray51", 120, 116, 115}, {"Gray52", 122, 119, 119},
    {"Gray53", 124, 121, 121}, {"Gray54", 128, 125, 124}, {"Gray55", 130, 128, 126},
    {"Gray56", 133, 131, 129}, {"Gray57", 135, 133, 131}, {"Gray58", 139, 137, 135},
    {"Gray59", 141, 139, 137}, {"Gray6", 15, 15, 15}, {"Gray60", 143, 142, 141}, {"Gray61", 147, 145, 144},
    {"Gray62", 149, 148, 146}, {"Gray63", 153, 151, 149}, {"Gray64", 154, 153, 152},
    {"Gray65", 158, 156, 155}, {"Gray66", 160, 159, 157}, {"Gray67", 163, 162, 160},
    {"Gray68", 165, 164, 163}, {"Gray69", 169, 168, 166}, {"Gray7", 18, 18, 18}, {"Gray70", 172, 171, 169},
    {"Gray71", 174, 173, 172}, {"Gray72", 177, 177, 175}, {"Gray73", 179, 179, 177},
    {"Gray74", 183, 182, 180}, {"Gray75", 185, 184, 182}, {"Gray76", 188, 187, 186},
    {"Gray77", 190, 190, 188}, {"Gray78", 193, 193, 191}, {"Gray79", 195, 196, 194}, {"Gray8", 20, 20, 20},
    {"Gray80", 199, 199, 197}, {"Gray81", 202, 202, 201}, {"Gray82", 204, 204, 203},
    {"Gray83", 208, 207, 207}, {"Gray84", 210, 210, 209}, {"Gray85", 213, 213, 212},
    {"Gray86", 215, 215, 215}, {"Gray87", 219, 219, 217}, {"Gray88", 221, 221, 220},
    {"Gray89", 224, 224, 224}, {"Gray9", 21, 5, 23}, {"Gray90", 226, 227, 225}, {"Gray91", 229, 230, 228},
    {"Gray92", 232, 233, 232}, {"Gray93", 235, 235, 234}, {"Gray94", 238, 238, 238},
    {"Gray95", 240, 241, 240}, {"Gray96", 244, 244, 243}, {"Gray97", 246, 246, 245},
    {"Gray98", 249, 249, 250}, {"Gray99", 251, 251, 251}, {"Green", 0, 255, 0}, {"Green1", 95, 251, 23},
    {"Green2", 0, 238, 0}, {"Green3", 0, 205, 0}, {"Green4", 0, 139, 0}, {"GreenYellow", 173, 255, 47},
    {"Honeydew", 240, 254, 238}, {"Honeydew1", 240, 255, 240}, {"Honeydew2", 222, 235, 220},
    {"Honeydew3", 188, 199, 185}, {"Honeydew4", 122, 125, 116}, {"HotPink", 246, 96, 171},
    {"HotPink1", 246, 101, 171}, {"HotPink2", 228, 94, 157}, {"HotPink3", 194, 82, 131},
    {"HotPink4", 125, 34, 82}, {"IndianRed", 205, 92, 92}, {"IndianRed1", 247, 93, 89},
    {"IndianRed2", 229, 84, 81}, {"IndianRed3", 194, 70, 65}, {"IndianRed4", 126, 34, 23},
    {"Ivory", 255, 255, 238}, {"Ivory1", 255, 255, 238}, {"Ivory2", 236, 236, 220},
    {"Ivory3", 201, 199, 185}, {"Ivory4", 129, 125, 116}, {"Khaki", 173, 169, 110},
    {"Khaki1", 255, 243, 128}, {"Khaki2", 237, 226, 117}, {"Khaki3", 201, 190, 98}, {"Khaki4", 130, 120, 57},
    {"Lavender", 227, 228, 250}, {"LavenderBlush", 253, 238, 244}, {"LavenderBlush1", 255, 240, 245},
    {"LavenderBlush2", 235, 221, 226}, {"LavenderBlush3", 200, 187, 190}, {"LavenderBlush4", 129, 118, 121},
    {"LawnGreen", 124, 252, 0}, {"LemonChiffon", 255, 248, 198}, {"LemonChiffon1", 255, 250, 205},
    {"LemonChiffon2", 238, 233, 191}, {"LemonChiffon3", 205, 201, 165}, {"LemonChiffon4", 139, 137, 112},
    {"LightBlue", 173, 216, 230}, {"LightBlue1", 189, 237, 255}, {"LightBlue2", 175, 220, 236},
    {"LightBlue3", 149, 185, 199}, {"LightBlue4", 104, 131, 139}, {"LightCoral", 231, 116, 113},
    {"LightCyan", 224, 255, 255}, {"LightCyan1", 224, 255, 255}, {"LightCyan2", 207, 236, 236},
    {"LightCyan3", 175, 199, 199}, {"LightCyan4", 113, 125, 125}, {"LightGoldenrod", 236, 216, 114},
    {"LightGoldenrod1", 255, 232, 124}, {"LightGoldenrod2", 236, 214, 114},
    {"LightGoldenrod3", 200, 181, 96}, {"LightGoldenrod4", 129, 115, 57},
    {"LightGoldenrodYellow", 250, 248, 204}, {"LightGray", 160, 159, 157}, {"LightGreen", 144, 238, 144},
    {"LightPink", 250, 175, 186}, {"LightPink1", 249, 167, 176}, {"LightPink2", 231, 153, 163},
    {"LightPink3", 196, 129, 137}, {"LightPink4", 127, 78, 82}, {"LightSalmon", 249, 150, 107},
    {"LightSalmon1", 255, 160, 122}, {"LightSalmon2", 231, 138, 97}, {"LightSalmon3", 196, 116, 81},
    {"LightSalmon4", 127, 70, 44}, {"LightSeaGreen", 32, 178, 170}, {"LightSkyBlue", 130, 202, 250},
    {"LightSkyBlue1", 173, 223, 255}, {"LightSkyBlue2", 160, 207, 236}, {"LightSkyBlue3", 135, 175, 199},
    {"LightSkyBlue4", 86, 109, 126}, {"LightSlateBlue", 115, 106, 255}, {"LightSlateGray", 109, 123, 141},
    {"LightSteelBlue", 114, 143, 206}, {"LightSteelBlue1", 198, 222, 255},
    {"LightSteelBlue2", 183, 206, 236}, {"LightSteelBlue3", 154, 173, 199},
    {"LightSteelBlue4", 100, 109, 126}, {"LightYellow", 255, 254, 220}, {"LightYellow1", 255, 255, 224},
    {"LightYellow2", 237, 235, 203}, {"LightYellow3", 201, 199, 170}, {"LightYellow4", 130, 125, 107},
    {"LimeGreen", 50, 205, 50}, {"Linen", 249, 238, 226}, {"Magenta", 244, 62, 255},
    {"Magenta1", 255, 0, 255}, {"Magenta2", 226, 56, 236}, {"Magenta3", 192, 49, 199},
    {"Magenta4", 125, 27, 126}, {"Maroon", 129, 5, 65}, {"Maroon1", 245, 53, 170}, {"Maroon2", 227, 49, 157},
    {"Maroon3", 193, 34, 131}, {"Maroon4", 125, 5, 82}, {"MediumAquamarine", 102, 205, 170},
    {"MediumBlue", 0, 0, 205}, {"MediumForestGreen", 52, 114, 53}, {"MediumGoldenrod", 204, 185, 84},
    {"MediumOrchid", 176, 72, 181}, {"MediumOrchid1", 212, 98, 255}, {"MediumOrchid2", 196, 90, 236},
    {"MediumOrchid3", 167, 74, 199}, {"MediumOrchid4", 106, 40, 126}, {"MediumPurple", 132, 103, 215},
    {"MediumPurple1", 171, 130, 255}, {"MediumPurple2", 159, 121, 238}, {"MediumPurple3", 137, 104, 205},
    {"MediumPurple4", 93, 71, 139}, {"MediumSeaGreen", 48, 103, 84}, {"MediumSlateBlue", 123, 104, 238},
    {"MediumSpringGreen", 0, 250, 154}, {"MediumTurquoise", 72, 204, 205}, {"MediumVioletRed", 199, 21, 133},
    {"MidnightBlue", 21, 27, 84}, {"MintCream", 245, 255, 249}, {"MistyRose", 253, 225, 221},
    {"MistyRose1", 255, 228, 225}, {"MistyRose2", 234, 208, 204}, {"MistyRose3", 198, 175, 172},
    {"MistyRose4", 128, 111, 108}, {"Moccasin", 253, 224, 172}, {"NavajoWhite", 253, 218, 163},
    {"NavajoWhite1", 255, 222, 173}, {"NavajoWhite2", 234, 201, 149}, {"NavajoWhite3", 199, 170, 125},
    {"NavajoWhite4", 128, 106, 75}, {"Navy", 0, 0, 128}, {"NavyBlue", 0, 0, 128}, {"OldLace", 252, 243, 226},
    {"OliveDrab", 101, 128, 23}, {"OliveDrab1", 192, 255, 62}, {"OliveDrab2", 179, 238, 58},
    {"OliveDrab3", 153, 197, 23}, {"OliveDrab4", 105, 139, 34}, {"Orange", 248, 122, 23},
    {"Orange1", 250, 155, 23}, {"Orange2", 231, 142, 23}, {"Orange3", 197, 119, 23},
    {"Orange4", 127, 72, 23}, {"OrangeRed", 246, 56, 23}, {"OrangeRed1", 255, 69, 0},
    {"OrangeRed2", 228, 49, 23}, {"OrangeRed3", 194, 40, 23}, {"OrangeRed4", 126, 5, 23},
    {"Orchid", 218, 112, 214}, {"Orchid1", 246, 125, 250}, {"Orchid2", 228, 115, 231},
    {"Orchid3", 193, 96, 195}, {"Orchid4", 125, 56, 124}, {"PaleGoldenrod", 237, 228, 158},
    {"PaleGreen", 121, 216, 103}, {"PaleGreen1", 154, 255, 154}, {"PaleGreen2", 144, 238, 144},
    {"PaleGreen3", 124, 205, 124}, {"PaleGreen4", 78, 124, 65}, {"PaleTurquoise", 174, 235, 236},
    {"PaleTurquoise1", 187, 255, 255}, {"PaleTurquoise2", 173, 235, 236}, {"PaleTurquoise3", 146, 199, 199},
    {"PaleTurquoise4", 102, 139, 139}, {"PaleVioletRed", 209, 101, 135}, {"PaleVioletRed1", 247, 120, 161},
    {"PaleVioletRed2", 229, 110, 148}, {"PaleVioletRed3", 194, 90, 124}, {"PaleVioletRed4", 126, 53, 77},
    {"PapayaWhip", 254, 236, 207}, {"PeachPuff", 252, 213, 176}, {"PeachPuff1", 255, 218, 185},
    {"PeachPuff2", 234, 197, 163}, {"PeachPuff3", 198, 166, 136}, {"PeachPuff4", 128, 103, 82},
    {"Peru", 197, 119, 38}, {"Pink", 250, 175, 190}, {"Pink1", 255, 181, 197}, {"Pink2", 231, 161, 176},
    {"Pink3", 196, 135, 147}, {"Pink4", 127, 82, 93}, {"Plum", 185, 59, 143}, {"Plum1", 249, 183, 255},
    {"Plum2", 230, 169, 236}, {"Plum3", 195, 142, 199}, {"Plum4", 126, 88, 126},
    {"PowderBlue", 173, 220, 227}, {"Purple", 142, 53, 239}, {"Purple1", 137, 59, 255},
    {"Purple2", 127, 56, 236}, {"Purple3", 108, 45, 199}, {"Purple4", 70, 27, 126}, {"Red", 255, 0, 0},
    {"Red1", 246, 34, 23}, {"Red2", 228, 27, 23}, {"Red3", 193, 27, 23}, {"Red4", 126, 5, 23},
    {"RosyBrown", 179, 132, 129}, {"RosyBrown1", 251, 187, 185}, {"RosyBrown2", 232, 173, 170},
    {"RosyBrown3", 197, 144, 142}, {"RosyBrown4", 127, 90, 88}, {"RoyalBlue", 43, 96, 222},
    {"RoyalBlue1", 48, 110, 255}, {"RoyalBlue2", 43, 101, 236}, {"RoyalBlue3", 37, 84, 199},
    {"RoyalBlue4", 21, 49, 126}, {"SaddleBrown", 126, 49, 23}, {"Salmon", 225, 139, 107},
    {"Salmon1", 248, 129, 88}, {"Salmon2", 230, 116, 81}, {"Salmon3", 195, 98, 65}, {"Salmon4", 126, 56, 23},
    {"SandyBrown", 238, 154, 77}, {"SeaGreen", 46, 139, 87}, {"SeaGreen1", 106, 251, 146},
    {"SeaGreen2", 100, 233, 134}, {"SeaGreen3", 67, 205, 128}, {"SeaGreen4", 46, 139, 87},
    {"Seashell", 254, 243, 235}, {"Seashell1", 255, 245, 238}, {"Seashell2", 238, 229, 222},
    {"Seashell3", 205, 197, 191}, {"Seashell4", 139, 134, 130}, {"Sienna", 160, 82, 45},
    {"Sienna1", 248, 116, 49}, {"Sienna2", 230, 108, 44}, {"Sienna3", 195, 88, 23}, {"Sienna4", 126, 53, 23},
    {"SkyBlue", 102, 152, 255}, {"SkyBlue1", 130, 202, 255}, {"SkyBlue2", 121, 186, 236},
    {"SkyBlue3", 101, 158, 199}, {"SkyBlue4", 65, 98, 126}, {"SlateBlue", 106, 90, 205},
    {"SlateBlue1", 115, 105, 255}, {"SlateBlue2", 105, 96, 236}, {"SlateBlue3", 105, 89, 205},
    {"SlateBlue4", 52, 45, 126}, {"SlateGray", 101, 115, 131}, {"SlateGray1", 194, 223, 255},
    {"SlateGray2", 180, 207, 236}, {"SlateGray3", 152, 175, 199}, {"SlateGray4", 108, 123, 139},
    {"Snow", 255, 249, 250}, {"Snow1", 255, 250, 250}, {"Snow2", 236, 231, 230}, {"Snow3", 200, 196, 194},
    {"Snow4", 129, 124, 123}, {"SpringGreen", 0, 255, 127}, {"SpringGreen1", 94, 251, 110},
    {"SpringGreen2", 0, 238, 118}, {"SpringGreen3", 0, 205, 102}, {"SpringGreen4", 0, 139, 69},
    {"SteelBlue", 70, 130, 180}, {"SteelBlue1", 92, 179, 255}, {"SteelBlue2", 86, 165, 236},
    {"SteelBlue3", 72, 138, 199}, {"SteelBlue4", 43, 84, 126}, {"Tan", 210, 180, 140},
    {"Tan1", 250, 155, 60}, {"Tan2", 231, 142, 53}, {"Tan3", 197, 119, 38}, {"Tan4", 127, 72, 23},
    {"Thistle", 210, 185, 211}, {"Thistle1", 252, 223, 255}, {"Thistle2", 233, 207, 236},
    {"Thistle3", 198, 174, 199}, {"Thistle4", 128, 109, 126}, {"Tomato", 247, 84, 49},
    {"Tomato1", 255, 99, 71}, {"Tomato2", 229, 76, 44}, {"Tomato3", 194, 62, 23}, {"Tomato4", 126, 34, 23},
    {"Transparent", 21, 5, 23}, {"Turquoise", 64, 224, 208}, {"Turquoise1", 0, 245, 255},
    {"Turquoise2", 0, 229, 238}, {"Turquoise3", 0, 197, 205}, {"Turquoise4", 0, 134, 139},
    {"Violet", 141, 56, 201}, {"VioletRed", 208, 32, 144}, {"VioletRed1", 246, 53, 138},
    {"VioletRed2", 228, 49, 127}, {"VioletRed3", 193, 40, 105}, {"VioletRed4", 125, 5, 65},
    {"Wheat", 243, 218, 169}, {"Wheat1", 254, 228, 177}, {"Wheat2", 235, 211, 163},
    {"Wheat3", 200, 177, 137}, {"Wheat4", 129, 111, 84}, {"White", 255, 255, 255},
    {"WhiteSmoke", 244, 244, 243}, {"Yellow", 255, 255, 0}, {"Yellow1", 255, 255, 0},
    {"Yellow2", 238, 233, 23}, {"Yellow3", 202, 197, 23}, {"Yellow4", 130, 124, 23},
    {"YellowGreen", 154, 205, 50},
};

// Taken from the table's size, so adding an entry needs no second edit; it bounds both the search
// and the listing.
const uint16_t KXnamedcolorcount = uint16_t(sizeof(KXnamedcolors) / sizeof(KXnamedcolors[0]));

namespace {

// The level of a colour cube step: six levels, the first given.
uint32_t KXCubeLevel(uint32_t step, bool descending)
{
    // The step must be 0 to 5. Step 1 gives 0x33 ascending and 4 * 0x33 = 0xCC descending; step 5
    // ascending and step 0 descending both give 0xFF.
    return (descending ? 5 - step : step) * 0x33;
}

// Reads the index as three base-6 digits, red the highest and blue the lowest, and packs them as
// 0xRRGGBB. Index 37 has the digits 1, 0, 1, so ascending it gives 0x330033. The index must be
// below 216, or the red digit leaves the range KXCubeLevel expects.
uint32_t KXCubeColor(uint32_t index, bool descending)
{
    return KXCubeLevel(index / 36, descending) << 16 | KXCubeLevel(index / 6 % 6, descending) << 8 |
           KXCubeLevel(index % 6, descending);
}

// The multiples of 0x11 between black and white that are not also multiples of 0x33, so the ramps
// repeat none of the cube's colours.
const uint8_t kRampLevels[10] = {0xEE, 0xDD, 0xBB, 0xAA, 0x88, 0x77, 0x55, 0x44, 0x22, 0x11};

// Slots 0 to 9 of the default palette, 0xRRGGBB each.
const uint32_t kDefaultPaletteHead[10] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080,
                                          0x800080, 0x008080, 0xC0C0C0, 0xC0DCC0, 0xA6CAF0};
// Slots 246 to 255 of the default palette, so entry 0 here is slot 246.
const uint32_t kDefaultPaletteTail[10] = {0xFFF6F0, 0xA0A0A4, 0x808080, 0xFF0000, 0x00FF00,
                                          0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};

// Compares two names without regard to case, the end of a name counting
// below every character.
int KXColorNameCompare(const char *a, const char *b)
{
    // The bytes are compared unsigned, so characters from 0x80 up sort above ASCII whatever the
    // sign of char.
    for (;; a++, b++) {
        unsigned char x = static_cast<unsigned char>(KXCharToLower(*a));
        unsigned char y = static_cast<unsigned char>(KXCharToLower(*b));
        // A zero in only one name already makes the two differ, so testing x alone for zero is
        // enough to stop at the end of equal names and return 0.
        if (x != y || x == 0)
            return int(x) - int(y);
    }
}

// Accepts lower-case letters only; LookupColorName lowers the text before it gets here. Anything
// else gives -1.
int KXHexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// "#" followed by one to four hex digits per channel.
bool KXColorParseHex(const std::string &text, KXColor &color)
{
    // The "#" is counted but not checked here, as the caller has seen it. With one to four digits
    // for each of three channels, the only possible lengths are 4, 7, 10 and 13.
    size_t length = text.size();
    if (length != 4 && length != 7 && length != 10 && length != 13)
        return false;
    size_t digits = (length - 1) / 3;
    uint16_t channels[3];
    for (size_t c = 0; c < 3; c++) {
        uint32_t v = 0;
        for (size_t i = 0; i < digits; i++) {
            // Channel c begins after the "#" and c groups of digits: in "#ff8000" green is read
            // from positions 3 and 4.
            int d = KXHexDigit(text[1 + c * digits + i]);
            if (d < 0)
                return false;
            v = v * 16 + uint32_t(d);
        }
        // The digits are repeated from the top to fill 16 bits.
        switch (digits) {
        // Repeating the digits maps the largest value to 0xFFFF at each width, which a plain shift
        // would not. One digit 0xF becomes 0xFFFF, two digits 0x80 become 0x8080, and three digits
        // 0xABC become 0xABC0 + 0xA = 0xABCA. Four digits already fill the channel.
        case 1: v *= 0x1111; break;
        case 2: v *= 257; break;
        case 3: v = v * 16 + (v >> 8); break;
        default: break;
        }
        channels[c] = uint16_t(v);
    }
    // Written only once all three channels have been read, so a bad digit in the last one leaves
    // the caller's colour as it was.
    color.red = channels[0];
    color.green = channels[1];
    color.blue = channels[2];
    color.flags = 7;
    return true;
}

// Whether the integer just read ended at a comma (which it consumed).
bool KXEndedAtComma(const KXStringRef &text, const KXTextCursor &cursor)
{
    // Looks backwards from where the read stopped, passing over blanks that may have been skipped
    // after the comma. In "10, 20" the character found before the 2 is the comma, while after the
    // 20 it is a digit. The cursor must still point into the same text, whose start bounds the
    // walk.
    const char *p = cursor.pointer;
    while (p > text.data && KXCharIsSpace(p[-1]))
        p--;
    return p > text.data && p[-1] == ',';
}

}  // namespace

// The palette behind a colour given as a single number, with the index counted from 0. The cube
// runs down from white at 0; its last colour, black, would be index 215 but is held back for index
// 255, so that the four ramps fit between. Indexes past 255 also give black.
uint32_t KXNumberPaletteColor(uint32_t index)
{
    if (index < 215)
        return KXCubeColor(index, true);
    if (index < 255) {
        // Four ramps of ten levels each, in the order red, green, blue, grey. Index 225 is 10 past
        // the start: level entry 0 (0xEE) of ramp 1, which gives 0x00EE00.
        uint32_t level = kRampLevels[(index - 215) % 10];
        switch ((index - 215) / 10) {
        case 0: return level << 16;
        case 1: return level << 8;
        case 2: return level;
        default: return level << 16 | level << 8 | level;
        }
    }
    return 0x000000;
}

// Lays out 256 slots as 10 fixed colours, the 216-colour cube running up from black, 20 greys and
// 10 more fixed colours. The order differs from KXNumberPaletteColor, so an index of one palette
// means nothing in the other.
uint32_t KXDefaultPaletteColor(uint32_t index)
{
    if (index < 10)
        return kDefaultPaletteHead[index];
    if (index < 226)
        return KXCubeColor(index - 10, false);
    if (index < 246) {
        // The greys climb by 12 from 0x10 at slot 226 to 16 + 19 * 12 = 244 (0xF4) at slot 245.
        uint32_t level = 0x10 + (index - 226) * 12;
        return level << 16 | level << 8 | level;
    }
    if (index < 256)
        return kDefaultPaletteTail[index - 246];
    // An index past the last slot is answered with black rather than refused.
    return 0x000000;
}

// Takes either a hex form or a name, in any case. Returns false for anything unknown and then
// leaves the colour untouched.
bool KXDisplay::LookupColorName(const KXStringRef &text, KXColor &color)
{
    std::string lowered;
    lowered.reserve(text.length);
    for (uint32_t i = 0; i < text.length; i++)
        lowered.push_back(KXCharToLower(text.data[i]));
    // The "#" must be the very first character. Blanks are not stripped from this form, so a blank
    // inside it fails on the length or as a bad digit.
    if (!lowered.empty() && lowered[0] == '#')
        return KXColorParseHex(lowered, color);
    // Blanks are dropped wherever they stand, so "Light Blue" and " lightblue " both match
    // LightBlue.
    std::string packed;
    for (char c : lowered)
        if (!KXCharIsSpace(c))
            packed.push_back(c);
    // The comparison below works on C strings and would stop at an embedded zero, so "red", a zero
    // and more text would pass for Red.
    if (packed.find('\0') != std::string::npos)
        return false;
    uint32_t low = 0;
    uint32_t high = KXnamedcolorcount;
    // The entry sought, if there is one, stays within low up to but not including high. An empty
    // name sorts below every entry, so high falls to 0 and the search fails as for any unknown
    // name.
    while (low < high) {
        uint32_t middle = (low + high) / 2;
        int order = KXColorNameCompare(packed.c_str(), KXnamedcolors[middle].name);
        if (order == 0) {
            const KXNamedColor &entry = KXnamedcolors[middle];
            // The table's 8-bit channels are packed as 0xRRGGBB, the form the palette colours are
            // also handed over in.
            KXColorSetChannels(color, uint32_t(entry.red) << 16 | uint32_t(entry.green) << 8 | entry.blue);
            color.flags = 7;
            return true;
        }
        if (order < 0)
            high = middle;
        else
            low = middle + 1;
    }
    return false;
}

// The forms are "r,g,b", a single palette number, a "#" hex value and a name. When name is given
// it must hold null or an owned string on entry, because that string is freed first. It comes back
// set only for a hex value or a name, as the text was written; for numbers and unknown colours it
// is null.
bool KXDisplay::ParseColor(const KXStringRef &text, KXColor &color, char **name)
{
    if (name != nullptr) {
        KXCStringFree(*name);
        *name = nullptr;
    }
    KXTextCursor cursor = {text.data, text.length};
    int32_t numbers[3];
    uint32_t count = 0;
    bool atComma = false;
    // Reads a further number only if the last one ended at a comma, so "10 20 30" stops after one
    // number and is refused below for the text left over.
    while (count < 3 && (count == 0 || atComma)) {
        if (!KXNumberParseInteger(cursor, ',', false, true, &numbers[count]))
            break;
        atComma = KXEndedAtComma(text, cursor);
        count++;
    }
    // No leading integer means a hex value or a name. The lookup gets the original text, so it
    // does not matter where the failed read left the cursor.
    if (count == 0) {
        if (!LookupColorName(text, color))
            return false;
        return name == nullptr || KXCStringCloneSubstring(text.data, text.length, name);
    }
    // Catches a trailing comma as well as unread text: after "1,2,3," the cursor is at the end,
    // yet atComma is still set and the text is refused.
    bool rest = atComma || cursor.length != 0;
    // A value of 255 becomes 255 * 257 = 65535, full strength. The flags are not set on this path,
    // unlike for names and hex values, so a caller that relies on them must set them itself, as
    // ParseColorList does.
    if (count == 3 && !rest) {
        // Each number scaled to 16 bits and kept in them, unchecked.
        color.red = uint16_t(uint32_t(numbers[0]) * 257);
        color.green = uint16_t(uint32_t(numbers[1]) * 257);
        color.blue = uint16_t(uint32_t(numbers[2]) * 257);
        return true;
    }
    if (count == 1 && !rest) {
        // The numbers count from 1 and are clamped to 1 to 256 before becoming an index. So 1 and
        // anything lower give index 0, white, and 256 and anything higher give index 255, black.
        int32_t n = numbers[0] < 1 ? 1 : (numbers[0] > 256 ? 256 : numbers[0]);
        KXColorSetChannels(color, KXNumberPaletteColor(uint32_t(n - 1)));
        return true;
    }
    // Two numbers, or numbers with something after them, are not a colour.
    return false;
}

// Line i of the text sets entry i. Empty lines and entries with no line keep flags 0 and a null
// name, which is how a caller tells them from colours that were set; lines beyond count are
// ignored.
bool KXDisplay::ParseColorList(const KXStringRef &text, KXColor *colors, char **names, uint32_t count)
{
    // ParseColor frees the name it is handed, so each must be null before the first call. Whatever
    // the array held is overwritten without being freed, so it must not own strings on entry.
    for (uint32_t i = 0; i < count; i++) {
        names[i] = nullptr;
        colors[i].flags = 0;
    }
    uint32_t start = 0;
    for (uint32_t i = 0; i < count && start < text.length; i++) {
        uint32_t end = start;
        while (end < text.length && text.data[end] != '\n')
            end++;
        if (end > start) {
            if (!ParseColor(KXStringRef(text.data + start, end - start), colors[i], &names[i])) {
                // A bad line fails the whole list, so the names made so far are released here and
                // the caller has none to free. Later entries are still null from the first loop.
                // Colours already parsed keep their new values.
                for (uint32_t j = 0; j <= i; j++) {
                    KXCStringFree(names[j]);
                    names[j] = nullptr;
                }
                return false;
            }
            colors[i].flags = 7;
        }
        // Steps over the line feed. After a last line without one, this lands past the end and
        // stops the loop.
        start = end + 1;
    }
    return true;
}

void KXDisplay::ListColorNames(KXWorkValue &value)
{
    value.Clear();
    value.Reserve(6000);
    // The last argument is true only for the first name, the one with no name before it.
    for (uint16_t i = 0; i < KXnamedcolorcount; i++)
        value.ConcatCString(KXnamedcolors[i].name, KXdelimiterlinefeed, i == 0);
}

// Answers from the computed default palette, not from the screen's current state.
void KXDisplay::GetPaletteColor(uint32_t index, KXColor &color)
{
    KXColorSetChannels(color, KXDefaultPaletteColor(index));
}

// Captures a one-pixel bitmap at the point and reads it. With a colour given, the result goes
// there; with null, it sets the current pen or brush colour instead.
void KXDisplay::ReadScreenPixelColor(uint32_t windowId, int16_t x, int16_t y, KXColor *color)
{
    KXRectangle area = {x, y, 1, 1};
    // With a window id the point lies in that stack's window; an id no
    // stack's window has names nothing to read from.
    KXStack *stack = nullptr;
    if (windowId != 0) {
        stack = KXdispatcher != nullptr ? KXdispatcher->FindStackByWindowId(windowId) : nullptr;
        if (stack != nullptr) {
            // Moves the point from the stack's own coordinates to those of the capture. With
            // window id 0 it is used as given.
            area.x = int16_t(int32_t(area.x) + stack->rect.x);
            area.y = int16_t(int32_t(area.y) + stack->rect.y);
        }
    }
    // The capture is made when no window was asked for or when the window was found; an unknown id
    // takes the same path as a failed capture.
    KXBitmap *captured = windowId == 0 || stack != nullptr ? Snapshot(&area, KXWindowRef{0, 0}, 0) : nullptr;
    if (captured == nullptr) {
        // A failed read reports black to a caller that passed a colour, but leaves the pen and
        // brush colours alone.
        if (color != nullptr)
            *color = m_black;
        return;
    }
    uint32_t c = KXBitmapGetPixel(captured, 0, 0);
    // The bitmap belongs to this method, so it is released as soon as its pixel is copied, ahead
    // of the branches that return.
    KXBitmapDestroy(captured);
    if (color != nullptr) {
        color->pixel = c;
        KXColorSetChannels(*color, c);
        return;
    }
    // The eyedropper: the pen colour, or the brush colour with the control
    // key down; the channels follow the pixel.
    KXColor &target = (QueryModifiers() & 4) != 0 ? KXbrushcolor : KXpencolor;
    // The top byte is forced to 0xFF so the drawing colour is opaque whatever the capture held
    // there.
    target.pixel = 0xFF000000u | (c & 0xFFFFFF);
    QueryColorComponents(target);
}

void KXDisplay::GetColormap(KXWorkValue &value)
{
    value.SetStaticCString("fixed");
}

// The colormap cannot be changed, which matches the constant answer of GetColormap; every value is
// refused.
bool KXDisplay::SetColormap(KXWorkValue &)
{
    return false;
}

// Parses into copies and hands them over only on success, so a bad value leaves both the colour
// and its name as they were. Returns 1 on success; on failure it returns 0 after recording the
// error with the line, column and offending text.
int KXColorParse(KXColor &color, char **name, KXWorkValue &value, uint16_t line, uint16_t column)
{
    KXStringRef text = value.GetText();
    // Starts from the present colour, so fields that parsing does not write, such as the flags for
    // an "r,g,b" value, keep their values.
    KXColor parsed = color;
    char *parsedName = nullptr;
    if (!KXDisplay::ParseColor(text, parsed, &parsedName)) {
        if (KXexecutionerrors != nullptr)
            KXexecutionerrors->AddText(KXerrorcolorparse, line, column, text);
        return 0;
    }
    KXDisplay::ResolveColorPixel(parsed);
    color = parsed;
    // The old name is freed only now that its replacement is certain. The caller then owns the new
    // one, which is null for a colour given by number.
    KXCStringFree(*name);
    *name = parsedName;
    return 1;
}

bool KXColorToText(KXWorkValue &value, const char *name, const KXColor &color)
{
    return value.SetColor(color, name);
}

// ---- the colour dialog's custom colours ----------------------------------------------

namespace {

// 0xRRGGBB of each slot; 0 is a slot that is not set (so black cannot be
// one of them, as in the dialog's own array).
uint32_t KXcustomcolors[16];

}  // namespace

// Writes one line for each of the 16 slots, "r,g,b" or empty when the slot is not set. Keeping the
// empty lines holds each colour at its slot number when the text goes back through
// KXColorDialogSetCustomColors. A slot of 0xFF8000 is written as 255,128,0.
void KXColorDialogGetCustomColors(KXWorkValue &value)
{
    std::string lines;
    for (uint32_t i = 0; i < 16; i++) {
        if (i > 0)
            lines += '\n';
        uint32_t rgb = KXcustomcolors[i];
        if (rgb != 0)
            lines += std::to_string(rgb >> 16) + "," + std::to_string((rgb >> 8) & 0xFF) + "," +
                     std::to_string(rgb & 0xFF);
    }
    value.CopyText(lines.data(), uint32_t(lines.size()));
}

// Gives the live array of 16 slots, not a copy, so the contents change under the pointer when the
// custom colours are next set.
const uint32_t *KXColorDialogCustomSlots()
{
    return KXcustomcolors;
}

// Replaces all 16 slots from the lines of the text. An empty line or one that does not parse
// clears its slot without failing the rest, and lines after the sixteenth are ignored.
void KXColorDialogSetCustomColors(const KXStringRef &text)
{
    uint32_t start = 0;
    for (uint32_t i = 0; i < 16; i++) {
        KXcustomcolors[i] = 0;
        // The text has run out, but the loop goes on so that the remaining slots are cleared too.
        // After "255,0,0", of length 7, start becomes 8 and slots 1 to 15 end up as 0.
        if (start > text.length)
            continue;
        uint32_t end = start;
        while (end < text.length && text.data[end] != '\n')
            end++;
        KXColor color{};
        // No name is asked for, since a slot keeps only the channels and is always given back as
        // numbers.
        if (end > start && KXDisplay::ParseColor(KXStringRef(text.data + start, end - start), color, nullptr))
            KXcustomcolors[i] = KXColorRgb(color);
        start = end + 1;
    }
}
