// SPDX-License-Identifier: Apache-2.0
// Line input and buffered output; see io.hpp.
#include "io.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>

#include "wipe.hpp"

namespace razodaruvi::tool {

DescriptorBuffer::~DescriptorBuffer() {
  Wipe(buffer);
}

bool LineReader::Fill() noexcept {
  if (answers_ != nullptr) {
    // A failure is remembered by |answers_| and reported at its last flush.
    answers_->Flush();
  }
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
  WipeLine(line);
  line.length = 0;
  line.hasZero = false;
  bool any = false;
  bool lastWasCr = false;
  std::size_t from = pos_;  // where the line's bytes in the buffer begin
  for (;;) {
    if (pos_ == end_) {
      Wipe(std::span{io_.buffer}.subspan(from, end_ - from));
      from = 0;
      if (eof_ || error_ || !Fill()) {
        if (error_) {
          return ReadResult::kError;
        }
        if (!any) {
          return ReadResult::kEnd;
        }
        break;  // a last line without LF
      }
    }
    const char c = io_.buffer[pos_++];
    any = true;
    if (c == '\n') {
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
  Wipe(std::span{io_.buffer}.subspan(from, pos_ - from));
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
  if (!pages_.empty()) {
    Wipe(pages_.first(size_));
    FreePages(pages_);
  }
}

std::span<char> SecretBuffer::Room(std::size_t size) {
  if (pages_.size() - size_ < size) {
    if (size > std::numeric_limits<std::size_t>::max() / 2 - size_) {
      throw std::bad_alloc{};
    }
    const std::span<char> grown = AllocatePages(std::max(2 * pages_.size(), size_ + size));
    std::copy_n(pages_.data(), size_, grown.data());
    if (!pages_.empty()) {
      Wipe(pages_.first(size_));
      FreePages(pages_);
    }
    pages_ = grown;
  }
  return pages_.subspan(size_);
}

void SecretBuffer::Append(std::string_view more) {
  std::copy(more.begin(), more.end(), Room(more.size()).data());
  Extend(more.size());
}

std::optional<std::string> ReadAll(int fd, SecretBuffer& into) {
  constexpr std::size_t kChunk = 64 * 1024;
  for (;;) {
    const std::ptrdiff_t n = ReadSome(fd, into.Room(kChunk));
    if (n == 0) {
      return std::nullopt;
    }
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return CannotRead(ErrnoText());
    }
    into.Extend(static_cast<std::size_t>(n));
  }
}

std::string ErrnoText() {
  return std::strerror(errno);
}

std::string CannotRead(std::string_view why) {
  return "cannot read: " + std::string{why};
}

}  // namespace razodaruvi::tool
