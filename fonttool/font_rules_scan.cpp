/*
 * Searches a body of text chunk by chunk for short byte signatures and turns the hits into two
 * lists of positions. ScanChunk drives the work: the widest search the build and processor allow
 * goes first, and each narrower one resumes at the position the last one returned, down to single
 * bytes. Fixed replacements are compared in full at once by ExamineFixed, while family hits are
 * queued unchecked and compared only when NextFamily takes them. All the searches visit positions
 * in ascending order, which keeps both lists sorted.
 */
#include "font_rules_scan.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if TESSARY_SCAN_AVX2
#include <immintrin.h>
#endif

namespace fonttool::internal {

namespace {

// The test of `pos` comes first so that the subtraction cannot wrap. It also rejects family
// candidates whose start wrapped below zero: a "y:" at position 3 gives 3 - 10, a huge unsigned
// number beyond any body.
bool HasAt(std::string_view body, std::size_t pos, std::string_view text) {
  return pos <= body.size() && body.size() - pos >= text.size() &&
         std::memcmp(body.data() + pos, text.data(), text.size()) == 0;
}

// Three adjacent bytes that stand at `offset` in each candidate.  The family
// takes any third byte.  The first bytes have distinct low four bits.
struct Signature {
  char first, second, third;
  std::size_t offset;
};
constexpr Signature kFamilySignature = {'y', ':', 0, 10};  // font-famil|y:
constexpr Signature kFixedSignatures[] = {
    {'l', 'l', ';', 13},  // font-size:sma|ll;
    {'u', 'm', ';', 14},  // font-size:medi|um;  (also before the empty line's end)
    {'g', 'e', ';', 13},  // font-size:lar|ge;
    {'r', ' ', '/', 9},   // 10pt;"><b|r /></span></p>
    {'-', 'h', 'e', 4},   // line|-he|ight
    {'p', ':', '1', 9},   // margin-to|p:1|2px; margin-bottom:12px;
};

}  // namespace

// Keeps only a view, so the text must outlive the scanner; nothing is searched until the first
// request.
CandidateScanner::CandidateScanner(std::string_view body) : body_(body) {}

// Candidates before `pos` or failing the full comparison are dropped for good, so `pos` must not
// go backwards between calls. The one returned stays at the head of the queue, and asking again
// with the same `pos` returns it again.
std::size_t CandidateScanner::NextFamily(std::size_t pos, std::size_t scan_until) {
  const std::size_t n = body_.size();
  for (;;) {
    for (; family_head_ < family_count_; ++family_head_) {
      const std::size_t start = families_[family_head_];
      if (start >= pos && HasAt(body_, start, kFamilyText)) return start;
    }
    family_head_ = family_count_ = 0;
    // Tested before `scan_until`, so an exhausted body gives npos even when `scan_until` lies
    // beyond its end.
    if (front_ >= n) return std::string_view::npos;
    if (front_ >= scan_until) return kNotYet;
    ScanChunk();
  }
}

// The first signature byte alone selects the kind; each offset here must equal the one in
// kFixedSignatures, or the comparison starts at the wrong byte.
void CandidateScanner::ExamineFixed(std::size_t pos) {
  const std::string_view b = body_;
  FixedKind kind;
  std::size_t offset;
  switch (b[pos]) {
    case 'l':
      kind = kFixedSmall;
      offset = 13;
      break;
    case 'u':
      kind = kFixedMedium;
      offset = 14;
      break;
    case 'g':
      kind = kFixedLarge;
      offset = 13;
      break;
    case 'r':
      kind = kFixedBreak;
      offset = 9;
      break;
    case '-':
      kind = kFixedLineHeight;
      offset = 4;
      break;
    case 'p':
      kind = kFixedMargin;
      offset = 9;
      break;
    default:
      return;
  }
  if (pos < offset) return;
  const std::size_t start = pos - offset;
  // Both medium texts share the signature "um;", so the longer is tried first. The "r /" inside
  // that longer match adds no second entry: nine bytes before it stands "dium;", not "10pt;".
  if (kind == kFixedMedium && HasAt(b, start, kFixedTexts[kFixedMediumBeforeBreak].from)) {
    kind = kFixedMediumBeforeBreak;
  }
  if (!HasAt(b, start, kFixedTexts[kind].from)) return;
  // Matches never overlap (see the header); the check only keeps a broken
  // invariant from producing overlapping output.
  if (fixed_head_ < fixed_.size() && start < fixed_.back().end()) return;
  // Appending keeps the starts in order, because each signature lies inside its own match and
  // matches are disjoint.
  fixed_.push_back({start, kind});
}

void CandidateScanner::ScanBytes(std::size_t from, std::size_t to) {
  const char* p = body_.data();
  const std::size_t n = body_.size();
  for (std::size_t i = from; i < to; ++i) {
    // Bytes past the end read as NUL, which is the second byte of no signature, so a signature cut
    // off by the end is not reported.
    const char second = i + 1 < n ? p[i + 1] : '\0';
    const char third = i + 2 < n ? p[i + 2] : '\0';
    if (p[i] == kFamilySignature.first && second == kFamilySignature.second) {
      families_[family_count_++] = i - kFamilySignature.offset;  // checked when taken
      continue;
    }
    for (const Signature& s : kFixedSignatures) {
      if (p[i] == s.first && second == s.second && third == s.third) ExamineFixed(i);
    }
  }
}

#if defined(__SSE2__)
// 16 positions at a time; each position needs the bytes up to 2 after it.
std::size_t CandidateScanner::ScanSse2(std::size_t i, std::size_t end) {
  const char* p = body_.data();
  const std::size_t n = body_.size();
  // The load at i + 2 reads up to i + 17, hence 18 remaining bytes for 16 positions.
  while (i < end && n - i >= 18) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 1));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 2));
    const __m128i family = _mm_and_si128(_mm_cmpeq_epi8(a, _mm_set1_epi8(kFamilySignature.first)),
                                         _mm_cmpeq_epi8(b, _mm_set1_epi8(kFamilySignature.second)));
    __m128i fixed = _mm_setzero_si128();
    for (const Signature& s : kFixedSignatures) {
      const __m128i m = _mm_and_si128(_mm_cmpeq_epi8(a, _mm_set1_epi8(s.first)),
                                      _mm_cmpeq_epi8(b, _mm_set1_epi8(s.second)));
      fixed = _mm_or_si128(fixed, _mm_and_si128(m, _mm_cmpeq_epi8(c, _mm_set1_epi8(s.third))));
    }
    unsigned fixed_mask = static_cast<unsigned>(_mm_movemask_epi8(fixed));
    while (fixed_mask != 0) {
      ExamineFixed(i + static_cast<unsigned>(__builtin_ctz(fixed_mask)));
      // Clears the lowest set bit, so hits are examined from left to right.
      fixed_mask &= fixed_mask - 1;
    }
    unsigned family_mask = static_cast<unsigned>(_mm_movemask_epi8(family));
    while (family_mask != 0) {
      families_[family_count_++] =
          i + static_cast<unsigned>(__builtin_ctz(family_mask)) - kFamilySignature.offset;
      family_mask &= family_mask - 1;
    }
    i += 16;
  }
  return i;
}
#endif

