/*
 * Builds DEFLATE bit streams by hand and runs the program's decoder, or zlib, over them. BitWriter
 * packs bits into bytes; CanonicalCodes turns code lengths into codes; WriteDynamicHeader emits a
 * dynamic block header and returns the codes that PutSymbol then writes the block's symbols with.
 * InflateEntries feeds each stream to InflateEntry as one entry of a shared run, read from a
 * temporary file, and collects its result, output and pump count.
 */
#include "support/inflate_streams.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "core/input.h"
#include "decode/inflate.h"
#include "engine/run.h"
#include "support/front_double.h"
#include "support/scratch.h"

void BitWriter::Bits(uint32_t value, int count) {
  for (int i = 0; i < count; i++) {
    // pending fills from bit 0 upward; each full byte is pushed and the collector cleared.
    pending |= ((value >> i) & 1) << pendingBits;
    if (++pendingBits == 8) {
      bytes.push_back(char(pending));
      pending = 0;
      pendingBits = 0;
    }
  }
}

void BitWriter::Code(uint32_t code, int length) {
  // Huffman codes go out most significant bit first, one bit at a time through Bits, as DEFLATE
  // sends them.
  for (int i = length - 1; i >= 0; i--) Bits((code >> i) & 1, 1);
}

void BitWriter::AlignToByte() {
  if (pendingBits) Bits(0, 8 - pendingBits);
}

std::string BitWriter::Finish() {
  AlignToByte();
  return bytes;
}

std::vector<uint32_t> CanonicalCodes(const std::vector<int> &lengths) {
  int count[17] = {};
  for (int length : lengths) count[length]++;
  // Length-0 symbols get no code and must not move the first code of length 1.
  count[0] = 0;
  uint32_t next[17] = {};
  uint32_t code = 0;
  for (int bits = 1; bits <= 16; bits++) {
    // lengths {2,1,3,3} give next[1]=0, next[2]=2, next[3]=6, so symbol 1 is 0, symbol 0 is 10,
    // and symbols 2 and 3 are 110 and 111.
    code = (code + count[bits - 1]) << 1;
    next[bits] = code;
  }
  std::vector<uint32_t> codes(lengths.size());
  for (size_t s = 0; s < lengths.size(); s++)
    if (lengths[s]) codes[s] = next[lengths[s]]++;
  return codes;
}

void PutSymbol(BitWriter &out, const std::vector<uint32_t> &codes, const std::vector<int> &lengths,
               int symbol) {
  out.Code(codes[size_t(symbol)], lengths[size_t(symbol)]);
}

DynamicCode WriteDynamicHeader(BitWriter &out, bool last, const std::vector<int> &litLengths,
                               const std::vector<int> &distLengths) {
  static const int kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  // Code-length code: every length 0-15 with 4 bits, 16-18 unused (a complete code).
  std::vector<int> precode(19, 0);
  for (int s = 0; s < 16; s++) precode[size_t(s)] = 4;
  const std::vector<uint32_t> precodeCodes = CanonicalCodes(precode);
  out.Bits(last ? 1 : 0, 1);
  out.Bits(2, 2);
  // HLIT and HDIST are the list sizes minus 257 and minus 1 in 5 bits, so the lists need 257-288
  // and 1-32 entries.
  out.Bits(uint32_t(litLengths.size() - 257), 5);
  out.Bits(uint32_t(distLengths.size() - 1), 5);
  // HCLEN 15 sends all 19 code-length lengths, 3 bits each in kOrder sequence.
  out.Bits(19 - 4, 4);
  for (int i = 0; i < 19; i++) out.Bits(uint32_t(precode[size_t(kOrder[i])]), 3);
  // Each length is sent as its own code-length symbol, so every length must be 0-15.
  for (int length : litLengths) PutSymbol(out, precodeCodes, precode, length);
  for (int length : distLengths) PutSymbol(out, precodeCodes, precode, length);
  return DynamicCode{litLengths, distLengths, CanonicalCodes(litLengths), CanonicalCodes(distLengths)};
}

std::vector<InflateRun> InflateEntries(const std::vector<std::string> &streams, int stopAtPump) {
  // Works on the shared globals: the input buffer is allocated once for all entries, and the code
  // tables are freed only after the last one.
  ResetFrontAndApp();
  g_front.stopAtPump = stopAtPump;
  ResetRun(&g_run, &g_runOptions);
  AllocateInputBuffer(&g_run.input);
  const std::string root = MakeTempFolder("vsfx-inflate");
  const std::string inPath = root + "/in.bin", outPath = root + "/out.bin";
  std::vector<InflateRun> runs;
  for (const std::string &stream : streams) {
    WriteBytes(inPath, stream);
    g_run.input.file = FileOpen(inPath.c_str(), "rb");
    // Nothing buffered yet: the first byte taken reads the file's first block.
    g_run.input.count = 0;
    g_run.input.blockOffset = -INPUT_BLOCK_SIZE;
    StartEntryData(&g_run.input, int32_t(stream.size()));
    EntryOutput *const output = &g_run.output;
    StartEntryOutput(output, ~uint64_t(0));  // the decoder alone has no limit
    output->file = FileOpen(outPath.c_str(), "wb");
    // Counted as a difference, so pumps is per entry.
    const int pumpsBefore = g_front.pumpCount;
    InflateRun run;
    run.result = InflateEntry(&g_run.decoder);
    run.pumps = g_front.pumpCount - pumpsBefore;
    FileClose(output->file);
    FileClose(g_run.input.file);
    run.output = ReadBytes(outPath);
    runs.push_back(run);
  }
  FreeCodeTables(&g_run.decoder);
  FreeInputBuffer(&g_run.input);
  std::remove(inPath.c_str());
  std::remove(outPath.c_str());
  rmdir(root.c_str());
  return runs;
}

InflateRun InflateOne(const std::string &stream, int stopAtPump) {
  return InflateEntries({stream}, stopAtPump)[0];
}

std::string ZlibDeflate(const std::string &data, int level, int strategy) {
  z_stream stream{};
  // Window bits -15 select raw deflate with no zlib header or trailer; the memory level is 9.
  deflateInit2(&stream, level, Z_DEFLATED, -15, 9, strategy);
  // deflateBound plus slack lets one Z_FINISH call finish the stream; the string is then cut to
  // total_out.
  std::string out(deflateBound(&stream, uLong(data.size())) + 64, 0);
  stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
  stream.avail_in = uInt(data.size());
  stream.next_out = reinterpret_cast<Bytef *>(&out[0]);
  stream.avail_out = uInt(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

std::string ZlibInflate(const std::string &input) {
  z_stream stream{};
  // Raw inflate in 64 KB chunks until inflate returns anything but Z_OK, stream end or error
  // alike, so a broken stream yields what was decoded before the break.
  inflateInit2(&stream, -15);
  stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(input.data()));
  stream.avail_in = uInt(input.size());
  std::string out;
  char chunk[65536];
  int status;
  do {
    stream.next_out = reinterpret_cast<Bytef *>(chunk);
    stream.avail_out = sizeof chunk;
    status = inflate(&stream, Z_NO_FLUSH);
    out.append(chunk, sizeof chunk - stream.avail_out);
  } while (status == Z_OK);
  inflateEnd(&stream);
  return out;
}
