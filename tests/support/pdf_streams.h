// The page content of a PDF file written by the tests, for counting the
// operators in it.
#ifndef KX_TESTS_SUPPORT_PDF_STREAMS_H
#define KX_TESTS_SUPPORT_PDF_STREAMS_H

#include <string>

// The inflated content of every compressed stream of a PDF file, one after
// another; streams that do not inflate are left out.
std::string PdfStreams(const std::string &path);

#endif
