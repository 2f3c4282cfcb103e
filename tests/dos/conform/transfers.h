// The record, string, size and time-stamp routines and the waiting on a real DOS.
#ifndef CONFORM_TRANSFERS_H
#define CONFORM_TRANSFERS_H

// Works on a new file \REC.DAT of the current drive and writes a line for each step, what
// the routines answered as numbers and text; comparing them is left to the caller. False
// when the file could not be made.
bool RunTransfers();

#endif
