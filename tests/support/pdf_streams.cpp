/*
 * Reads a whole file into memory, cuts out the bytes between stream and endstream markers, and
 * joins what zlib can inflate from them.
 */
#include "tests/support/pdf_streams.h"

#include <zlib.h>

#include <fstream>
#include <iterator>
#include <vector>

std::string PdfStreams(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string all;
    for (size_t at = file.find("stream\n"); at != std::string::npos; at = file.find("stream\n", at + 1)) {
        size_t begin = at + 7, end = file.find("endstream", begin);
        if (end == std::string::npos)
            break;
        // The buffer holds 1 MiB; a stream inflating to more fails with Z_BUF_ERROR and adds
        // nothing to the result.
        std::vector<unsigned char> out(1 << 20);
        uLongf length = uLongf(out.size());
        if (uncompress(out.data(), &length, reinterpret_cast<const Bytef *>(file.data() + begin),
                       uLong(end - begin)) == Z_OK)
            all.append(reinterpret_cast<const char *>(out.data()), length);
        at = end;
    }
    return all;
}
