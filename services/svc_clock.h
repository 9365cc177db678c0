// The engine's clock and the periodic abort tick.
//
// Every timer, time-out and pending message is measured with KXTimeNow:
// seconds since 1970, taken from the wall clock once and then advanced by a
// monotonic millisecond counter, so it never runs backwards when the wall
// clock is set. KXTimeResync takes a new base (after the system resumes).
#ifndef KX_SERVICES_CLOCK_H
#define KX_SERVICES_CLOCK_H

// Set when the millisecond counter cannot be had; also a setting scripts read
// and change. While it is set every call reads the wall clock.
extern bool KXnohighresolution;

// Takes the base of the clock; called once by the layer's start-up.
void KXClockInitialize();
double KXTimeNow();
// The last value KXTimeNow returned (sockets use it as "now").
double KXTimeLast();
void KXTimeResync();

// A clock moved by hand, for tests: while set, KXTimeNow answers *time and
// the display's waits advance it instead of sleeping. Null restores the
// real clock.
void KXClockSetManual(double *time);
double *KXClockGetManual();

// Starts (seconds > 0) or stops (0) the periodic tick whose only work is to
// raise the abort-check flag; without a user interface it does nothing. A
// tick already running is left as it is. Cheap enough for every message:
// one ticker thread serves the whole run, and stopping never waits for it.
// When the ticker cannot be started the tick stays off.
void KXAbortTimerSet(double seconds);
// Whether the abort tick is running (false when it could not start).
bool KXAbortTimerIsRunning();
// The abort-check flag: raised by the tick, read and cleared by the
// display's abort-key check.
bool KXAbortCheckIsRaised();
void KXAbortCheckClear();

#endif