#if TESSARY_SCAN_AVX2
namespace {

// The signature whose first byte has low four bits k is in lane k of these
// tables; an unused lane holds 0, which no byte with other low bits equals.
struct SignatureLanes {
  char first[16] = {}, second[16] = {}, third[16] = {}, any_third[16] = {};
  constexpr SignatureLanes() {
    // Lane 0 belongs to 'p' (0x70), so NUL bytes, which also look up lane 0, match nothing.
    auto put = [this](const Signature& s, bool any) {
      const int k = s.first & 0x0F;
      first[k] = s.first;
      second[k] = s.second;
      third[k] = s.third;
      any_third[k] = any ? static_cast<char>(-1) : 0;
    };
    put(kFamilySignature, true);
    for (const Signature& s : kFixedSignatures) put(s, false);
  }
};
constexpr SignatureLanes kLanes;

// The AVX2 shuffle looks up within each 128-bit half separately, so both halves need a copy of the
// 16-byte table.
__attribute__((target("avx2"))) inline __m256i Lanes(const char* table) {
  return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table)));
}

// The candidates among the 32 positions at p: families and fixed matches.
__attribute__((target("avx2"))) inline void Candidates32(const char* p, __m256i first,
                                                         __m256i second, __m256i third,
                                                         __m256i any_third, unsigned& family,
                                                         unsigned& fixed) {
  const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
  const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 2));
  // Masking to 0 to 15 also clears the top bit, which would make the shuffle return 0 instead of a
  // table entry.
  const __m256i k = _mm256_and_si256(a, _mm256_set1_epi8(0x0F));
  const __m256i m =
      _mm256_and_si256(_mm256_and_si256(_mm256_cmpeq_epi8(a, _mm256_shuffle_epi8(first, k)),
                                        _mm256_cmpeq_epi8(b, _mm256_shuffle_epi8(second, k))),
                       _mm256_or_si256(_mm256_cmpeq_epi8(c, _mm256_shuffle_epi8(third, k)),
                                       _mm256_shuffle_epi8(any_third, k)));
  const __m256i is_family = _mm256_cmpeq_epi8(a, _mm256_set1_epi8(kFamilySignature.first));
  family = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_and_si256(m, is_family)));
  fixed = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_andnot_si256(is_family, m)));
}

}  // namespace

