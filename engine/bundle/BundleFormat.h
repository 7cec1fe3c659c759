#pragma once
// The bundle file format, in one place for the reader and the writer.
//
//   header   32 bytes, little-endian
//     0  magic        8 bytes "QZBUNDLE"
//     8  version      u32, FORMAT_VERSION
//    12  entryCount   u32
//    16  namesSize    u32, bytes of the name blob
//    20  reserved     u32, 0
//    24  fileSize     u64, the whole file; a shorter file is truncated
//   records  entryCount x 24 bytes, sorted by (name bytes, type), no pair twice
//     0  nameOffset   u32, into the name blob
//     4  nameLength   u16, > 0
//     6  type         u8, an AssetType
//     7  flags        u8, 0
//     8  offset       u64, of the entry's bytes from the start of the file
//    16  size         u64
//   names    namesSize bytes (UTF-8, no NUL)
//   data     the entries' bytes, each inside [end of names, fileSize)
//
// The loader reads header, records and names; an entry's bytes are read only when it is asked for. Every
// field is checked against the file size before use, so a damaged file is refused, never followed: the
// header when the file is opened, the records and their order before the first look-up relies on them.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/core/Object.h"

namespace Engine {

// A bundle that cannot be used; the message names the file and what is wrong with it.
class BundleError : public Error {
public:
    using Error::Error;
};

// What an entry holds. The numbers are stored in files: never renumber.
enum class AssetType : uint8_t {
    TextAsset = 1,            // bytes
    Texture2D = 2,            // PNG
    Sprite = 3,               // JSON: texture entry, rectangle, pivot, pixels per unit, border
    ObjectTemplate = 4,       // JSON template document
    Material = 5,             // JSON
    AudioClip = 6,            // WAV or OGG bytes
    AssetBundleManifest = 7,  // JSON: every bundle with its dependencies
};

// "TextAsset", "Texture2D", ... (the registered type names).
const char* AssetTypeName(AssetType type);
std::optional<AssetType> AssetTypeFromName(std::string_view name);
bool IsKnownAssetType(uint8_t code);

namespace BundleFormat {

inline constexpr char MAGIC[8] = {'Q', 'Z', 'B', 'U', 'N', 'D', 'L', 'E'};
inline constexpr uint32_t FORMAT_VERSION = 1;
inline constexpr size_t HEADER_SIZE = 32;
inline constexpr size_t RECORD_SIZE = 24;
inline constexpr size_t MAX_NAME_LENGTH = 0xFFFF;
// The largest index (records and names) a reader takes into memory: some ten million entries.
inline constexpr uint64_t MAX_INDEX_SIZE = uint64_t(256) << 20;

struct Header {
    uint32_t version = 0;
    uint32_t entryCount = 0;
    uint32_t namesSize = 0;
    uint64_t fileSize = 0;
    // Where the index (records and names) ends and entry bytes may begin.
    uint64_t IndexEnd() const { return HEADER_SIZE + uint64_t(entryCount) * RECORD_SIZE + namesSize; }
};

struct Record {
    uint32_t nameOffset = 0;
    uint16_t nameLength = 0;
    AssetType type = AssetType::TextAsset;
    uint64_t offset = 0;
    uint64_t size = 0;
};

// Checks the header against the real file size; throws BundleError("<source>: ...").
Header ParseHeader(std::span<const char> bytes, uint64_t actualFileSize, const std::string& source);
// Bytes the reader allocates after an index, so name comparisons may read whole words.
inline constexpr size_t INDEX_PADDING = 8;

// Checks the fields and bounds of every record of the index (records followed by names): what makes reading
// any entry safe. Throws BundleError naming source and the entry.
void CheckRecords(const Header& header, std::span<const char> index, const std::string& source);
// Checks that the records are sorted by (name, type) with no pair twice: what makes look-ups right. The
// index must be followed by INDEX_PADDING readable bytes. Throws BundleError.
void CheckOrder(uint32_t entryCount, const char* index, const std::string& source);
// Record i of a checked index.
Record RecordAt(const char* index, size_t i);
// Byte order of names, as std::string compares them, without a call per comparison.
int CompareNames(std::string_view a, std::string_view b);

uint32_t ReadU32(const char* p);
uint64_t ReadU64(const char* p);
void AppendU16(std::string& out, uint16_t v);
void AppendU32(std::string& out, uint32_t v);
void AppendU64(std::string& out, uint64_t v);

}  // namespace BundleFormat

}  // namespace Engine
