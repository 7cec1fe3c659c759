/*
 * Builds a complete ZIP archive in a string. Finish opens a libarchive writer whose output goes
 * through Append, adds a header and the data for each stored entry, and closes the writer.
 */
#include "tools/ZipWriter.h"

#include <archive.h>
#include <archive_entry.h>

#include "tools/GameProject.h"

namespace Quarzel::Tools {

namespace {

// 1980-01-01, the earliest time a ZIP header can hold.
constexpr time_t FIXED_TIME = 315532800;

// Returning the full size tells libarchive that the whole block was taken.
la_ssize_t Append(struct archive*, void* out, const void* data, size_t size) {
    static_cast<std::string*>(out)->append(static_cast<const char*>(data), size);
    return static_cast<la_ssize_t>(size);
}

}  // namespace

std::string ZipWriter::Finish() const {
    std::string out;
    struct archive* a = archive_write_new();
    auto fail = [&](const std::string& what) {
        // The text belongs to the archive object, so it is copied before the object is freed. The
        // lambda returns the exception, leaving the throw to the caller.
        std::string message =
            "ab.zip: " + what + ": " + (archive_error_string(a) ? archive_error_string(a) : "unknown error");
        archive_write_free(a);
        return PackError(message);
    };
    if (archive_write_set_format_zip(a) != ARCHIVE_OK) throw fail("no ZIP support");
    if (archive_write_set_options(a, "zip:compression=deflate") != ARCHIVE_OK)
        throw fail("no deflate support");
    // No padding of the last block: the archive ends where its directory ends.
    archive_write_set_bytes_per_block(a, 0);
    if (archive_write_open(a, &out, nullptr, Append, nullptr) != ARCHIVE_OK) throw fail("cannot start");
    for (auto& [name, bytes] : mEntries) {
        struct archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, name.c_str());
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        archive_entry_set_size(e, static_cast<la_int64_t>(bytes.size()));
        archive_entry_set_mtime(e, FIXED_TIME, 0);
        archive_entry_set_uid(e, 0);
        archive_entry_set_gid(e, 0);
        // A short write counts as a failure too, as the header has already stated the size.
        bool ok = archive_write_header(a, e) == ARCHIVE_OK &&
                  archive_write_data(a, bytes.data(), bytes.size()) == static_cast<la_ssize_t>(bytes.size());
        archive_entry_free(e);
        if (!ok) throw fail("cannot add '" + name + "'");
    }
    // Closing writes the archive's central directory, so out is not a readable ZIP before this
    // succeeds.
    if (archive_write_close(a) != ARCHIVE_OK) throw fail("cannot finish");
    archive_write_free(a);
    return out;
}

}  // namespace Quarzel::Tools
