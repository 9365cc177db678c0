// A stack file of the given format (2400, 2700 or 5500) with two cards
// (ids 2 and 3) holding one of every control and clip class: a shared group
// (id 9) with a button (id 10, per-card hilites 1 on card 2 and mixed on
// card 3), a scrollbar with a custom range (11), a graphic with a gradient
// fill (12), an EPS object with pages (13), a palette (14), a magnifier
// (15), a player (16), an image (17), a field (30) with tab stops, text on
// card 2, an unsplit text on card 3 and both scrollbars, from 5500 on a
// scrollbar with every bitmap effect (21), an audio clip (18) and a video
// clip (19). The seeds of the stack-load fuzz target are these files.
#ifndef KX_TESTS_SUPPORT_CONTROLS_FIXTURE_H
#define KX_TESTS_SUPPORT_CONTROLS_FIXTURE_H

#include <cstdint>
#include <vector>

namespace kxtest {

std::vector<uint8_t> EveryControlFile(uint32_t format);

}  // namespace kxtest

#endif
