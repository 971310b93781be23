// Reading a child's output pipe in whole blocks: fills a buffer until it is full
// or the stream ends, for the frame and waveform readers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace kestrava {

// Reads from `fd` until `buffer` is full, the stream ends or a read fails (an
// interrupted read is retried); gives the bytes read. Less than the buffer's size
// means the stream is over.
std::size_t fill_from_pipe(int fd, std::span<std::uint8_t> buffer);

}  // namespace kestrava
