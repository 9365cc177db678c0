// Independent answers about fonts for the font tests: the file fontconfig's
// own tool resolves a query to, a font file's line metrics read straight
// from its tables, and text advances measured by Pillow from the same file.
#ifndef KX_TESTS_SUPPORT_FONT_ORACLE_H
#define KX_TESTS_SUPPORT_FONT_ORACLE_H

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fontoracle {

// Everything a command printed on standard output.
inline std::string Run(const std::string &command)
{
    std::string out;
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return out;
    char buffer[512];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    pclose(pipe);
    return out;
}

// The file `fc-match` answers for a pattern such as "DejaVu Sans:weight=bold".
inline std::string MatchFile(const std::string &pattern)
{
    return Run("fc-match -f '%{file}' '" + pattern + "'");
}

// The cell of a TrueType file in font units, from its head, OS/2 and hhea
// tables: units per em and the Windows ascent and descent (the horizontal
// header's when the OS/2 table is missing).
struct Cell {
    int32_t units_per_em = 0, ascent = 0, descent = 0;
};

inline Cell ReadCell(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> d((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto u16 = [&](size_t at) { return at + 2 <= d.size() ? uint32_t(d[at] << 8 | d[at + 1]) : 0u; };
    auto u32 = [&](size_t at) { return (u16(at) << 16) | u16(at + 2); };
    Cell cell;
    size_t head = 0, os2 = 0, hhea = 0;
    uint32_t tables = u16(4);
    for (uint32_t i = 0; i < tables; i++) {
        size_t entry = 12 + 16 * size_t(i);
        std::string tag(d.begin() + long(entry), d.begin() + long(entry + 4));
        size_t offset = u32(entry + 8);
        if (tag == "head")
            head = offset;
        else if (tag == "OS/2")
            os2 = offset;
        else if (tag == "hhea")
            hhea = offset;
    }
    cell.units_per_em = int32_t(u16(head + 18));
    if (os2 != 0) {
        cell.ascent = int32_t(u16(os2 + 74));
        cell.descent = int32_t(u16(os2 + 76));
    } else {
        cell.ascent = int16_t(u16(hhea + 4));
        cell.descent = -int16_t(u16(hhea + 6));
    }
    return cell;
}

// The advances Pillow measures for each text with the file at a pixel size
// (measured at 1000 pixels, where hinting moves advances by under a
// thousandth, and scaled). Empty when Pillow cannot be run.
inline std::vector<double> PillowWidths(const std::string &file, double size, const std::vector<std::string> &texts)
{
    std::string script =
        "import sys\n"
        "from PIL import ImageFont, features\n"
        "engine = ImageFont.Layout.RAQM if features.check('raqm') else ImageFont.Layout.BASIC\n"
        "font = ImageFont.truetype(sys.argv[1], 1000, layout_engine=engine)\n"
        "for text in sys.argv[3:]:\n"
        "    print(font.getlength(text) * float(sys.argv[2]) / 1000.0)\n";
    std::string command = "/usr/bin/python3 -c \"" + script + "\" '" + file + "' " + std::to_string(size);
    for (const std::string &text : texts)
        command += " '" + text + "'";
    std::string out = Run(command + " 2>/dev/null");
    std::vector<double> widths;
    size_t at = 0;
    while (at < out.size()) {
        size_t end = out.find('\n', at);
        if (end == std::string::npos)
            end = out.size();
        if (end > at)
            widths.push_back(std::stod(out.substr(at, end - at)));
        at = end + 1;
    }
    return widths;
}

}  // namespace fontoracle

#endif
