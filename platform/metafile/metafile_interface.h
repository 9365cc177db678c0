/* The narrow C interface of the metafile module (libkxmetafile.so), which
 * plays Windows metafiles: placeable ones and enhanced ones. The engine
 * never links the libraries that read them: it loads the module the first
 * time a picture is drawn, asks it for this table by the one exported name
 * and checks the version. */
#ifndef KX_PLATFORM_METAFILE_INTERFACE_H
#define KX_PLATFORM_METAFILE_INTERFACE_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KXMETAFILE_INTERFACE_VERSION 2
#define KXMETAFILE_INTERFACE_SYMBOL "kxmetafile_interface"

/* How both sides tell the kinds apart: a placeable metafile starts with
 * its key (a little-endian word) and a header of 22 bytes; an enhanced one
 * has its signature " EMF" (4 bytes) at byte 40 of a header that holds at
 * least its bounds and signature, 44 bytes. */
#define KXMETAFILE_PLACEABLE_KEY 0x9AC6CDD7u
#define KXMETAFILE_PLACEABLE_HEADER_SIZE 22
#define KXMETAFILE_ENHANCED_SIGNATURE " EMF"
#define KXMETAFILE_ENHANCED_SIGNATURE_AT 40
#define KXMETAFILE_ENHANCED_HEADER_LEAST 44

/* The part of a picture to play: the picture stretched over width x
 * height pixels, of which the rectangle of part_width x part_height from
 * (part_x, part_y) is played. */
struct KXMetafilePart {
    int width, height;
    int part_x, part_y, part_width, part_height;
};

struct KXMetafileInterface {
    int version;
    /* Plays the part of the metafile (size bytes) into an opaque 32-bit
     * buffer (0xFFRRGGBB words, part_width x part_height, stride bytes a
     * row) filled with the background (0xRRGGBB) first; 1 when it was
     * played, 0 for data that is no metafile the module can read. Windows
     * metafiles are drawn the way the system draws them, with no coverage
     * of their own: a caller that wants the picture's alpha plays it on
     * black and on white. Each picture is played in a child process, so
     * that one the libraries cannot play safely answers 0, as does one
     * that takes more than 3 seconds of processor time or 10 of waiting,
     * or more than a gigabyte of memory. */
    int (*render)(const unsigned char *data, size_t size, const struct KXMetafilePart *part, unsigned char *pixels,
                  int stride, unsigned int background);
};

typedef const struct KXMetafileInterface *(*KXMetafileInterfaceGet)(void);

#ifdef __cplusplus
}
#endif

#endif
