// The system's monotonic clock, which no change of the wall clock moves:
// what the window system's tick count and the time-outs of its layers
// (the clipboard's transfers, drag and drop) are measured on. Its start is
// arbitrary: only differences between readings mean anything.
#ifndef KX_PLATFORM_SHIM_CLOCK_H
#define KX_PLATFORM_SHIM_CLOCK_H

#include <cstdint>

// The clock in seconds, to the nanosecond.
double KXShimClockSeconds();

// The clock in whole milliseconds.
uint64_t KXShimClockMilliseconds();

#endif
