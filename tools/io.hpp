// SPDX-License-Identifier: Apache-2.0
// Line input and buffered output over file descriptors, and whole contents in
// memory, in buffers that are locked in memory where the system allows and
// wiped when done, so that passwords neither linger in freed memory nor go to
// swap.
#ifndef RAZODARUVI_TOOLS_IO_HPP_
#define RAZODARUVI_TOOLS_IO_HPP_

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace razodaruvi::tool {

inline constexpr int kStandardInput = 0;
inline constexpr int kStandardOutput = 1;
inline constexpr int kStandardError = 2;

// The platform's side of descriptors, in stdio_posix.cpp and stdio_win32.cpp.
// ReadSome and WriteSome move what one call of the system moves: a count of
// bytes, 0 at the end of input, or -1 with errno set.
std::ptrdiff_t ReadSome(int fd, std::span<char> into) noexcept;
std::ptrdiff_t WriteSome(int fd, std::string_view bytes) noexcept;
bool IsTerminal(int fd) noexcept;
// Makes the standard streams carry bytes unchanged; main calls it before
// anything reads or writes them.
void UseBinaryStandardStreams() noexcept;
// Keeps the process's memory, which holds passwords, out of any core dump of
// it; main calls it first.
void DisableCoreDumps() noexcept;

// Keeps the pages of |bytes| in memory, out of swap, where the system allows
// it; where it does not, nothing happens. A lock counts no references, and
// these pages may hold other things too, so they are never unlocked: the
// buffers locked so are few and live on the stack.
void LockInMemory(std::span<char> bytes) noexcept;

// Memory for a growing buffer of secrets: at least |size| bytes in whole pages
// of their own, locked in memory where the system allows. Throws
// std::bad_alloc when there is none. FreePages unlocks and frees what
// AllocatePages gave, which the caller has wiped.
std::span<char> AllocatePages(std::size_t size);
void FreePages(std::span<char> pages) noexcept;

// The longest line kept; a longer one is still counted, byte for byte, so that
// it can be refused with its true length.
inline constexpr std::size_t kLineCapacity = 1024;

struct Line {
  Line() noexcept { LockInMemory(data); }
  Line(const Line&) = delete;
  Line& operator=(const Line&) = delete;

  std::size_t number = 0;  // 1-based
  std::size_t length = 0;  // bytes, after the line ending is stripped
  bool hasZero = false;    // a zero byte somewhere in the line
  // The first min(length, kLineCapacity) bytes, followed by a zero.
  std::string_view Text() const noexcept { return {data.data(), Stored()}; }
  std::size_t Stored() const noexcept { return length < kLineCapacity ? length : kLineCapacity; }
  std::array<char, kLineCapacity + 1> data{};
};

enum class ReadResult { kLine, kEnd, kError };

// A file descriptor and a buffer of the bytes on their way through it, which
// may be passwords: the buffer is wiped when done, and neither is copied.
struct DescriptorBuffer {
  explicit DescriptorBuffer(int descriptor) noexcept : fd(descriptor) { LockInMemory(buffer); }
  DescriptorBuffer(const DescriptorBuffer&) = delete;
  DescriptorBuffer& operator=(const DescriptorBuffer&) = delete;
  ~DescriptorBuffer();

  int fd;
  std::array<char, 4096> buffer{};
};

// Buffered writes to a file descriptor; a failed write is remembered.
class Output {
 public:
  explicit Output(int fd) noexcept : io_(fd) {}

  void Write(std::string_view bytes) noexcept;
  // Returns false when any write so far has failed.
  bool Flush() noexcept;

 private:
  DescriptorBuffer io_;
  bool failed_ = false;
  std::size_t used_ = 0;
};

// Reads lines from a file descriptor; exactly one trailing LF or CRLF is
// stripped from each, and a last line without LF counts as a line. The bytes
// of each line are wiped from its buffer once the line is taken.
class LineReader {
 public:
  // |answers|, when given, is flushed before each read that may wait for more
  // input, so that a program that writes a line and waits for the answer gets
  // it before it writes the next.
  explicit LineReader(int fd, Output* answers = nullptr) noexcept : io_(fd), answers_(answers) {}

  // Wipes |line| first, so that the last one is gone before the wait for the
  // next.
  ReadResult Next(Line& line) noexcept;

 private:
  bool Fill() noexcept;
  DescriptorBuffer io_;
  Output* answers_;
  std::size_t number_ = 0;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  bool eof_ = false;
  bool error_ = false;
};

// Writes all of |bytes| to |fd|, retrying short writes; false on an error.
bool WriteAll(int fd, std::string_view bytes) noexcept;

// The message for an output that could not be written.
inline constexpr std::string_view kCannotWriteOutput = "cannot write to standard output";

// Wipes a line buffer.
void WipeLine(Line& line) noexcept;

// A growable buffer for contents that may hold passwords, in pages of its own
// (AllocatePages): each copy left behind when it grows is wiped, and so is the
// last one.
class SecretBuffer {
 public:
  SecretBuffer() = default;
  SecretBuffer(const SecretBuffer&) = delete;
  SecretBuffer& operator=(const SecretBuffer&) = delete;
  ~SecretBuffer();

  void Append(std::string_view more);
  // Room for at least |size| more bytes after the contents, for a read to
  // fill; Extend(n) then takes the first |n| of them into the contents.
  std::span<char> Room(std::size_t size);
  void Extend(std::size_t n) noexcept { size_ += n; }
  std::string_view View() const noexcept { return {pages_.data(), size_}; }

 private:
  std::span<char> pages_;
  std::size_t size_ = 0;
};

// ForEachLine calls |each(number, line, hasLf)| for every line of |bytes|, in
// order, with |line| lacking its LF and |number| counting from 1; it stops when
// |each| returns false. A last line without LF counts; nothing follows a final
// LF.
template <typename Function>
void ForEachLine(std::string_view bytes, Function each) {
  std::size_t number = 0;
  while (!bytes.empty()) {
    const std::size_t end = bytes.find('\n');
    const std::string_view line = bytes.substr(0, end);
    if (!each(++number, line, end != std::string_view::npos)) {
      return;
    }
    bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
  }
}

// ReadAll appends what |fd| gives, up to its end, to |into|. It returns what
// went wrong, for a message, or nothing.
std::optional<std::string> ReadAll(int fd, SecretBuffer& into);

// The text of the current errno, for a message.
std::string ErrnoText();

// "cannot read: |why|", the message for input that could not be read.
std::string CannotRead(std::string_view why);

}  // namespace razodaruvi::tool

#endif  // RAZODARUVI_TOOLS_IO_HPP_
