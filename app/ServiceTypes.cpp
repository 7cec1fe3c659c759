// The script surface of the framework services, in one readable list per class.
#include "app/ServiceTypes.h"
#include "engine/core/Audio.h"
#include "engine/lua/LuaBindings.h"
#include "engine/types/TypeRegistry.h"
#include "ui/UILayout.h"

namespace Quarzel {

using Engine::Value;

namespace {

void RegisterByteBuffer(Engine::TypeRegistry& r, Engine::LuaBindings& b) {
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

void RegisterNetworkManager(Engine::TypeRegistry& r, Engine::LuaBindings& b) {
    using N = NetworkManager;
    // Any number of arguments after the function's name: the registry's variadic form.
    r.Class<N>("NetworkManager")
        .Base("Manager")
        .Component()
        .Function("CallMethod", -1, [](Engine::Object*, std::span<const Value> args) -> Value {
            if (args.empty()) throw Engine::Error("NetworkManager.CallMethod needs a function name");
            auto results = N::CallMethod(Engine::ValueConvert<std::string>::From(args[0]), args.subspan(1));
            return results ? Value(Engine::ValueList(std::move(*results))) : Value();
        });
    b.Class<N>("NetworkManager")
        .StaticMethod("AddEvent", [](int code) { N::AddEvent(code, nullptr); })
        .StaticMethod("AddEvent", [](int code, const Ref<ByteBuffer>& data) { N::AddEvent(code, data); })
        .Method("Connect", &N::Connect)
        .Method("Disconnect", &N::Disconnect)
        .Method("SendMessage", &N::SendMessage)
        .Method("IsConnected", &N::IsConnected)
        // The framing and waits of the next Connect.
        .Property(
            "LengthBytes", [](N& n) { return n.client().framing().lengthBytes; },
            [](N& n, int bytes) {
                auto f = n.client().framing();
                f.lengthBytes = bytes;
                n.client().SetFraming(f);
            })
        .Property(
            "MaxFrame", [](N& n) { return static_cast<double>(n.client().framing().maxFrame); },
            [](N& n, int64_t bytes) {
                if (bytes <= 0) throw Engine::Error("NetworkManager.MaxFrame must be above 0");
                auto f = n.client().framing();
                f.maxFrame = static_cast<size_t>(bytes);
                n.client().SetFraming(f);
            })
        .Property(
            "ConnectTimeout", [](N& n) { return n.client().connectTimeout(); },
            [](N& n, double s) { n.client().SetConnectTimeout(s); })
        .Property(
            "ReplyWait", [](N& n) { return n.client().replyWait(); },
            [](N& n, double s) { n.client().SetReplyWait(s); });
}

void RegisterTimerManager(Engine::TypeRegistry& r, Engine::LuaBindings& b) {
    using T = TimerManager;
    using Fn = std::shared_ptr<Engine::LuaFunction>;
    r.Class<T>("TimerManager").Base("Manager").Component();
    b.Class<T>("TimerManager")
        .Method("StartTimer", &T::StartTimer)
        .Method("StopTimer", &T::StopTimer)
        .Method("AddTimerEvent", [](T& t, const std::string& name, float period,
                                    Fn fn) { t.AddTimerEvent(name, period, std::move(fn)); })
        .Method("AddTimerEvent", [](T& t, const std::string& name, float period, Fn fn,
                                    int times) { t.AddTimerEvent(name, period, std::move(fn), times); })
        .Method("RemoveTimerEvent", &T::RemoveTimerEvent)
        .Method("StopTimerEvent", &T::StopTimerEvent)
        .Method("ResumeTimerEvent", &T::ResumeTimerEvent)
        .Method("HasTimerEvent", &T::HasTimerEvent)
        .Property("Interval", &T::Interval, &T::SetInterval)
        .Property("running", &T::running);
}

void RegisterSoundManager(Engine::TypeRegistry& r, Engine::LuaBindings& b) {
    using S = SoundManager;
    r.Class<S>("SoundManager").Base("Manager").Component();
    b.Class<S>("SoundManager")
        .Method("LoadAudioClip", &S::LoadAudioClip)
        .Method("CanPlayBackSound", &S::CanPlayBackSound)
        .Method("PlayBacksound", &S::PlayBacksound)
        .Method("CanPlaySoundEffect", &S::CanPlaySoundEffect)
        .Method("Play", &S::Play)
        .Method("Play", [](S& s, const Ref<Engine::AudioClip>& clip) { s.Play(clip, {}); });
}

// The engine's audio components: what Util.AddAudioSource and AddAudioListener give.
void RegisterAudioComponents(Engine::TypeRegistry& r) {
    using Engine::AudioSource;
    if (r.Find("AudioSource")) return;
    r.Class<Engine::AudioListener>("AudioListener").Base("Behaviour").Component();
    r.Class<AudioSource>("AudioSource")
        .Base("Behaviour")
        .Component()
        .Field("clip", &AudioSource::clip)
        .Field("volume", &AudioSource::volume)
        .Field("loop", &AudioSource::loop)
        .Field("mute", &AudioSource::mute)
        .Field("playOnAwake", &AudioSource::playOnAwake)
        .Property("isPlaying", &AudioSource::isPlaying)
        .Method("Play", &AudioSource::Play)
        .Method("Stop", &AudioSource::Stop)
        .Method("PlayOneShot", &AudioSource::PlayOneShot);
}

}  // namespace

void RegisterServiceTypes(Engine::TypeRegistry& r, Engine::LuaBindings& b) {
    RegisterAudioComponents(r);
    RegisterByteBuffer(r, b);
    RegisterSoundManager(r, b);
    RegisterTimerManager(r, b);
    RegisterNetworkManager(r, b);
    UILayout::Bind(r, b);
}

}  // namespace Quarzel
