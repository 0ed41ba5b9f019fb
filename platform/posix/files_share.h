// Stand-in: Windows share modes between handles and between processes.
//
// Every open that reads, writes or deletes marks the file with open-file-description locks on bytes
// far beyond any data: a shared lock on one byte per kind of access it uses, and on one byte per
// kind of sharing it denies. Shared locks never block each other, so the marks only record who is
// there; a conflict is found by asking the kernel whether another open holds a byte that this open
// must not meet (F_OFD_GETLK). The marks go with the open file description, so they vanish when its
// last descriptor is closed, also when the process dies.
//
// Placing the marks and looking at the others' is one step for every other open of the file: each
// open takes the file's gate first, an exclusive flock on its own descriptor, and lets it go once its
// marks stand or are gone again. Without it an open about to be refused would, for an instant, carry
// marks that refuse others whom Windows lets in. flock works on a descriptor open only for reading and
// on Linux lives apart from the byte locks, so the gate neither meets the marks nor disturbs them.
// The gate is held for a few non-blocking lock calls and never while waiting for anything else, so
// it cannot take part in a deadlock. (Network file systems that emulate flock with a whole-file byte
// lock would break this; the stand-in expects a local file system.)
#pragma once

namespace standin {

// The kinds of access an open uses; the bit of each kind equals the FILE_SHARE_* bit that allows it.
constexpr unsigned shareKindRead = 0x1;
constexpr unsigned shareKindWrite = 0x2;
constexpr unsigned shareKindDelete = 0x4;
constexpr unsigned shareKindsAll = shareKindRead | shareKindWrite | shareKindDelete;

// Marks the file behind fd for an open that uses the kinds in access and allows others the kinds in
// share, then checks every other open of the file, all under the file's gate: of two opens that race
// and would refuse each other, exactly one wins, and an open that is refused is never seen by others.
// On a conflict the marks are dropped and the result is false (the caller reports
// ERROR_SHARING_VIOLATION). An open that uses none of the kinds takes no part, as on Windows. fd must
// be open for reading (shared locks need it); a descriptor that is not gets no marks and meets no
// conflict.
bool TakeShareMarks(int fd, unsigned access, unsigned share);

} // namespace standin
