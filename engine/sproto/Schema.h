#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// A loaded sproto schema: the types and protocols of one binary schema, read once and then only looked at.
// Handles given to scripts are plain pointers into it, so nothing here moves after Load returns.
namespace Engine::Sproto {

struct Type;

enum class FieldKind : uint8_t { Integer, Boolean, String, Double, Struct };

struct Field {
    std::string mName;
    int mTag = 0;
    FieldKind mKind = FieldKind::Integer;
    bool mArray = false;
    // Binary strings carry the same bytes as text ones; the flag only tells a reader what to expect.
    bool mBinary = false;
    // `*T()`: each element is a pair made of the element type's first two fields.
    bool mMap = false;
    // `*T(k)`: tag of the element field a decoded array is keyed by, -1 when the array is a plain list.
    int mKeyTag = -1;
    // `integer(p)`: a decimal sent as round(x * 10^p); -1 for a plain integer.
    int mPrecision = -1;
    double mScale = 1;
    const Type* mStruct = nullptr;
    const Field* mKeyField = nullptr;
    // 1-based number of the field among every field of its schema: where each Lua state keeps the field's
    // name as an interned string (see SprotoCore.cpp).
    int mNameIndex = 0;
};

class Schema;

struct Type {
    std::string mName;
    std::vector<Field> mFields;  // ascending tags
    const Schema* mSchema = nullptr;
};

struct Protocol {
    std::string mName;
    int mTag = 0;
    const Type* mRequest = nullptr;
    const Type* mResponse = nullptr;
    // `response nil`: the protocol answers, but with no body.
    bool mConfirm = false;
};

class Schema {
public:
    // Reads a binary schema; null when it is malformed in any way.
    static std::unique_ptr<Schema> Load(const uint8_t* data, size_t size);

    const Type* FindType(const char* name, size_t length) const;
    const Protocol* FindProtocol(int tag) const;
    const Protocol* FindProtocol(const char* name, size_t length) const;
    // True when `p` is exactly the address of one of this schema's types.
    bool OwnsType(const void* p) const;
    // Writes a human-readable listing (debugging aid only; no format promise).
    void Dump(FILE* out) const;

    const std::vector<Type>& Types() const { return mTypes; }
    // Unique in the process for the schema's life and after: states key what they keep per schema by it.
    int Serial() const { return mSerial; }
    // Fields of all types together (the largest mNameIndex).
    int FieldCount() const { return mFieldCount; }
    const std::vector<Protocol>& Protocols() const { return mProtocols; }

private:
    friend class SchemaReader;
    std::vector<Type> mTypes;
    std::vector<Protocol> mProtocols;  // ascending tags
    int mSerial = 0;
    int mFieldCount = 0;
};

}  // namespace Engine::Sproto
