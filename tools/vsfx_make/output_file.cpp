// The temporary result written as it is made: a buffer of a few hundred KB in front of the
// file keeps the system calls few while memory stays small.
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "maker.h"

namespace {
const size_t kBufferSize = 1 << 20;

[[noreturn]] void Fail(const OutputFile &out) {
  throw MakerError("cannot write " + out.name + ": " + std::strerror(errno));
}

void WriteAll(const OutputFile &out, const char *data, size_t size, uint64_t at) {
  while (size > 0) {
    ssize_t n = pwrite(out.fd, data, size, off_t(at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) Fail(out);
    data += n;
    size -= size_t(n);
    at += uint64_t(n);
  }
}
}  // namespace

void OutputFlush(OutputFile &out) {
  WriteAll(out, out.buffer.data(), out.buffer.size(), out.flushed);
  out.flushed += out.buffer.size();
  out.buffer.clear();
}

void OutputWrite(OutputFile &out, const void *data, size_t size) {
  if (out.buffer.size() + size > kBufferSize) OutputFlush(out);
  if (size >= kBufferSize) {
    WriteAll(out, static_cast<const char *>(data), size, out.flushed);
    out.flushed += size;
    return;
  }
  out.buffer.append(static_cast<const char *>(data), size);
}

uint64_t OutputPosition(const OutputFile &out) { return out.flushed + out.buffer.size(); }

void OutputPatch(OutputFile &out, uint64_t at, const std::string &bytes) {
  if (at >= out.flushed) {
    std::memcpy(&out.buffer[size_t(at - out.flushed)], bytes.data(), bytes.size());
    return;
  }
  OutputFlush(out);
  WriteAll(out, bytes.data(), bytes.size(), at);
}

void OutputTruncate(OutputFile &out, uint64_t at) {
  OutputFlush(out);
  if (ftruncate(out.fd, off_t(at)) != 0) Fail(out);
  out.flushed = at;
}
