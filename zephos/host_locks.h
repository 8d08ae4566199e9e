// The Linux side of the kernel's range locks and share modes: each is held
// as a Linux open-file-description lock as well, so that kernels in other
// Linux processes over the same files see it. Such a lock belongs to the
// description, so it goes when the last descriptor of it closes, a process
// that ends or is killed included.
#pragma once

#include <sys/types.h>

#include <cstdint>

namespace qrx::zephos::host_locks {

static_assert(sizeof(off_t) == 8, "lock offsets above 2^32 need a 64-bit off_t");

// Callers' ranges are 32-bit offsets and lengths, so they end below 2^33.
// Everything from kDataEnd up is the kernel's own: the share markers.
inline constexpr std::uint64_t kDataEnd = std::uint64_t{1} << 62;

// One byte each, from kDataEnd: an opener holds a read lock on the byte of
// each access it has and each access it denies. Read locks never clash, so
// any number of openers share a byte; an opener clashes with the holders of
// the bytes its own access and denials are tested against.
enum ShareMarker : std::uint64_t { kReads = 0, kWrites = 1, kDeniesRead = 2, kDeniesWrite = 3 };
inline constexpr std::uint64_t kShareMarkers = 4;

// Each call counts the system calls it makes into `calls`.

// Takes [offset, offset + length) for the description of fd; false when
// another description holds a lock that overlaps it. A descriptor that
// writes takes a write lock, which Linux grants only without such a clash;
// one that does not may take only a read lock, which never clashes, so it
// tests for other descriptions' locks after taking it and gives it back
// when it finds one (two such takers at once may both give back, never
// both keep). A file system without these locks grants everything.
bool lockRange(int fd, bool writable, std::uint64_t offset, std::uint64_t length, std::uint64_t& calls);
// Gives back [offset, offset + length) of fd's description.
void unlockRange(int fd, std::uint64_t offset, std::uint64_t length, std::uint64_t& calls);
// True when no other description holds a lock overlapping the range.
bool rangeFree(int fd, std::uint64_t offset, std::uint64_t length, std::uint64_t& calls);

// Marks fd's description (which must read) as an opener with this access
// and these denials, then tests the markers of other descriptions; false,
// its markers given back, on a clash.
bool admitShares(int readableFd, bool reads, bool writes, bool denyRead, bool denyWrite, std::uint64_t& calls);

// Sets the size of fd's file (which must write) to 0 and then `size`,
// holding a write lock over every caller's range meanwhile, so that no
// other description takes a range or writes while the bytes go; refused,
// the file untouched, when another description holds a range of it.
enum class Replace { kDone, kLocked, kFailed };
Replace replaceContents(int fd, std::uint64_t size, std::uint64_t& calls);

}  // namespace qrx::zephos::host_locks
