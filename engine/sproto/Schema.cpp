/*
 * Builds the in-memory Type, Field and Protocol objects from a binary schema and answers look-ups
 * on them. Schema::Load hands a fresh Schema to SchemaReader, which counts the types, sizes their
 * vector once, reads each type with its fields, then the protocols, and last turns type indexes
 * into pointers. That order matters, because addresses inside mTypes are kept from the moment it
 * is sized. A refusal at any step drops the half-built Schema, so a caller gets a complete one or
 * null. The look-ups and Dump only read.
 */
#include "engine/sproto/Schema.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string_view>

#include "engine/sproto/WireFormat.h"

// The binary schema is itself a message of four fixed meta-types (group, type, field, protocol). It is
// read here with a small record walker rather than the Lua-facing decoder, so loading needs no Lua
// state and a malformed schema is just a false return all the way up.
namespace Engine::Sproto {

namespace {

// One value entry of a record: an inline word value or a data-part item.
struct Entry {
    int64_t mTag;
    bool mInline;
    // Meaningful only when mInline is true; mData and mSize only when it is false.
    uint32_t mValue;
    // Borrowed from the input buffer: anything kept past the read, such as a name, must be copied.
    const uint8_t* mData;
    uint32_t mSize;
};

// Walks the field part of one record, giving each value entry to `visit`. False when the record does
// not fit, an item runs past it, a skip appears where skips are not allowed, or `visit` refuses.
template <class Visit>
bool ReadRecord(const uint8_t* data, size_t size, size_t maxEntries, bool allowSkips, Visit&& visit) {
    if (size < WORD_SIZE) return false;
    const size_t count = ReadWord(data);
    if (count > maxEntries) return false;
    const size_t header = WORD_SIZE + WORD_SIZE * count;
    if (header > size) return false;
    // Items follow the words in the same order, so `item` moves on only when a zero word claims
    // one.
    const uint8_t* item = data + header;
    size_t left = size - header;
    int64_t tag = -1;
    for (size_t i = 0; i < count; ++i) {
        // An odd word skips tags, an even non-zero word holds (value + 1) * 2, and zero stands for
        // the next item. Words 4, 3, 2 give tag 0 the value 1, skip tags 1 and 2, and give tag 3
        // the value 0.
        const uint32_t w = ReadWord(data + WORD_SIZE + WORD_SIZE * i);
        ++tag;
        if (w & 1) {
            if (!allowSkips) return false;
            tag += w / 2;
            continue;
        }
        Entry e{tag, w != 0, 0, nullptr, 0};
        if (w != 0) {
            e.mValue = w / 2 - 1;
        } else {
            if (left < DWORD_SIZE) return false;
            const uint32_t length = ReadDword(item);
            // Compared by subtraction because length + DWORD_SIZE could wrap where size_t is 32
            // bits; the check above keeps the subtraction from going below zero.
            if (length > left - DWORD_SIZE) return false;
            e.mData = item + DWORD_SIZE;
            e.mSize = length;
            item += DWORD_SIZE + length;
            left -= DWORD_SIZE + length;
        }
        if (!visit(e)) return false;
    }
    return true;
}

// Walks an array item whose elements are dword-prefixed records; they must tile it exactly.
template <class Visit>
bool ReadArray(const uint8_t* data, size_t size, Visit&& visit) {
    // An absent array arrives as null with size 0 and passes as empty without being read.
    while (size > 0) {
        if (size < DWORD_SIZE) return false;
        const uint32_t length = ReadDword(data);
        if (length > size - DWORD_SIZE) return false;
        if (!visit(data + DWORD_SIZE, length)) return false;
        data += DWORD_SIZE + length;
        size -= DWORD_SIZE + length;
    }
    return true;
}

// Values of a field's built-in type entry; a field without that entry is a struct.
enum Buildin : int64_t { BUILDIN_INTEGER = 0, BUILDIN_BOOLEAN = 1, BUILDIN_STRING = 2, BUILDIN_DOUBLE = 3 };
constexpr int MAX_PRECISION = 9;
constexpr int64_t BINARY_MARK = 1;

}  // namespace

// Fills one Schema in a single Read; after a false return the Schema may be partly filled and must
// be dropped. The class stays outside the unnamed namespace because Schema befriends
// Engine::Sproto::SchemaReader, and a class inside it would be a different one.
class SchemaReader {
public:
    explicit SchemaReader(Schema& schema) : mSchema(schema) {}

