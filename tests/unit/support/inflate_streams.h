// Hand-made DEFLATE streams and a way to run the decoder on them as one or more entries of a
// run, each entry's data read from a file in 8 KB blocks just as from an archive.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Writes bits least significant first, and Huffman codes most significant bit first.
struct BitWriter {
  std::string bytes;
  uint32_t pending = 0;
  int pendingBits = 0;
  void Bits(uint32_t value, int count);
  void Code(uint32_t code, int length);
  void AlignToByte();
  std::string Finish();  // pads the last byte with zero bits
};

// The canonical codes of RFC 1951 for the given code lengths (0: symbol has no code).
std::vector<uint32_t> CanonicalCodes(const std::vector<int> &lengths);

// A dynamic block header: counts taken from the sizes of the two length lists, code lengths
// sent one symbol each (no repeat codes) with the given code-length code.
struct DynamicCode {
  std::vector<int> litLengths;
  std::vector<int> distLengths;
  std::vector<uint32_t> litCodes;
  std::vector<uint32_t> distCodes;
};
DynamicCode WriteDynamicHeader(BitWriter &out, bool last, const std::vector<int> &litLengths,
                               const std::vector<int> &distLengths);
void PutSymbol(BitWriter &out, const std::vector<uint32_t> &codes, const std::vector<int> &lengths,
               int symbol);

struct InflateRun {
  int result = -1;
  std::string output;  // what reached the output file through FlushWindow
  int pumps = 0;
};

// Runs the decoder on each stream as one entry of the same run; stopAtPump as in the front double.
std::vector<InflateRun> InflateEntries(const std::vector<std::string> &streams, int stopAtPump = 0);
InflateRun InflateOne(const std::string &stream, int stopAtPump = 0);

// zlib's raw deflate with the given level and strategy, and zlib's raw inflate.
std::string ZlibDeflate(const std::string &data, int level, int strategy);
std::string ZlibInflate(const std::string &stream);
