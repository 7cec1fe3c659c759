#pragma once
// The byte buffer of the socket messaging service: what scripts build a message in and read one from.
// Numbers are little-endian; a string is a 2-byte length and its bytes, a byte block a 4-byte length and
// its bytes. Writes append at the end, reads advance from the start; a read past the end raises.
//
//   local b = ByteBuffer.New()
//   b:WriteShort(1001); b:WriteString("hello")
//   networkMgr:SendMessage(b)
//   -- network.onmessage(buffer): buffer:ReadShort(), buffer:ReadString()
#include <cstdint>
#include <string>

#include "engine/core/Object.h"

namespace Engine {
class TypeRegistry;
class LuaBindings;
}  // namespace Engine

namespace Quarzel {

class ByteBuffer : public Engine::Object {
public:
    QZ_TYPE_NAME("ByteBuffer")
    ByteBuffer() = default;
    // A buffer to read: bytes as received.
    explicit ByteBuffer(std::string bytes) : mData(std::move(bytes)) {}

    // Drops the contents; the buffer can no longer be read or written.
    void Close();

    void WriteByte(int v);
    void WriteInt(int32_t v);
    void WriteShort(int v);
    // Lua numbers are doubles: integers are exact up to 2^53.
    void WriteLong(double v);
    void WriteFloat(float v);
    void WriteDouble(double v);
    // At most 65535 bytes.
    void WriteString(const std::string& v);
    void WriteBytes(const std::string& v);
    // The bytes as they are, with no length: a whole encoded message (sproto, JSON) as the payload.
    void WriteBuffer(const std::string& v);

    int ReadByte();
    int32_t ReadInt();
    int ReadShort();
    double ReadLong();
    float ReadFloat();
    double ReadDouble();
    std::string ReadString();
    std::string ReadBytes();
    // Everything not read yet.
    std::string ReadBuffer();

    // The whole contents, read or not.
    std::string ToBytes() const;
    // Writes go straight to memory: nothing is held back, Flush only checks the buffer is open.
    void Flush() const;

    size_t Length() const { return mData.size(); }
    size_t Position() const { return mRead; }
    const std::string& data() const { return mData; }

    static void Bind(Engine::TypeRegistry& r, Engine::LuaBindings& b);

private:
    void CheckOpen() const;
    void Append(const void* p, size_t n);
    // Takes n bytes at the read position; throws Error when fewer are left.
    const char* Take(size_t n, const char* what);

    std::string mData;
    size_t mRead = 0;
    bool mClosed = false;
};

}  // namespace Quarzel