    bool Read(const uint8_t* data, size_t size) {
        const uint8_t* types = nullptr;
        size_t typesSize = 0;
        const uint8_t* protocols = nullptr;
        size_t protocolsSize = 0;
        // This walk only notes where the two lists lie, since protocols can't be read until the
        // types are in place.
        const bool ok = ReadRecord(data, size, 2, false, [&](const Entry& e) {
            if (e.mInline) return false;
            if (e.mTag == 0) {
                types = e.mData;
                typesSize = e.mSize;
            } else if (e.mTag == 1) {
                protocols = e.mData;
                protocolsSize = e.mSize;
            } else {
                return false;
            }
            return true;
        });
        if (!ok) return false;

        // Struct fields refer to types by index, so the count must be known before any field is read.
        size_t typeCount = 0;
        if (!ReadArray(types, typesSize, [&](const uint8_t*, size_t) { return ++typeCount, true; }))
            return false;
        // Sized once: struct links, fields and protocols keep pointers to these elements, which a
        // later resize would invalidate. The next walk covers the same bytes as the count, so
        // index stays below typeCount.
        mSchema.mTypes.resize(typeCount);
        size_t index = 0;
        if (!ReadArray(types, typesSize,
                       [&](const uint8_t* p, size_t n) { return ReadType(mSchema.mTypes[index++], p, n); }))
            return false;
        if (!ReadArray(protocols, protocolsSize,
                       [&](const uint8_t* p, size_t n) { return ReadProtocol(p, n); }))
            return false;
        return LinkTypes();
    }

private:
    // Reads a name and an optional field list into a slot that already has its final address,
    // which is what lets a struct link keep &type. A type without a fields entry is accepted and
    // has no fields.
    bool ReadType(Type& type, const uint8_t* data, size_t size) {
        bool named = false;
        bool hasFields = false;
        const uint8_t* fields = nullptr;
        size_t fieldsSize = 0;
        const bool ok = ReadRecord(data, size, 2, false, [&](const Entry& e) {
            if (e.mInline) return false;
            if (e.mTag == 0) {
                type.mName.assign(reinterpret_cast<const char*>(e.mData), e.mSize);
                named = true;
            } else {
                // With at most two entries and no skips, this one can only have tag 1.
                hasFields = true;
                fields = e.mData;
                fieldsSize = e.mSize;
            }
            return true;
        });
        // A type with a fields entry but no field in it never comes out of the parser.
        if (!ok || !named || (hasFields && fieldsSize == 0)) return false;
        const bool fieldsOk = ReadArray(fields, fieldsSize, [&](const uint8_t* p, size_t n) {
            Field field;
            int64_t structIndex = -1;
            if (!ReadField(field, structIndex, p, n)) return false;
            // Equal tags are refused as well as falling ones: after tag 3 the next field needs 4
            // or more.
            if (!type.mFields.empty() && type.mFields.back().mTag >= field.mTag) return false;
            // Resolved to a pointer once every type is in place and no field vector grows any more.
            if (structIndex >= 0) mStructLinks.push_back({&type, type.mFields.size(), size_t(structIndex)});
            // The link above took size() before this push, so it names the slot this field is
            // about to fill.
            type.mFields.push_back(std::move(field));
            return true;
        });
        return fieldsOk && UniqueNames(type);
    }

