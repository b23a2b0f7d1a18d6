// The temporary result written as it is made: a buffer of a few hundred KB in front of the
// file keeps the system calls few while memory stays small.
#include <cstring>

#include "maker.h"
#include "maker_platform.h"

namespace {
const size_t kBufferSize = 1 << 20;

[[noreturn]] void Fail(const OutputFile &out) {
  throw MakerError("cannot write " + out.name + ": " + LastErrorText());
}

void WriteAll(const OutputFile &out, const char *data, size_t size, uint64_t at) {
  if (!WriteFileAt(out.handle, data, size, at)) Fail(out);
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
  if (!TruncateFile(out.handle, at)) Fail(out);
  out.flushed = at;
}
