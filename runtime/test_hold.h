#pragma once
// Test seam: a run held at a named point until the test lets it go, so a test acts (a signal, a second
// run) at that point every time instead of racing the program to it. No user option reaches it.
//
// NUMBROOK_TEST_HOLD=<point>[,<point>...]:<folder> (read once, at the first hold point reached) asks for
// holds at those points; <folder> holds two FIFOs the test made, "held" and "release". The first time the
// run reaches an asked point it writes "<point>\n" to "held", then reads "release" until a byte or its
// end, and goes on.
// A signal that ends the run ends it there as anywhere else: the hold is a plain blocking read.
// A hold that cannot reach its FIFOs ends the process with kTestHoldFailedStatus.
//
// The points: "started" (the folders of a computation locked and its start time printed), "digits" (the
// text digit writer, after the first half of its first write to a file), "checkpoint<N>" (right after
// the N-th checkpoint write, before its NUMBROOK_TEST_STOP_AFTER_WRITE stop), "saved" (the first number
// the process saves, its record renamed into the swap folders and named by no checkpoint yet),
// "seriesstart" (a swap-mode series, its start numbers "nbf_*start.sf" just written), "benchio" (the I/O
// analysis, after its sequential write passes), "end" (a finished swap-mode run, before its end clears
// the swap folders and deletes the checkpoint: SwapRecordBook::finish), "removal<N>" (that end, right
// before its N-th removal: each set-aside checkpoint file of the computation first, then the checkpoint
// file, then each record, swap file and owner record) and "markrewrite" (that end, right before the run's
// line is taken out of the mark).

#include <string_view>

inline constexpr int kTestHoldFailedStatus = 87;

// True when any hold is asked (cheap once read: a test of an empty list).
bool test_holds_asked();
// True when a hold at this point is asked and has not happened yet.
bool test_hold_pending(std::string_view point);
// Holds at the point when test_hold_pending(point); returns at once otherwise.
void test_hold(std::string_view point);
// Tests in one process ask for holds here instead of in the environment ("": none), as in the variable.
void set_test_hold(std::string_view points, std::string_view folder);
