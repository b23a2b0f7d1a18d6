/*
 * Decodes a raw DEFLATE stream into a ReferenceRun by reading block headers and handing each block
 * to stored, fixed or dynamic decoding. Build turns code lengths into a tree of lookup tables
 * owned by a TableSet, each entry either a leaf (literal, end, or a base value with its extra-bit
 * count) or a link to a subtable. Walk follows those links against a least-significant-first bit
 * buffer. Output passes through a 32 KB circular window that goes into the result whenever it
 * fills, and once more for its remainder after a final block decodes. Result 0 is success, 1
 * truncated or malformed input, 2 block type 3 or an over-subscribed code.
 */
#include "support/inflate_reference.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace {

// Entry ops: 0-13 are the extra-bit count of a base/extra leaf, OP_END and OP_LITERAL are leaves,
// 17 and up link to a subtable indexed by op - 16 bits, and OP_INVALID marks slots no code
// reaches.
enum { OP_END = 15, OP_LITERAL = 16, OP_INVALID = 99 };

struct Entry {
  uint8_t op = OP_INVALID;
  uint8_t bits = 0;
  uint16_t value = 0;
  const Entry *sub = nullptr;
};

typedef std::vector<std::unique_ptr<Entry[]>> TableSet;

// RFC 1951 length bases and extra-bit counts for symbols 257-287; the last two extra slots hold
// OP_INVALID, so Walk rejects symbols 286 and 287.
const uint16_t kLengthBase[31] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27, 31,
                                  35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258, 0,  0};
const uint16_t kLengthExtra[31] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2,
                                   3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0, 99, 99};