    // Fields are Lua table keys: two of one name would overwrite each other and never round trip.
    static bool UniqueNames(const Type& type) {
        // Sorting views puts equal names side by side while the fields themselves keep their tag
        // order.
        std::vector<std::string_view> names;
        names.reserve(type.mFields.size());
        for (const Field& f : type.mFields) names.push_back(f.mName);
        std::sort(names.begin(), names.end());
        return std::adjacent_find(names.begin(), names.end()) == names.end();
    }

    // Numbers start at -1 for an absent entry, which no inline value can equal. structIndex is set
    // for struct fields only; their pointer waits for LinkTypes.
    bool ReadField(Field& field, int64_t& structIndex, const uint8_t* data, size_t size) {
        bool named = false;
        int64_t buildin = -1, extra = -1, tag = -1, key = -1;
        bool array = false, map = false;
        // The entry count has no limit of its own here, but a value with a tag above 6 is refused
        // by the switch.
        const bool ok = ReadRecord(data, size, SIZE_MAX, true, [&](const Entry& e) {
            if (e.mTag == 0) {
                // The name becomes a Lua key through a C string, so a NUL would silently shorten it.
                if (e.mInline || std::memchr(e.mData, 0, e.mSize)) return false;
                field.mName.assign(reinterpret_cast<const char*>(e.mData), e.mSize);
                named = true;
                return true;
            }
            if (!e.mInline) return false;
            switch (e.mTag) {
                case 1:
                    buildin = e.mValue;
                    return true;
                case 2:
                    // What this means depends on buildin: a type index when there is none, the
                    // decimal digits of an integer, or the binary mark of a string.
                    extra = e.mValue;
                    return true;
                case 3:
                    tag = e.mValue;
                    return true;
                case 4:
                    array = e.mValue != 0;
                    return true;
                case 5:
                    key = e.mValue;
                    return true;
                case 6:
                    map = e.mValue != 0;
                    return true;
                default:
                    return false;
            }
        });
        if (!ok || !named || tag < 0 || (buildin < 0 && extra < 0)) return false;
        field.mTag = int(tag);
        field.mArray = array;
        switch (buildin) {
            // No built-in type, so extra is a type index, known to be present from the check
            // above. It may name a later type or the one being read, since only the index is kept
            // for now.
            case -1:
                if (extra >= int64_t(mSchema.mTypes.size())) return false;
                field.mKind = FieldKind::Struct;
                structIndex = extra;
                break;
            case BUILDIN_INTEGER:
                field.mKind = FieldKind::Integer;
                if (extra >= 0) {
                    // 10^p must stay an exact 32-bit scale on every side of the wire.
                    if (extra > MAX_PRECISION) return false;
                    field.mPrecision = int(extra);
                    // An extra of 3 gives the scale 1000; an extra of 0 still makes a decimal,
                    // with scale 1.
                    field.mScale = 1;
                    for (int i = 0; i < field.mPrecision; ++i) field.mScale *= 10;
                }
                break;
            case BUILDIN_BOOLEAN:
                if (extra >= 0) return false;
                field.mKind = FieldKind::Boolean;
                break;
            case BUILDIN_STRING:
                field.mKind = FieldKind::String;
                field.mBinary = extra == BINARY_MARK;
                break;
            case BUILDIN_DOUBLE:
                if (extra >= 0) return false;
                field.mKind = FieldKind::Double;
                break;
            default:
                return false;
        }
        // Keys and maps only make sense on arrays of structs; the parser never writes them elsewhere.
        if (key >= 0 && !(array && field.mKind == FieldKind::Struct)) return false;
        if (map && key < 0) return false;
        // An absent key stays -1, which marks a plain list.
        field.mKeyTag = int(key);
        field.mMap = map;
        return true;
    }

