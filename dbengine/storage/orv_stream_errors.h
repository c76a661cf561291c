#pragma once
// Texts of the errors raised when a stream gives fewer bytes than asked or takes fewer than
// given; the arguments are the position, the stream's size, the bytes asked and the bytes moved.
namespace orv {

inline constexpr char kCannotRead[] =
    "Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, Bytes Read = %d";
inline constexpr char kCannotWrite[] =
    "Cannot write to stream. Position = %d, Stream size = %d, Block size = %d, Bytes Write = %d";

}  // namespace orv
