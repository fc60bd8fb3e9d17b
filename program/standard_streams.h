#pragma once

/// Makes sure descriptors 0, 1 and 2 are open, putting the null device on any
/// that is closed, so that no file the program opens later can take one of
/// their numbers and receive its messages. False when that cannot be done;
/// the program must then open nothing.
bool ensure_standard_streams_open();