    bool ReadProtocol(const uint8_t* data, size_t size) {
        Protocol protocol;
        bool named = false;
        int64_t tag = -1, request = -1, response = -1;
        const int64_t typeCount = int64_t(mSchema.mTypes.size());
        // Skips let a protocol leave out its request: words 0, 12, 1, 4 mean a name item, tag 5,
        // nothing at entry 2, and response type 1.
        const bool ok = ReadRecord(data, size, 5, true, [&](const Entry& e) {
            if (e.mTag == 0) {
                if (e.mInline) return false;
                protocol.mName.assign(reinterpret_cast<const char*>(e.mData), e.mSize);
                named = true;
                return true;
            }
            if (!e.mInline) return false;
            switch (e.mTag) {
                case 1:
                    tag = e.mValue;
                    return true;
                case 2:
                    request = e.mValue;
                    return request < typeCount;
                case 3:
                    response = e.mValue;
                    return response < typeCount;
                case 4:
                    protocol.mConfirm = e.mValue != 0;
                    return true;
                default:
                    return false;
            }
        });
        if (!ok || !named || tag < 0) return false;
        // Look-up by tag is a binary search, so the order the parser writes is required.
        if (!mSchema.mProtocols.empty() && mSchema.mProtocols.back().mTag >= tag) return false;
        protocol.mTag = int(tag);
        // mTypes no longer moves, so pointers are taken at once without a link step; an absent
        // index leaves null.
        if (request >= 0) protocol.mRequest = &mSchema.mTypes[size_t(request)];
        if (response >= 0) protocol.mResponse = &mSchema.mTypes[size_t(response)];
        mSchema.mProtocols.push_back(std::move(protocol));
        return true;
    }

    // Resolves struct pointers first, then keys, because a key is looked up among the fields of
    // the struct it points to.
    bool LinkTypes() {
        for (const StructLink& link : mStructLinks)
            link.mType->mFields[link.mField].mStruct = &mSchema.mTypes[link.mStruct];
        for (Type& type : mSchema.mTypes) {
            for (Field& field : type.mFields) {
                // ReadField accepts a key only on arrays of structs, so mStruct is set for every
                // field that gets past this line.
                if (field.mKeyTag < 0) continue;
                const std::vector<Field>& element = field.mStruct->mFields;
                // A map pair is the element's first two fields, so a shorter element can't form
                // one.
                if (field.mMap && element.size() < 2) return false;
                auto it = std::find_if(element.begin(), element.end(),
                                       [&](const Field& f) { return f.mTag == field.mKeyTag; });
                if (it == element.end()) return false;
                field.mKeyField = &*it;
            }
        }
        // Numbers run on across types: with 3 fields in the first type and 2 in the second, they
        // get 1 to 3 and 4 to 5, and mFieldCount is 5.
        int names = 0;
        for (Type& type : mSchema.mTypes) {
            type.mSchema = &mSchema;
            for (Field& field : type.mFields) field.mNameIndex = ++names;
        }
        mSchema.mFieldCount = names;
        return true;
    }

    // A struct field waiting for its pointer. The field is held by position because push_back may
    // move the elements of mFields, while the Type itself stays put.
    struct StructLink {
        Type* mType;
        size_t mField;
        size_t mStruct;
    };

