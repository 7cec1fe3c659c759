/*
 * Decodes and checks the index of an asset bundle, and supplies the byte-level reads, writes and
 * name ordering that this rests on. The checks build on each other: ParseHeader ties the sizes to
 * the real file, CheckRecords uses that header to bound every record, and CheckOrder then follows
 * name offsets without testing them again. No state is kept between calls. Each of the three
 * checks reports damage by throwing a BundleError whose message starts with source.
 */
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

}  // namespace

void CheckRecords(const Header& h, std::span<const char> index, const std::string& source) {
    // One pass that only gathers extremes, in a few independent chains the processor runs side by side;
    // the message is worked out by a second pass when something is wrong.
    const uint64_t indexEnd = h.IndexEnd(), fileSize = h.fileSize, namesSize = h.namesSize;
    const char* p = index.data();
    uint64_t minOffset = ~uint64_t(0), maxEnd = 0, highBits = 0, maxNameEnd = 0;
    unsigned maxLengthLess1 = 0, maxTypeLess1 = 0;
    for (uint32_t i = 0; i < h.entryCount; ++i, p += RECORD_SIZE) {
        const Record r = RecordAt(p, 0);
        uint16_t typeAndFlags;  // type in the low byte, flags (0) in the high one
        std::memcpy(&typeAndFlags, p + 6, sizeof typeAndFlags);
        minOffset = std::min(minOffset, r.offset);
        maxEnd = std::max(maxEnd, r.offset + r.size);
        highBits |= r.offset | r.size;  // the sum above cannot wrap while these stay below 2^62
        maxNameEnd = std::max(maxNameEnd, uint64_t(r.nameOffset) + r.nameLength);
        maxLengthLess1 = std::max(maxLengthLess1, unsigned(uint16_t(r.nameLength - 1)));  // 0 becomes 65535
        // One comparison covers type and flags. Type 7 with flags 0 gives 6, which passes; type 0
        // wraps to 65535, type 8 gives 7, and type 1 with flags 1 gives 256, all of which fail.
        maxTypeLess1 = std::max(maxTypeLess1, unsigned(uint16_t(typeAndFlags - 1)));
    }
    const bool bad =
        h.entryCount > 0 && (minOffset < indexEnd || maxEnd > fileSize || highBits >= (uint64_t(1) << 62) ||
                             maxNameEnd > namesSize || maxLengthLess1 == 0xFFFF || maxTypeLess1 >= LAST_TYPE);
    if (!bad) return;

    auto fail = [&](uint32_t i, const std::string& what) -> BundleError {
        return BundleError(source + ": corrupt bundle index, entry " + std::to_string(i) + ": " + what);
    };
    const char* names = index.data() + size_t(h.entryCount) * RECORD_SIZE;
    // Reached only for a damaged index: repeats the tests record by record to name the first bad
    // entry. The name's bounds are tested before the data's, because the last message quotes the
    // name.
    for (uint32_t i = 0; i < h.entryCount; ++i) {
        const Record r = RecordAt(index.data(), i);
        const auto type = static_cast<uint8_t>(r.type);
        if (!IsKnownAssetType(type)) throw fail(i, "unknown asset type " + std::to_string(type));
        if (index[size_t(i) * RECORD_SIZE + 7] != 0) throw fail(i, "unknown flags");
        if (r.nameLength == 0) throw fail(i, "empty name");
        if (uint64_t(r.nameOffset) + r.nameLength > namesSize) throw fail(i, "name outside the index");
        // The size is compared with the room left, not added to the offset, so a huge value cannot
        // wrap around. The middle test keeps the subtraction from going below 0. In a file of 100
        // bytes, offset 95 leaves room for 5, so size 6 is refused.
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
