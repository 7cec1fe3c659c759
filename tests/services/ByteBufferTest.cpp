// The byte buffer as scripts use it: every type written and read back, the bytes it lays down, and reads
// past the end (or of a closed buffer) raising script errors.
#include "tests/scripting/ScriptingKit.h"

namespace ScriptingTest {
namespace {

// Runs Lua snippets in a bare script state and compares what each returns with a C++ value. The
// round trips write into one buffer and read from a second one built from its ToBytes, so the
// bytes alone carry the data across. Failing calls run under pcall, which turns the error into a
// returned string to search.
class ByteBufferScripts : public BareState {};

TEST_F(ByteBufferScripts, EveryTypeRoundTrips) {
    const struct {
        const char* write;
        const char* read;
        const char* expected;  // a Lua expression
    } rows[] = {
        {"WriteByte(0)", "ReadByte()", "0"},
        {"WriteByte(255)", "ReadByte()", "255"},
        {"WriteByte(-1)", "ReadByte()", "255"},
        {"WriteShort(-32768)", "ReadShort()", "-32768"},
        {"WriteShort(32767)", "ReadShort()", "32767"},
        {"WriteInt(-2147483648)", "ReadInt()", "-2147483648"},
        {"WriteInt(123456789)", "ReadInt()", "123456789"},
        {"WriteLong(2^53)", "ReadLong()", "2^53"},
        {"WriteLong(-1234567890123)", "ReadLong()", "-1234567890123"},
        {"WriteFloat(1.5)", "ReadFloat()", "1.5"},
        {"WriteDouble(math.pi)", "ReadDouble()", "math.pi"},
        {"WriteDouble(-0.1)", "ReadDouble()", "-0.1"},
        {"WriteString('')", "ReadString()", "''"},
        {"WriteString('h\\195\\169llo\\0world')", "ReadString()", "'h\\195\\169llo\\0world'"},
        {"WriteBytes('\\0\\1\\2\\255')", "ReadBytes()", "'\\0\\1\\2\\255'"},
        {"WriteBuffer('raw')", "ReadBuffer()", "'raw'"},
    };
    // One at a time, then all in one buffer, read back in order.
    std::string writes, checks;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.write);
        // Position has to equal Length after the read, so a right value that leaves a written byte
        // unread still fails.
        EXPECT_EQ(Run(std::string("local b = ByteBuffer.New() b:") + r.write +
                      " local c = ByteBuffer.New(b:ToBytes())"
                      " return c:" +
                      r.read + " == " + r.expected + " and c.Position == c.Length"),
                  Value(true));
        if (std::string(r.write).rfind("WriteBuffer", 0) == 0) continue;  // takes the rest: last
        writes += std::string(" b:") + r.write;
        checks += std::string(" and c:") + r.read + " == " + r.expected;
    }
    // The bytes carry no type marks, so reads must follow the order of the writes: one of the
    // wrong width would start the later ones at wrong offsets.
    EXPECT_EQ(Run("local b = ByteBuffer.New()" + writes +
                  " b:WriteBuffer('tail') local c = ByteBuffer.New(b:ToBytes())"
                  " return true" +
                  checks + " and c:ReadBuffer() == 'tail'"),
              Value(true));
}

// 258 is 1 * 256 + 2, so low byte first it lies as 2, 1. A string's length takes two bytes ('ab'
// gives 2, 0), that of a byte block four ('c' gives 1, 0, 0, 0).
TEST_F(ByteBufferScripts, NumbersAreLittleEndianAndStringsLengthPrefixed) {
    EXPECT_EQ(
        Run("local b = ByteBuffer.New() b:WriteInt(1) b:WriteShort(258) b:WriteString('ab') b:WriteBytes('c')"
            " return b:ToBytes() == '\\1\\0\\0\\0' .. '\\2\\1' .. '\\2\\0ab' .. '\\1\\0\\0\\0c'"),
        Value(true));
}

TEST_F(ByteBufferScripts, BadReadsAndWritesAreScriptErrors) {
    // A string's length is read before its content is checked: for '\5\0ab' the error names offset
    // 2, with 2 of the 5 bytes left. The two ReadBytes rows differ in the sign bit: 255, 255, 255,
    // 127 is 2147483647, far more than is there, while four times 255 is -1 and so negative.
    const struct {
        const char* code;
        const char* message;
    } rows[] = {
        {"ByteBuffer.New('\\1\\2\\3'):ReadInt()", "ReadInt: 4 bytes wanted at 0, 3 left (read past the end)"},
        {"ByteBuffer.New(''):ReadByte()", "read past the end"},
        {"ByteBuffer.New('\\5\\0ab'):ReadString()", "ReadString: 5 bytes wanted at 2, 2 left"},
        {"ByteBuffer.New('\\255\\255\\255\\127'):ReadBytes()", "read past the end"},
        {"ByteBuffer.New('\\255\\255\\255\\255'):ReadBytes()", "negative length"},
        {"local b = ByteBuffer.New('abcd') b:Close() b:ReadByte()", "the buffer is closed"},
        {"ByteBuffer.New():WriteByte(256)", "is not a byte"},
        {"ByteBuffer.New():WriteShort(70000)", "does not fit 2 bytes"},
        {"ByteBuffer.New():WriteLong(0.5)", "is not a 64-bit integer"},
        {"ByteBuffer.New():WriteString(string.rep('x', 65536))", "longer than 65535"},
        {"ByteBuffer.New():WriteInt(1.5)", "bad argument"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.code);
        auto v =
            Run(std::string("local ok, err = pcall(function() ") + r.code + " end) return not ok and err");
        // If the code raises nothing, the chunk returns false instead of a string, and the ASSERT
        // ends the test before Get asks for one.
        ASSERT_EQ(v.kind(), Engine::ValueKind::String);
        EXPECT_NE(v.Get<std::string>().find(r.message), std::string::npos) << v.Get<std::string>();
    }
    // A failed read leaves the position where it was: the script can read what is there instead.
    EXPECT_EQ(Run("local b = ByteBuffer.New('\\9\\0ab') pcall(b.ReadString, b) return b:ReadShort()"),
              Value(int64_t(9)));
}

}  // namespace
}  // namespace ScriptingTest