    Schema& mSchema;
    std::vector<StructLink> mStructLinks;
};

// Running out of memory is not turned into null here: std::bad_alloc passes through to the caller.
std::unique_ptr<Schema> Schema::Load(const uint8_t* data, size_t size) {
    // Four bytes at least: the parser's empty schema (a bare `00 00`) is refused on purpose.
    if (size < 4) return nullptr;
    auto schema = std::unique_ptr<Schema>(new Schema());
    SchemaReader reader(*schema);
    if (!reader.Read(data, size)) return nullptr;
    // Atomic so that loads on different threads get different numbers. Only a successful load
    // takes one, and the first is 1.
    static std::atomic<int> serials{0};
    schema->mSerial = ++serials;
    return schema;
}

// Compares length and bytes, so the name needs no terminating NUL. The scan is in schema order.
const Type* Schema::FindType(const char* name, size_t length) const {
    for (const Type& type : mTypes) {
        if (type.mName.size() == length && std::memcmp(type.mName.data(), name, length) == 0) return &type;
    }
    return nullptr;
}

const Protocol* Schema::FindProtocol(int tag) const {
    // lower_bound gives the first tag not below the wanted one, so equality is still checked: with
    // tags 1, 5 and 9, looking for 4 lands on 5 and returns null.
    auto it = std::lower_bound(mProtocols.begin(), mProtocols.end(), tag,
                               [](const Protocol& p, int t) { return p.mTag < t; });
    return it != mProtocols.end() && it->mTag == tag ? &*it : nullptr;
}

// A linear scan, since protocols are ordered by tag and not by name.
const Protocol* Schema::FindProtocol(const char* name, size_t length) const {
    for (const Protocol& protocol : mProtocols) {
        if (protocol.mName.size() == length && std::memcmp(protocol.mName.data(), name, length) == 0)
            return &protocol;
    }
    return nullptr;
}

// Works on the address alone and never reads through `p`, so a stale pointer can be asked about.
// With three types the accepted addresses are the start of the array plus 0, 1 or 2 times
// sizeof(Type); one inside a Type fails the remainder test.
bool Schema::OwnsType(const void* p) const {
    if (mTypes.empty()) return false;
    const auto* begin = reinterpret_cast<const uint8_t*>(mTypes.data());
    const auto* end = reinterpret_cast<const uint8_t*>(mTypes.data() + mTypes.size());
    const auto* q = static_cast<const uint8_t*>(p);
    return q >= begin && q < end && size_t(q - begin) % sizeof(Type) == 0;
}

namespace {

// For a struct the result points into the schema's own type name, so it lives no longer than the
// schema.
const char* KindName(const Field& f) {
    switch (f.mKind) {
        case FieldKind::Integer:
            return f.mPrecision >= 0 ? "decimal" : "integer";
        case FieldKind::Boolean:
            return "boolean";
        case FieldKind::String:
            return f.mBinary ? "binary" : "string";
        case FieldKind::Double:
            return "double";
        case FieldKind::Struct:
            return f.mStruct->mName.c_str();
    }
    return "?";
}

}  // namespace

void Schema::Dump(FILE* out) const {
    std::fprintf(out, "=== %zu types ===\n", mTypes.size());
    for (const Type& type : mTypes) {
        std::fprintf(out, "%s\n", type.mName.c_str());
        for (const Field& f : type.mFields) {
            // A keyed array prints like `items (3) *Item key[0]:id`, and a decimal like `price (1)
            // decimal(2)`.
            std::fprintf(out, "\t%s (%d) %s%s", f.mName.c_str(), f.mTag, f.mArray ? "*" : "", KindName(f));
            if (f.mPrecision >= 0) std::fprintf(out, "(%d)", f.mPrecision);
            // Tested before the key because a map has a key field too.
            if (f.mMap) {
                std::fprintf(out, "()");
            } else if (f.mKeyField) {
                std::fprintf(out, " key[%d]:%s", f.mKeyTag, f.mKeyField->mName.c_str());
            }
            std::fprintf(out, "\n");
        }
    }
    std::fprintf(out, "=== %zu protocols ===\n", mProtocols.size());
    for (const Protocol& p : mProtocols) {
        std::fprintf(out, "\t%s (%d) request:%s", p.mName.c_str(), p.mTag,
                     p.mRequest ? p.mRequest->mName.c_str() : "(null)");
        // A protocol with neither a response type nor the confirm flag prints no response part.
        if (p.mResponse) {
            std::fprintf(out, " response:%s", p.mResponse->mName.c_str());
        } else if (p.mConfirm) {
            std::fprintf(out, " response nil");
        }
        std::fprintf(out, "\n");
    }
}

}  // namespace Engine::Sproto
