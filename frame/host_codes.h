// Result codes of the host's services and of the library's message routines.
#pragma once

#include <cstdint>

namespace qrx::code {

inline constexpr std::uint16_t kOk = 0;
inline constexpr std::uint16_t kInvalidFunction = 1;
inline constexpr std::uint16_t kFileNotFound = 2;
inline constexpr std::uint16_t kPathNotFound = 3;
inline constexpr std::uint16_t kTooManyOpenFiles = 4;
inline constexpr std::uint16_t kAccessDenied = 5;
inline constexpr std::uint16_t kInvalidHandle = 6;
inline constexpr std::uint16_t kNotEnoughMemory = 8;
inline constexpr std::uint16_t kBadEnvironment = 10;     // a child's environment block would not fit
inline constexpr std::uint16_t kInvalidAccess = 12;
inline constexpr std::uint16_t kInvalidDrive = 15;
inline constexpr std::uint16_t kCurrentDirectory = 16;   // the directory is a current directory
inline constexpr std::uint16_t kNotSameDevice = 17;
inline constexpr std::uint16_t kReadFault = 30;
inline constexpr std::uint16_t kWriteFault = 29;
inline constexpr std::uint16_t kSharingViolation = 32;
inline constexpr std::uint16_t kLockViolation = 33;
inline constexpr std::uint16_t kFileExists = 80;
inline constexpr std::uint16_t kInvalidParameter = 87;
inline constexpr std::uint16_t kOpenFailed = 110;
inline constexpr std::uint16_t kBufferOverflow = 111;
// The file can grow no further: the disk or the user's quota is full, the
// Linux file-size limit is reached, or the write would end past the
// largest position a file pointer can say.
inline constexpr std::uint16_t kDiskFull = 112;
inline constexpr std::uint16_t kInvalidName = 123;
inline constexpr std::uint16_t kInvalidLevel = 124;
inline constexpr std::uint16_t kModuleNotFound = 126;
inline constexpr std::uint16_t kProcNotFound = 127;
inline constexpr std::uint16_t kNoChildren = 128;          // no child to wait for
inline constexpr std::uint16_t kChildNotComplete = 129;    // a no-wait wait found none ended
inline constexpr std::uint16_t kNegativeSeek = 131;
inline constexpr std::uint16_t kSeekOnDevice = 132;         // a pipe or a terminal has no position
inline constexpr std::uint16_t kDirectoryNotEmpty = 145;
inline constexpr std::uint16_t kNotLocked = 158;           // no such lock to unlock
inline constexpr std::uint16_t kInvalidOrdinal = 182;
inline constexpr std::uint16_t kEnvVarNotFound = 203;
inline constexpr std::uint16_t kFilenameTooLong = 206;
inline constexpr std::uint16_t kInvalidEaName = 254;  // a control byte in an extended attribute's name
inline constexpr std::uint16_t kEaListInconsistent = 255;
inline constexpr std::uint16_t kEasNotSupported = 282;
inline constexpr std::uint16_t kInvalidFrequency = 395;
inline constexpr std::uint16_t kResourceNotFound = 1812;
inline constexpr std::uint16_t kMessageTooLong = 316;       // insertion result does not fit
inline constexpr std::uint16_t kMessageNotFound = 317;      // number absent from its file
inline constexpr std::uint16_t kMessageFileNotFound = 318;  // file absent
inline constexpr std::uint16_t kMessageFileFormat = 319;    // not a readable message file
inline constexpr std::uint16_t kTooManyInsertions = 320;    // more than nine insertion texts

}  // namespace qrx::code
