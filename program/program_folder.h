#pragma once

// A window of its own starts in whatever folder Windows chose: a shortcut's
// "Start in", or C:\Windows\System32 for "Run as administrator". The program
// lies beside rm384a.dat, as its README asks.

/// When there is no rm384a.dat in the working folder but one beside this
/// program's .exe, makes the program's folder the working folder and says
/// so on a line of its own, with the folder's name below it. True when it
/// moved. Elsewhere than on Windows it never moves.
bool work_beside_program();
