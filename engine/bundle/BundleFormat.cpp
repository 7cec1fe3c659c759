#include "engine/bundle/BundleFormat.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace Engine {

// The Read and Append helpers copy integers byte for byte, while the format is little-endian. On a
// big-endian host every stored number would come out with its bytes reversed, so such a build
// stops here.
static_assert(std::endian::native == std::endian::little, "the bundle reader assumes a little-endian host");

namespace {
// Indexed by the numeric value of AssetType, so the order must follow the enum. Slot 0 only fills
// the gap, as codes start at 1.
constexpr const char* TYPE_NAMES[] = {
    "", "TextAsset", "Texture2D", "Sprite", "ObjectTemplate", "Material", "AudioClip", "AssetBundleManifest"};
// Upper bound for the name search, IsKnownAssetType and CheckRecords. A type added after the last
// one must move this along with the table, or its entries are refused as unknown.
constexpr uint8_t LAST_TYPE = static_cast<uint8_t>(AssetType::AssetBundleManifest);
}  // namespace

const char* AssetTypeName(AssetType type) {
    auto code = static_cast<uint8_t>(type);
    return IsKnownAssetType(code) ? TYPE_NAMES[code] : "unknown";
}

std::optional<AssetType> AssetTypeFromName(std::string_view name) {
    for (uint8_t code = 1; code <= LAST_TYPE; ++code)
        if (name == TYPE_NAMES[code]) return static_cast<AssetType>(code);
    return std::nullopt;
}

bool IsKnownAssetType(uint8_t code) {
    return code >= 1 && code <= LAST_TYPE;
}

