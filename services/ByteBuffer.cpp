/*
 * Builds and parses binary messages in one growing string with a separate read position. Writes
 * check their value's range where the type needs it and then go through Append; the typed reads go
 * through Take, which checks the bounds and advances the position. Both refuse a closed buffer.
 * Writing never moves the read position, so one buffer can be filled and then read back from its
 * start.
 */
#include "services/ByteBuffer.h"

#include "engine/lua/LuaBindings.h"
#include "engine/types/TypeRegistry.h"

#include <bit>
#include <cstring>

namespace Quarzel {

namespace {

// Append and the memcpy reads use the host's own byte order, which gives the little-endian format
// only on a little-endian machine. WriteShort(1001), for instance, must store E9 03.
static_assert(std::endian::native == std::endian::little, "the byte buffer copies numbers as they lie");

}  // namespace

void ByteBuffer::CheckOpen() const {
    if (mClosed) throw Engine::Error("ByteBuffer: the buffer is closed");
}

// Swapping with a temporary releases the storage, which clear() need not do. Resetting the
// position keeps it within the now empty data, so Length and Position, which do not check for
// closing, both give 0.
void ByteBuffer::Close() {
    mClosed = true;
    std::string().swap(mData);
    mRead = 0;
}

void ByteBuffer::Append(const void* p, size_t n) {
    CheckOpen();
    mData.append(static_cast<const char*>(p), n);
}

// The result points into mData and is good only until the next write or Close, so callers copy
// from it at once. The position never passes the size, so the subtraction cannot wrap, while
// adding n to the position could. With 10 bytes, position 8 and n = 4, the 2 bytes left are too
// few: it throws and the position stays at 8.
const char* ByteBuffer::Take(size_t n, const char* what) {
    CheckOpen();
    if (mData.size() - mRead < n)
        throw Engine::Error(std::string("ByteBuffer.") + what + ": " + std::to_string(n) +
                            " bytes wanted at " + std::to_string(mRead) + ", " +
                            std::to_string(mData.size() - mRead) + " left (read past the end)");
    const char* p = mData.data() + mRead;
    mRead += n;
    return p;
}

// Signed and unsigned spellings are both accepted and share a bit pattern: -1 and 255 are both
// stored as FF, and ReadByte returns 255 for either.
void ByteBuffer::WriteByte(int v) {
    if (v < -128 || v > 255)
        throw Engine::Error("ByteBuffer.WriteByte: " + std::to_string(v) + " is not a byte");
    const uint8_t b = static_cast<uint8_t>(v);
    Append(&b, 1);
}

void ByteBuffer::WriteInt(int32_t v) {
    Append(&v, 4);
}

// Takes the signed and the unsigned range, but ReadShort returns the signed reading: 65535 is
// stored as FF FF and comes back as -1.
void ByteBuffer::WriteShort(int v) {
    if (v < -32768 || v > 65535)
        throw Engine::Error("ByteBuffer.WriteShort: " + std::to_string(v) + " does not fit 2 bytes");
    const uint16_t s = static_cast<uint16_t>(v);
    Append(&s, 2);
}

// The range test is negated so that NaN, which fails every comparison, is refused too. It must run
// before the cast, because converting an out-of-range double to an integer is undefined. The upper
// bound is strict since 2^63 itself does not fit; 1.5 passes the range but casts to 1 and is
// refused.
void ByteBuffer::WriteLong(double v) {
    // The range of a signed 64-bit integer, and whole numbers only: anything else would change the value.
    if (!(v >= -9223372036854775808.0 && v < 9223372036854775808.0) ||
        static_cast<double>(static_cast<int64_t>(v)) != v)
        throw Engine::Error("ByteBuffer.WriteLong: " + std::to_string(v) + " is not a 64-bit integer");
    const int64_t l = static_cast<int64_t>(v);
    Append(&l, 8);
}

void ByteBuffer::WriteFloat(float v) {
    Append(&v, 4);
}

void ByteBuffer::WriteDouble(double v) {
    Append(&v, 8);
}

// The size is checked before anything is appended, so a refused string leaves the buffer
// unchanged. "hi" is stored as 02 00 68 69.
void ByteBuffer::WriteString(const std::string& v) {
    if (v.size() > 0xFFFF)
        throw Engine::Error("ByteBuffer.WriteString: a string of " + std::to_string(v.size()) +
                            " bytes is longer than 65535");
    const uint16_t n = static_cast<uint16_t>(v.size());
    Append(&n, 2);
    Append(v.data(), v.size());
}

// The length is stored signed, hence the limit of 2^31 - 1; ReadBytes refuses a negative one.
void ByteBuffer::WriteBytes(const std::string& v) {
    if (v.size() > 0x7FFFFFFF) throw Engine::Error("ByteBuffer.WriteBytes: the block is too long");
    const int32_t n = static_cast<int32_t>(v.size());
    Append(&n, 4);
    Append(v.data(), v.size());
}

void ByteBuffer::WriteBuffer(const std::string& v) {
    Append(v.data(), v.size());
}

int ByteBuffer::ReadByte() {
    // Plain char may be signed; without the cast, FF could come back as -1 instead of 255.
    return static_cast<uint8_t>(*Take(1, "ReadByte"));
}

int32_t ByteBuffer::ReadInt() {
    int32_t v;
    // Copied rather than read through an int pointer, because the position may be unaligned, for
    // example after a ReadByte.
    std::memcpy(&v, Take(4, "ReadInt"), 4);
    return v;
}

int ByteBuffer::ReadShort() {
    int16_t v;
    std::memcpy(&v, Take(2, "ReadShort"), 2);
    return v;
}

double ByteBuffer::ReadLong() {
    int64_t v;
    std::memcpy(&v, Take(8, "ReadLong"), 8);
    // Beyond 2^53 the conversion rounds: a stored 9007199254740993 is returned as
    // 9007199254740992.
    return static_cast<double>(v);
}

float ByteBuffer::ReadFloat() {
    float v;
    std::memcpy(&v, Take(4, "ReadFloat"), 4);
    return v;
}

double ByteBuffer::ReadDouble() {
    double v;
    std::memcpy(&v, Take(8, "ReadDouble"), 8);
    return v;
}

std::string ByteBuffer::ReadString() {
    // Only a failure after the length was read needs rewinding, since Take throws before it
    // advances. If the length says 5 and 3 bytes are left, the position returns to the length, and
    // the read can be repeated once more bytes are appended.
    const size_t start = mRead;
    uint16_t n;
    std::memcpy(&n, Take(2, "ReadString"), 2);
    try {
        return std::string(Take(n, "ReadString"), n);
    } catch (...) {
        mRead = start;  // a failed read leaves the position where it was
        throw;
    }
}

std::string ByteBuffer::ReadBytes() {
    const size_t start = mRead;
    int32_t n;
    std::memcpy(&n, Take(4, "ReadBytes"), 4);
    try {
        // Cast to size_t, -1 would become an enormous count; Take would refuse that as well, but
        // with a misleading number.
        if (n < 0) throw Engine::Error("ByteBuffer.ReadBytes: negative length " + std::to_string(n));
        return std::string(Take(static_cast<size_t>(n), "ReadBytes"), static_cast<size_t>(n));
    } catch (...) {
        mRead = start;
        throw;
    }
}

std::string ByteBuffer::ReadBuffer() {
    CheckOpen();
    // At the end of the data this gives an empty string instead of raising, unlike the typed
    // reads.
    std::string rest = mData.substr(mRead);
    mRead = mData.size();
    return rest;
}

std::string ByteBuffer::ToBytes() const {
    CheckOpen();
    return mData;
}

void ByteBuffer::Flush() const {
    CheckOpen();
}

void ByteBuffer::Bind(Engine::TypeRegistry& r, Engine::LuaBindings& b) {
    // Two halves, as for every class with a fast path: the registry names the class and its base (what
    // the reflection functions and LuaHelper.GetType find), the fast path holds the members. Every message
    // a game writes or reads goes through them, so they are typed calls with no reflected value in
    // between; 64-bit integers travel as Lua numbers.
    r.Class<ByteBuffer>("ByteBuffer").Base("Object");
    b.Class<ByteBuffer>("ByteBuffer")
        .Constructor([] { return std::make_shared<ByteBuffer>(); })
        .Constructor([](std::string bytes) { return std::make_shared<ByteBuffer>(std::move(bytes)); })
        .Method("Close", &ByteBuffer::Close)
        .Method("WriteByte", &ByteBuffer::WriteByte)
        .Method("WriteInt", &ByteBuffer::WriteInt)
        .Method("WriteShort", &ByteBuffer::WriteShort)
        .Method("WriteLong", &ByteBuffer::WriteLong)
        .Method("WriteFloat", &ByteBuffer::WriteFloat)
        .Method("WriteDouble", &ByteBuffer::WriteDouble)
        .Method("WriteString", &ByteBuffer::WriteString)
        .Method("WriteBytes", &ByteBuffer::WriteBytes)
        .Method("WriteBuffer", &ByteBuffer::WriteBuffer)
        .Method("ReadByte", &ByteBuffer::ReadByte)
        .Method("ReadInt", &ByteBuffer::ReadInt)
        .Method("ReadShort", &ByteBuffer::ReadShort)
        .Method("ReadLong", &ByteBuffer::ReadLong)
        .Method("ReadFloat", &ByteBuffer::ReadFloat)
        .Method("ReadDouble", &ByteBuffer::ReadDouble)
        .Method("ReadString", &ByteBuffer::ReadString)
        .Method("ReadBytes", &ByteBuffer::ReadBytes)
        .Method("ReadBuffer", &ByteBuffer::ReadBuffer)
        .Method("ToBytes", &ByteBuffer::ToBytes)
        .Method("Flush", &ByteBuffer::Flush)
        .Property("Length", [](ByteBuffer& self) { return static_cast<double>(self.Length()); })
        .Property("Position", [](ByteBuffer& self) { return static_cast<double>(self.Position()); });
}

}  // namespace Quarzel