// 64 positions at a time.  Fixed matches are rare and examined one by one;
// families are queued without a branch for the first two of each step.
__attribute__((target("avx2,bmi,popcnt"))) std::size_t CandidateScanner::ScanAvx2(std::size_t i,
                                                                                  std::size_t end) {
  const char* p = body_.data();
  const std::size_t n = body_.size();
  const __m256i first = Lanes(kLanes.first), second = Lanes(kLanes.second),
                third = Lanes(kLanes.third), any_third = Lanes(kLanes.any_third);
  // The raw pointer stays valid through the loop because ExamineFixed grows only fixed_, never
  // families_.
  std::size_t* queue = families_.data();
  std::size_t count = family_count_;
  // The second half's last load ends at i + 65, hence 66 bytes.
  while (i < end && n - i >= 66) {
    unsigned family_lo, family_hi, fixed_lo, fixed_hi;
    Candidates32(p + i, first, second, third, any_third, family_lo, fixed_lo);
    Candidates32(p + i + 32, first, second, third, any_third, family_hi, fixed_hi);
    std::uint64_t fixed = fixed_lo | (static_cast<std::uint64_t>(fixed_hi) << 32);
    while (fixed != 0) {
      ExamineFixed(i + _tzcnt_u64(fixed));
      fixed = _blsr_u64(fixed);
    }
    std::uint64_t family = family_lo | (static_cast<std::uint64_t>(family_hi) << 32);
    const std::size_t found = static_cast<std::size_t>(_mm_popcnt_u64(family));
    // Wraps when i is 0, and adding the bit index wraps it back: "y:" at 10 gives start 0.
    const std::size_t base = i - kFamilySignature.offset;
    queue[count] = base + _tzcnt_u64(family);  // written even when not counted
    family = _blsr_u64(family);
    queue[count + 1] = base + _tzcnt_u64(family);
    if (found > 2) {
      // Two entries are already stored, so the condition first clears the second bit. With bits 2,
      // 10 and 40, the lines above store 2 and 10, and this loop stores 40 and ends.
      for (std::size_t k = count + 2; (family = _blsr_u64(family)) != 0; ++k) {
        queue[k] = base + _tzcnt_u64(family);
      }
    }
    count += found;
    i += 64;
  }
  family_count_ = count;
  return i;
}
#endif

// For a body of 1000 bytes with AVX2, the first call covers 0 to 512 in eight steps. The second
// takes seven steps to 960, where 40 bytes are too few for another; SSE2 goes on to 992, and the
// last 8 positions are searched singly.
void CandidateScanner::ScanChunk() {
  const std::size_t n = body_.size();
  std::size_t i = front_;
  const std::size_t end = std::min(n, i + kChunk);
  // Candidates still waiting are kept and new ones go behind them, since FindFixedBefore may scan
  // ahead of NextFamily. Once families are no longer wanted, each chunk overwrites the queue
  // instead of growing it.
  if (family_head_ == family_count_ || !families_wanted_) family_head_ = family_count_ = 0;
  // Room for every candidate of the chunk (at most one per two positions)
  // and the steps that run past its end.
  const std::size_t room = family_count_ + kChunk + 128;
  // Must precede the searches, which write by index without a bounds check; ScanAvx2 may also
  // write two entries beyond its count.
  if (families_.size() < room) families_.resize(std::max(room, 2 * families_.size()));
#if TESSARY_SCAN_AVX2
  // Asked once per process; all three features are required because ScanAvx2 is compiled for all
  // three.
  static const bool has_avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
                               __builtin_cpu_supports("popcnt");
  if (has_avx2) i = ScanAvx2(i, end);
#endif
#if defined(__SSE2__)
  i = ScanSse2(i, end);
#endif
  if (i < end) {
    ScanBytes(i, end);
    i = end;
  }
  front_ = i;
}

}  // namespace fonttool::internal