namespace BundleFormat {

// memcpy because p may have any alignment: names start at arbitrary offsets in the blob, where
// reading through a cast pointer would be undefined.
uint32_t ReadU32(const char* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

uint64_t ReadU64(const char* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void AppendU16(std::string& out, uint16_t v) {
    out.append(reinterpret_cast<const char*>(&v), sizeof v);
}
void AppendU32(std::string& out, uint32_t v) {
    out.append(reinterpret_cast<const char*>(&v), sizeof v);
}
void AppendU64(std::string& out, uint64_t v) {
    out.append(reinterpret_cast<const char*>(&v), sizeof v);
}

Header ParseHeader(std::span<const char> bytes, uint64_t actualFileSize, const std::string& source) {
    auto fail = [&](const std::string& what) -> BundleError { return BundleError(source + ": " + what); };
    // The signature is tested before the header length, so a short file of another kind is called
    // "not an asset bundle", and only one that starts with the signature is called truncated.
    if (bytes.size() < sizeof MAGIC || std::memcmp(bytes.data(), MAGIC, sizeof MAGIC) != 0)
        throw fail("not an asset bundle (no bundle signature)");
    if (bytes.size() < HEADER_SIZE)
        throw fail("truncated bundle: " + std::to_string(bytes.size()) + " bytes, the header needs " +
                   std::to_string(HEADER_SIZE));
    Header h;
    h.version = ReadU32(bytes.data() + 8);
    if (h.version != FORMAT_VERSION)
        throw fail("unsupported bundle format version " + std::to_string(h.version) + " (this build reads " +
                   std::to_string(FORMAT_VERSION) + ")");
    h.entryCount = ReadU32(bytes.data() + 12);
    h.namesSize = ReadU32(bytes.data() + 16);
    if (ReadU32(bytes.data() + 20) != 0) throw fail("corrupt bundle header (reserved field is not 0)");
    h.fileSize = ReadU64(bytes.data() + 24);
    // Any difference in size is refused. A shorter file gets its own message, since an incomplete
    // copy is a different problem from a header that disagrees with a longer file.
    if (h.fileSize != actualFileSize) {
        if (actualFileSize < h.fileSize)
            throw fail("truncated bundle: " + std::to_string(actualFileSize) + " of " +
                       std::to_string(h.fileSize) + " bytes");
        throw fail("corrupt bundle: the header says " + std::to_string(h.fileSize) + " bytes, the file has " +
                   std::to_string(actualFileSize));
    }
    // entryCount and namesSize are 32-bit, so IndexEnd cannot overflow 64 bits.
    if (h.IndexEnd() > h.fileSize)
        throw fail("corrupt bundle: an index of " + std::to_string(h.entryCount) +
                   " entries does not fit in " + std::to_string(h.fileSize) + " bytes");
    return h;
}

// Does no checking: i must be below the entry count, and the type byte is cast even when it is no
// known AssetType. The flags byte at p + 7 is not carried into the Record, so CheckRecords reads
// it from the raw bytes.
Record RecordAt(const char* index, size_t i) {
    const char* p = index + i * RECORD_SIZE;
    Record r;
    r.nameOffset = ReadU32(p);
    std::memcpy(&r.nameLength, p + 4, sizeof r.nameLength);
    r.type = static_cast<AssetType>(static_cast<uint8_t>(p[6]));
    r.offset = ReadU64(p + 8);
    r.size = ReadU64(p + 16);
    return r;
}

int CompareNames(std::string_view a, std::string_view b) {
    const size_t n = std::min(a.size(), b.size());
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        // The load puts the first character in the lowest byte, so the words are swapped before
        // ordering to make it the most significant. For "aaaaaaab" against "baaaaaaa" the raw
        // values would rank the first name higher; swapped, 'a' < 'b' decides and the result is
        // -1.
        uint64_t x = ReadU64(a.data() + i), y = ReadU64(b.data() + i);
        if (x != y) return __builtin_bswap64(x) < __builtin_bswap64(y) ? -1 : 1;
    }
    // The remaining 0 to 7 bytes compare as unsigned char; with a signed char, UTF-8 bytes of 0x80
    // and above would sort before ASCII.
    for (; i < n; ++i)
        if (a[i] != b[i]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]) ? -1 : 1;
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

namespace {

// Byte order of two names of a checked name blob that has INDEX_PADDING readable bytes after its end, so
// the last partial word is read whole and masked instead of byte by byte.
int ComparePadded(const char* a, size_t la, const char* b, size_t lb) {
    const size_t n = std::min(la, lb);
    for (size_t i = 0; i < n; i += 8) {
        uint64_t x = ReadU64(a + i), y = ReadU64(b + i);
        if (n - i < 8) {
            // Keeps the n - i bytes that belong to both names; what follows them is another name
            // or padding. With n = 10 and i = 8, two bytes remain and the mask is 0xFFFF. The
            // shift is at most 56 bits, because n - i is 1 to 7 here.
            const uint64_t mask = (uint64_t(1) << ((n - i) * 8)) - 1;
            x &= mask;
            y &= mask;
        }
        if (x != y) return __builtin_bswap64(x) < __builtin_bswap64(y) ? -1 : 1;
    }
    return la < lb ? -1 : la > lb ? 1 : 0;
}

// Whether every record is sound, without saying which is not. The conditions, per record: the name
// inside the name blob and not empty, a known type with no flags, the bytes inside [index end, file size).
// Offsets and sizes at or above 2^62 count as unsound, so the sums below cannot wrap.
bool RecordsSoundScalar(const char* p, uint32_t count, uint64_t indexEnd, uint64_t fileSize, uint64_t namesSize) {
    // One pass that only gathers extremes, in a few independent chains the processor runs side by side.
    uint64_t minOffset = ~uint64_t(0), maxEnd = 0, highBits = 0, maxNameEnd = 0;
    unsigned maxLengthLess1 = 0, maxTypeLess1 = 0;
    for (uint32_t i = 0; i < count; ++i, p += RECORD_SIZE) {
        const Record r = RecordAt(p, 0);
        uint16_t typeAndFlags;  // type in the low byte, flags (0) in the high one
        std::memcpy(&typeAndFlags, p + 6, sizeof typeAndFlags);
        minOffset = std::min(minOffset, r.offset);
        maxEnd = std::max(maxEnd, r.offset + r.size);
        highBits |= r.offset | r.size;
        maxNameEnd = std::max(maxNameEnd, uint64_t(r.nameOffset) + r.nameLength);
        maxLengthLess1 = std::max(maxLengthLess1, unsigned(uint16_t(r.nameLength - 1)));  // 0 becomes 65535
        maxTypeLess1 = std::max(maxTypeLess1, unsigned(uint16_t(typeAndFlags - 1)));
    }
    return count == 0 || !(minOffset < indexEnd || maxEnd > fileSize || highBits >= (uint64_t(1) << 62) ||
                           maxNameEnd > namesSize || maxLengthLess1 == 0xFFFF || maxTypeLess1 >= LAST_TYPE);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// The same four records at a time with AVX2, where the processor has it: the three words of each record
// (name and type, offset, size) gathered into one vector per word, and every condition written as a value
// whose sign bit is set when it fails, so the pass is subtractions and ors with one test at the end.
typedef int64_t I64x4 __attribute__((vector_size(32)));
typedef uint64_t U64x4 __attribute__((vector_size(32)));

__attribute__((target("avx2"))) bool RecordsSoundAvx2(const char* p, uint32_t count, uint64_t indexEnd,
                                                      uint64_t fileSize, uint64_t namesSize) {
    // Every quantity below stays under 2^63 (offsets and sizes at or above 2^62 fail first), so signed
    // arithmetic is exact; indexEnd, fileSize and namesSize are below 2^62 for any file there is.
    const int64_t ie = int64_t(indexEnd), fs = int64_t(fileSize), ns = int64_t(namesSize);
    I64x4 bad = {0, 0, 0, 0};
    uint32_t i = 0;
    for (; i + 4 <= count; i += 4, p += 4 * RECORD_SIZE) {
        I64x4 a, b, c;  // a: r0w0 r0w1 r0w2 r1w0, b: r1w1 r1w2 r2w0 r2w1, c: r2w2 r3w0 r3w1 r3w2
        std::memcpy(&a, p, sizeof a);
        std::memcpy(&b, p + 32, sizeof b);
        std::memcpy(&c, p + 64, sizeof c);
        // Two blends and a lane permutation per word.
        const I64x4 n0 = __builtin_shufflevector(__builtin_shufflevector(a, b, 0, 1, 6, 3), c, 0, 5, 2, 3);
        const I64x4 names = __builtin_shufflevector(n0, n0, 0, 3, 2, 1);
        const I64x4 o0 = __builtin_shufflevector(__builtin_shufflevector(a, b, 4, 1, 2, 7), c, 0, 1, 6, 3);
        const I64x4 offsets = __builtin_shufflevector(o0, o0, 1, 0, 3, 2);
        const I64x4 s0 = __builtin_shufflevector(__builtin_shufflevector(a, b, 0, 5, 2, 3), c, 4, 1, 2, 7);
        const I64x4 sizes = __builtin_shufflevector(s0, s0, 2, 1, 0, 3);
        const I64x4 length = (I64x4)((U64x4)names >> 32) & 0xFFFF;  // logical shifts: AVX2 has no other
        const I64x4 typeAndFlags = (I64x4)((U64x4)names >> 48);
        // In unsigned lanes, where wrapping is defined: a record with an offset or size at or above 2^62
        // is caught by `high` whatever its other sums come to, and any other record's sums are exact.
        const U64x4 o = (U64x4)offsets, z = (U64x4)sizes, high = o | z;
        bad |= (I64x4)(((U64x4)(ns - ((names & 0xFFFFFFFF) + length))) | (U64x4)(length - 1) |
                       (U64x4)(typeAndFlags - 1) | (U64x4)(int64_t(LAST_TYPE) - typeAndFlags) | high |
                       (high << 1) | (o - uint64_t(ie)) | (uint64_t(fs) - (o + z)));
    }
    const bool vectorSound = (bad[0] | bad[1] | bad[2] | bad[3]) >= 0;
    return vectorSound && RecordsSoundScalar(p, count - i, indexEnd, fileSize, namesSize);
}

bool RecordsSound(const char* p, uint32_t count, uint64_t indexEnd, uint64_t fileSize, uint64_t namesSize) {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2 ? RecordsSoundAvx2(p, count, indexEnd, fileSize, namesSize)
                : RecordsSoundScalar(p, count, indexEnd, fileSize, namesSize);
}
#else
bool RecordsSound(const char* p, uint32_t count, uint64_t indexEnd, uint64_t fileSize, uint64_t namesSize) {
    return RecordsSoundScalar(p, count, indexEnd, fileSize, namesSize);
}
#endif

}  // namespace

void CheckRecords(const Header& h, std::span<const char> index, const std::string& source) {
    // A sound index is confirmed in one pass that only tells whether; the message is worked out by a second
    // pass when something is wrong.
    const uint64_t indexEnd = h.IndexEnd(), fileSize = h.fileSize, namesSize = h.namesSize;
    if (RecordsSound(index.data(), h.entryCount, indexEnd, fileSize, namesSize)) return;

    auto fail = [&](uint32_t i, const std::string& what) -> BundleError {
        return BundleError(source + ": corrupt bundle index, entry " + std::to_string(i) + ": " + what);
    };
    const char* names = index.data() + size_t(h.entryCount) * RECORD_SIZE;
    for (uint32_t i = 0; i < h.entryCount; ++i) {
        const Record r = RecordAt(index.data(), i);
        const auto type = static_cast<uint8_t>(r.type);
        if (!IsKnownAssetType(type)) throw fail(i, "unknown asset type " + std::to_string(type));
        if (index[size_t(i) * RECORD_SIZE + 7] != 0) throw fail(i, "unknown flags");
        if (r.nameLength == 0) throw fail(i, "empty name");
        if (uint64_t(r.nameOffset) + r.nameLength > namesSize) throw fail(i, "name outside the index");
        if (r.offset < indexEnd || r.offset > fileSize || r.size > fileSize - r.offset)
            throw fail(
                i, "bytes of '" + std::string(names + r.nameOffset, r.nameLength) + "' lie outside the file");
    }
}

void CheckOrder(uint32_t entryCount, const char* index, const std::string& source) {
    const char* names = index + size_t(entryCount) * RECORD_SIZE;
    for (uint32_t i = 1; i < entryCount; ++i) {
        const Record a = RecordAt(index, i - 1), b = RecordAt(index, i);
        int c = ComparePadded(names + a.nameOffset, a.nameLength, names + b.nameOffset, b.nameLength);
        // One name may appear under several types if their codes rise: "a.png" as Texture2D (2)
        // and then as Sprite (3) passes, while the reverse order or the same pair twice throws.
        if (c > 0 || (c == 0 && static_cast<uint8_t>(a.type) >= static_cast<uint8_t>(b.type)))
            throw BundleError(source + ": corrupt bundle index, entry " + std::to_string(i) + ": '" +
                              std::string(names + b.nameOffset, b.nameLength) +
                              "' is out of order or repeated");
    }
}

}  // namespace BundleFormat
}  // namespace Engine
