// Line input and buffered output; see io.hpp.
#include "io.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "wipe.hpp"

namespace razodaruvi::tool {

DescriptorBuffer::~DescriptorBuffer() {
  Wipe(buffer);
}

// Called once the buffer is used up, as a successful read overwrites it from the start. A read
// interrupted by a signal is retried; end of input and errors are remembered, so Next does not
// read again after either.
bool LineReader::Fill() noexcept {
  for (;;) {
    const std::ptrdiff_t n = ReadSome(io_.fd, io_.buffer);
    if (n > 0) {
      pos_ = 0;
      end_ = static_cast<std::size_t>(n);
      return true;
    }
    if (n == 0) {
      eof_ = true;
      return false;
    }
    if (errno != EINTR) {
      error_ = true;
      return false;
    }
  }
}

ReadResult LineReader::Next(Line& line) noexcept {
  // Otherwise the tail of a longer previous line would stay behind a shorter one.
  WipeLine(line);
  line.length = 0;
  line.hasZero = false;
  bool any = false;
  bool lastWasCr = false;
  for (;;) {
    if (pos_ == end_ && (eof_ || error_ || !Fill())) {
      // A line cut off by an error is dropped, not returned as a last line.
      if (error_) {
        return ReadResult::kError;
      }
      if (!any) {
        return ReadResult::kEnd;
      }
      break;  // a last line without LF
    }
    const char c = io_.buffer[pos_++];
    any = true;
    if (c == '\n') {
      // The CR was counted before the LF showed what it was: "ab\r\n" reaches length 3, drops to
      // 2, and the closing zero then overwrites the CR.
      if (lastWasCr) {
        --line.length;  // the CR of a CRLF
      }
      break;
    }
    if (line.length < kLineCapacity) {
      line.data[line.length] = c;
    }
    ++line.length;
    line.hasZero = line.hasZero || c == '\0';
    lastWasCr = c == '\r';
  }
  line.data[line.Stored()] = '\0';
  line.number = ++number_;
  return ReadResult::kLine;
}

void WipeLine(Line& line) noexcept {
  Wipe(line.data);
}

void Output::Write(std::string_view bytes) noexcept {
  while (!bytes.empty()) {
    if (used_ == io_.buffer.size() && !Flush()) {
      return;
    }
    const std::size_t n = std::min(bytes.size(), io_.buffer.size() - used_);
    std::copy_n(bytes.data(), n, io_.buffer.data() + used_);
    used_ += n;
    bytes.remove_prefix(n);
  }
}

bool Output::Flush() noexcept {
  // After a failure nothing more is sent, but the buffer is still wiped and emptied.
  if (used_ > 0 && !failed_) {
    failed_ = !WriteAll(io_.fd, {io_.buffer.data(), used_});
  }
  Wipe(std::span{io_.buffer}.first(used_));
  used_ = 0;
  return !failed_;
}

bool WriteAll(int fd, std::string_view bytes) noexcept {
  while (!bytes.empty()) {
    const std::ptrdiff_t n = WriteSome(fd, bytes);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

SecretBuffer::~SecretBuffer() {
  Wipe({bytes_.data(), bytes_.size()});
}

void SecretBuffer::Append(std::string_view more) {
  // Growing here, before the string would reallocate by itself, lets the old storage be wiped
  // before it is freed. With 4000 bytes in a capacity of 4096, adding 200 reserves 8192.
  if (bytes_.size() + more.size() > bytes_.capacity()) {
    std::string grown;
    grown.reserve(std::max(2 * bytes_.capacity(), bytes_.size() + more.size()));
    grown.append(bytes_);
    Wipe({bytes_.data(), bytes_.size()});
    bytes_.swap(grown);
  }
  bytes_.append(more);
}

std::optional<std::string> ReadAll(int fd, SecretBuffer& into) {
  std::array<char, 4096> chunk{};
  std::optional<std::string> problem;
  for (;;) {
    const std::ptrdiff_t n = ReadSome(fd, chunk);
    if (n == 0) {
      break;
    }
    // Bytes appended before an error stay in the caller's buffer.
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      problem = CannotRead(ErrnoText());
      break;
    }
    into.Append({chunk.data(), static_cast<std::size_t>(n)});
  }
  Wipe(chunk);
  return problem;
}

std::string ErrnoText() {
  return std::strerror(errno);
}

std::string CannotRead(std::string_view why) {
  return "cannot read: " + std::string{why};
}

}  // namespace razodaruvi::tool