const uint16_t kDistanceBase[30] = {1,    2,    3,    4,    5,    7,     9,     13,    17,  25,
                                    33,   49,   65,   97,   129,  193,   257,   385,   513, 769,
                                    1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const uint16_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                     6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
const unsigned kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// 0 complete, 1 incomplete, 2 over-subscribed. rows: how many base/extra rows exist.
int Build(const unsigned *lengths, unsigned n, unsigned simple, const uint16_t *base,
          const uint16_t *extra, unsigned rows, TableSet &set, const Entry *&root, unsigned &bits) {
  // c[L] counts symbols of code length L, so every length passed in must be 0-16.
  unsigned c[17] = {};
  for (unsigned i = 0; i < n; i++) c[lengths[i]]++;
  // No codes at all: no table and a width of 0, reported as complete; callers decide whether that
  // is acceptable.
  if (c[0] == n) {
    root = nullptr;
    bits = 0;
    return 0;
  }
  unsigned min = 1, max = 16;
  while (!c[min]) min++;
  while (!c[max]) max--;
  // On entry bits is the wanted root width; it is clamped to [min, max] here and overwritten with
  // the width actually built at the end.
  if (bits < min) bits = min;
  if (bits > max) bits = max;
  // Counts unused patterns level by level: lengths {1,2,2} give left 2-1=1, doubled to 2, minus 2
  // = 0, complete; {1,1,1} give 2-3 < 0, over-subscribed.
  int left = 1 << min;
  for (unsigned L = min; L < max; L++) {
    left -= int(c[L]);
    if (left < 0) return 2;
    left <<= 1;
  }
  left -= int(c[max]);
  if (left < 0) return 2;
  // An incomplete code gets dummy codes of the longest length so the fill below reaches every
  // slot; those have no symbol and stay OP_INVALID.
  c[max] += unsigned(left);
  std::vector<unsigned> symbols;
  for (unsigned L = 1; L <= 16; L++)
    for (unsigned i = 0; i < n; i++)
      if (lengths[i] == L) symbols.push_back(i);
  // Length of the end-of-block code for literal/length tables; 16 otherwise, and since w + j never
  // exceeds max, a table is then never cut.
  const unsigned eob = n > 256 ? lengths[256] : 16;

  // h is the current level (-1 before the root), w the code bits covered by the levels above it,
  // and code the next code kept bit-reversed, so its low bits are the first bits read.
  int h = -1;
  unsigned w = 0, code = 0, widths[18] = {}, patterns[18] = {};
  Entry *tables[18] = {};
  size_t p = 0;
  for (unsigned k = min; k <= max; k++) {
    for (unsigned a = c[k]; a > 0; a--) {
      while (k > w + (h < 0 ? 0 : widths[h])) {
        w += h < 0 ? 0 : widths[h];
        h++;
        // A table is never wider than the requested root width or the bits left up to the longest
        // code.
        const unsigned z = max - w < bits ? max - w : bits;
        unsigned j = k - w;
        // f is the slots left free at j bits after the a remaining codes of length k; the table
        // widens one bit at a time while longer codes still leave slots free, up to z.
        int f = (1 << j) - int(a);
        if (f > 0)
          for (unsigned L = k + 1;; L++) {
            if (++j >= z) break;
            f <<= 1;
            if (int(c[L]) >= f) break;
            f -= int(c[L]);
          }
        // A table that would reach past the end-of-block code's length while starting below it is
        // cut to end exactly there.
        if (w + j > eob && w < eob) j = eob - w;
        set.emplace_back(new Entry[size_t(1) << j]);
        tables[h] = set.back().get();
        widths[h] = j;
        // Kept so the climb at the bottom of the loop can tell when the next code no longer shares
        // this table's prefix.
        patterns[h] = code & ((1u << w) - 1);
        if (h == 0) {
          root = tables[0];
        } else {
          // The parent slot reached by the parent's own index bits becomes a link: drop the
          // parent's width, then index the new table with j bits.
          Entry link;
          link.op = uint8_t(16 + j);
          link.bits = uint8_t(widths[h - 1]);
          link.sub = tables[h];
          tables[h - 1][(code & ((1u << w) - 1)) >> (w - widths[h - 1])] = link;
        }
      }
      // A dummy code, or a symbol beyond the base/extra rows, keeps the default OP_INVALID op.
      Entry r;
      r.bits = uint8_t(k - w);
      if (p < symbols.size()) {
        const unsigned s = symbols[p++];
        if (s < simple) {
          // With simple=19 every code-length symbol is below 256, so it becomes OP_LITERAL
          // carrying its number.
          r.op = s < 256 ? OP_LITERAL : OP_END;
          r.value = uint16_t(s);
        } else if (s - simple < rows) {
          r.op = uint8_t(extra[s - simple]);
          r.value = base[s - simple];
        }
      }
      // Copies the leaf into every slot whose low k-w bits equal the code: width 9 with k-w = 7
      // fills 4 slots, 128 apart.
      for (unsigned j = code >> w; j < (1u << widths[h]); j += 1u << (k - w)) tables[h][j] = r;
      // Adds one in reversed bit order by clearing set bits from bit k-1 downward and setting the
      // first clear one: with k=3, 011 becomes 111.
      unsigned bit = 1u << (k - 1);
      while (code & bit) {
        code ^= bit;
        bit >>= 1;
      }
      code ^= bit;
      while ((code & ((1u << w) - 1)) != patterns[h]) {
        h--;
        w -= widths[h];
      }
    }
  }
  bits = widths[0];
  // Incomplete codes are flagged, except a lone code of length 1, which counts as complete; its
  // other pattern is left as an OP_INVALID slot.
  return left != 0 && max != 1 ? 1 : 0;
}

// in is held by reference, so the stream must outlive the Decoder.
struct Decoder {
  const std::string &in;
  size_t next = 0;
  uint32_t buffer = 0, count = 0;
  uint8_t window[32768] = {};
  uint32_t pos = 0;
  std::string out;

  explicit Decoder(const std::string &stream) : in(stream) {}

  // Tops the buffer up a byte at a time until n bits are held; returns false when input runs out
  // first.
  bool Need(unsigned n) {
    while (count < n) {
      if (next >= in.size()) return false;
      buffer |= uint32_t(uint8_t(in[next++])) << count;
      count += 8;
    }
    return true;
  }
  void Drop(unsigned n) {
    buffer >>= n;
    count -= n;
  }
  // The window is also the back-reference history; each time it fills, its 32 KB go to out and
  // writing wraps to the start.
  void Put(uint8_t byte) {
    window[pos++] = byte;
    if (pos == 32768) {
      out.append(reinterpret_cast<const char *>(window), 32768);
      pos = 0;
    }
  }
  // Walks a table set: false on missing bits or an invalid entry.
  bool Walk(const Entry *table, unsigned bits, Entry &e) {
    // Indexes the root with its width; for each link it drops the bits that level used and indexes
    // the subtable with op - 16 more bits; the leaf's own bits are dropped last.
    if (!Need(bits)) return false;
    e = table[buffer & ((1u << bits) - 1)];
    while (e.op > 16) {
      if (e.op == OP_INVALID) return false;
      Drop(e.bits);
      const unsigned more = e.op - 16u;
      if (!Need(more)) return false;
      e = e.sub[buffer & ((1u << more) - 1)];
    }
    Drop(e.bits);
    return true;
  }
  // Returns 0 at end of block and 1 on any failure; for length and distance leaves op is the
  // extra-bit count and value the base.
  int Symbols(const Entry *lit, unsigned lw, const Entry *dist, unsigned dw) {
    for (;;) {
      Entry e;
      if (!Walk(lit, lw, e)) return 1;
      if (e.op == OP_LITERAL) {
        Put(uint8_t(e.value));
        continue;
      }
      if (e.op == OP_END) return 0;
      if (!Need(e.op)) return 1;
      unsigned length = e.value + (buffer & ((1u << e.op) - 1));
      Drop(e.op);
      if (!Walk(dist, dw, e)) return 1;
      if (!Need(e.op)) return 1;
      // The copy below reads window[(pos - distance) & 32767] one byte at a time, so an
      // overlapping copy with distance 1 and length 5 repeats the last byte five times.
      const unsigned distance = e.value + (buffer & ((1u << e.op) - 1));
      Drop(e.op);
      while (length--) Put(window[(pos - distance) & 32767]);
    }
  }
  // Bytes enter the buffer whole, so Drop(count % 8) discards the rest of the current byte; LEN
  // must then equal the complement of NLEN before LEN bytes are copied.
  int Stored() {
    Drop(count % 8);
    if (!Need(16)) return 1;
    const unsigned length = buffer & 0xFFFF;
    Drop(16);
    if (!Need(16)) return 1;
    if (length != (~buffer & 0xFFFF)) return 1;
    Drop(16);
    for (unsigned i = 0; i < length; i++) {
      if (!Need(8)) return 1;
      Put(uint8_t(buffer));
      Drop(8);
    }
    return 0;
  }
  int Fixed() {
    unsigned lengths[288];
    // The fixed code from RFC 1951: 8, 9, 7 and 8 bits for symbols 0-143, 144-255, 256-279 and
    // 280-287.
    for (unsigned s = 0; s < 288; s++) lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
    TableSet set;
    const Entry *lit, *dist;
    unsigned lw = 7, dw = 5;
    Build(lengths, 288, 257, kLengthBase, kLengthExtra, 31, set, lit, lw);
    // Reuses the first 30 entries of lengths; the literal tables have already been built from
    // them.
    for (unsigned s = 0; s < 30; s++) lengths[s] = 5;
    Build(lengths, 30, 0, kDistanceBase, kDistanceExtra, 30, set, dist, dw);
    return Symbols(lit, lw, dist, dw) ? 1 : 0;
  }
  int Dynamic() {
    if (!Need(5)) return 1;
    const unsigned nl = 257 + (buffer & 31);
    Drop(5);
    if (!Need(5)) return 1;
    const unsigned nd = 1 + (buffer & 31);
    Drop(5);
    if (!Need(4)) return 1;
    const unsigned nc = 4 + (buffer & 15);
    Drop(4);
    unsigned lengths[320] = {};
    for (unsigned i = 0; i < nc; i++) {
      if (!Need(3)) return 1;
      lengths[kOrder[i]] = buffer & 7;
      Drop(3);
    }
    TableSet set;
    const Entry *table;
    unsigned cw = 7;
    int r = Build(lengths, 19, 19, nullptr, nullptr, 0, set, table, cw);
    // A code-length code with no codes at all is refused, as an incomplete one is.
    if (r == 0 && cw == 0) r = 1;
    if (r) return r;
    const unsigned total = nl + nd;
    unsigned i = 0, previous = 0;
    while (i < total) {
      if (!Need(cw)) return 1;
      const Entry e = table[buffer & ((1u << cw) - 1)];
      Drop(e.bits);
      if (e.op == OP_INVALID) return 1;  // a code no symbol has
      const unsigned s = e.value;
      // Symbols 0-15 are lengths themselves; 16 repeats the previous length 3-6 times, 17 and 18
      // write 3-10 and 11-138 zeros.
      if (s < 16) {
        lengths[i++] = previous = s;
        continue;
      }
      unsigned repeat, value = 0;
      if (s == 16) {
        if (!Need(2)) return 1;
        repeat = 3 + (buffer & 3);
        Drop(2);
        value = previous;
      } else if (s == 17) {
        if (!Need(3)) return 1;
        repeat = 3 + (buffer & 7);
        Drop(3);
      } else {
        if (!Need(7)) return 1;
        repeat = 11 + (buffer & 127);
        Drop(7);
      }
      // A run may cross from literal into distance lengths but not past nl + nd.
      if (i + repeat > total) return 1;
      while (repeat--) lengths[i++] = value;
      previous = value;
    }
    const Entry *lit, *dist;
    unsigned lw = 9, dw = 6;
    // The literal/length code must be complete and non-empty.
    r = Build(lengths, nl, 257, kLengthBase, kLengthExtra, 31, set, lit, lw);
    if (r == 0 && lw == 0) r = 1;
    if (r) return r;
    // The distance code may be incomplete, and may be empty only when nl is 257, since then no
    // length symbol can ask for a distance.
    r = Build(lengths + nl, nd, 0, kDistanceBase, kDistanceExtra, 30, set, dist, dw);
    if (dw == 0 && nl > 257) return 1;
    if (r > 1) return r;
    return Symbols(lit, lw, dist, dw) ? 1 : 0;
  }
};

}  // namespace

ReferenceRun ReferenceInflate(const std::string &stream) {
  // On the heap, which keeps the 32 KB window off the stack.
  std::unique_ptr<Decoder> d(new Decoder(stream));
  ReferenceRun run;
  for (;;) {
    if (!d->Need(1)) {
      run.result = 1;
      break;
    }
    const bool last = d->buffer & 1;
    d->Drop(1);
    if (!d->Need(2)) {
      run.result = 1;
      break;
    }
    const unsigned type = d->buffer & 3;
    d->Drop(2);
    int r = type == 0 ? d->Stored() : type == 1 ? d->Fixed() : type == 2 ? d->Dynamic() : 2;
    if (r) {
      run.result = r;
      break;
    }
    // Only after the last block decodes is the partial window appended; on failure, output holds
    // only the full windows already flushed. Bytes after the final block are ignored.
    if (last) {
      d->out.append(reinterpret_cast<const char *>(d->window), d->pos);
      run.result = 0;
      break;
    }
  }
  run.output = d->out;
  return run;
}
