#pragma once
// Small ZIP archives built in memory: stored entries written byte by byte, so a test controls names
// (backslashes, "..", drive letters), sizes and folder entries exactly; deflated ones through libarchive's
// writer, as a packer would make them.
#include <archive.h>
#include <archive_entry.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace UpdateTest {

struct ZipItem {
    std::string name;  // a name ending in "/" is a folder entry
    std::string data;
};

inline uint32_t Crc32(const std::string& data) {
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : data) {
        crc ^= c;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

class ByteWriter {
public:
    void U16(uint32_t v) {
        for (int i = 0; i < 2; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    void U32(uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    void Raw(const std::string& s) { bytes.insert(bytes.end(), s.begin(), s.end()); }
    std::vector<uint8_t> bytes;
};

// Every entry stored uncompressed, with its sizes in the local header (an empty file has a known
// compressed size of 0), followed by the central directory.
inline std::vector<uint8_t> StoredZip(const std::vector<ZipItem>& items) {
    ByteWriter w, central;
    for (const auto& item : items) {
        uint32_t offset = static_cast<uint32_t>(w.bytes.size());
        uint32_t crc = Crc32(item.data), size = static_cast<uint32_t>(item.data.size());
        w.U32(0x04034b50);
        w.U16(20), w.U16(0x0800), w.U16(0), w.U16(0),
            w.U16(0x21);  // version, UTF-8 names, stored, time, date
        w.U32(crc), w.U32(size), w.U32(size);
        w.U16(static_cast<uint32_t>(item.name.size())), w.U16(0);
        w.Raw(item.name);
        w.Raw(item.data);
        central.U32(0x02014b50);
        central.U16(0x031E), central.U16(20), central.U16(0x0800), central.U16(0), central.U16(0),
            central.U16(0x21);
        central.U32(crc), central.U32(size), central.U32(size);
        central.U16(static_cast<uint32_t>(item.name.size())), central.U16(0), central.U16(0), central.U16(0);
        central.U16(0);
        bool folder = !item.name.empty() && item.name.back() == '/';
        central.U32(folder ? (040755u << 16) | 0x10 : (0100644u << 16));
        central.U32(offset);
        central.Raw(item.name);
    }
    uint32_t centralOffset = static_cast<uint32_t>(w.bytes.size());
    w.bytes.insert(w.bytes.end(), central.bytes.begin(), central.bytes.end());
    w.U32(0x06054b50);
    w.U16(0), w.U16(0), w.U16(static_cast<uint32_t>(items.size())),
        w.U16(static_cast<uint32_t>(items.size()));
    w.U32(static_cast<uint32_t>(central.bytes.size())), w.U32(centralOffset), w.U16(0);
    return w.bytes;
}

// Deflated entries with data descriptors, through libarchive's writer.
inline std::vector<uint8_t> DeflatedZip(const std::vector<ZipItem>& items) {
    std::vector<uint8_t> out;
    struct archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    archive_write_set_options(a, "zip:compression=deflate");
    auto write = [](struct archive*, void* client, const void* buf, size_t n) -> la_ssize_t {
        auto* v = static_cast<std::vector<uint8_t>*>(client);
        v->insert(v->end(), static_cast<const uint8_t*>(buf), static_cast<const uint8_t*>(buf) + n);
        return static_cast<la_ssize_t>(n);
    };
    if (archive_write_open(a, &out, nullptr, write, nullptr) != ARCHIVE_OK)
        throw std::runtime_error("zip writer");
    for (const auto& item : items) {
        struct archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, item.name.c_str());
        bool folder = !item.name.empty() && item.name.back() == '/';
        archive_entry_set_filetype(e, folder ? AE_IFDIR : AE_IFREG);
        archive_entry_set_perm(e, folder ? 0755 : 0644);
        if (!folder) archive_entry_set_size(e, static_cast<la_int64_t>(item.data.size()));
        archive_write_header(a, e);
        if (!folder) archive_write_data(a, item.data.data(), item.data.size());
        archive_entry_free(e);
    }
    archive_write_close(a);
    archive_write_free(a);
    return out;
}

}  // namespace UpdateTest
