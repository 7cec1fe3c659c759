#pragma once
// The platform services a game reaches through the engine: application, screen, clipboard, network
// reachability. The desktop implementation lives here; a port replaces the backend functions.
#include <functional>
#include <string>

namespace Engine {

enum class NetworkReachability { NotReachable = 0, ReachableViaCarrierDataNetwork = 1, ReachableViaLocalAreaNetwork = 2 };
enum class RuntimePlatform { LinuxPlayer, Android };

class Application {
public:
    // The shipped data folder (read-only game data) and the writable data folder, without a trailing "/".
    static const std::string& streamingAssetsPath();
    static const std::string& persistentDataPath();
    static void SetStreamingAssetsPath(std::string path);
    static void SetPersistentDataPath(std::string path);
    // The executable's folder, where the built-in resources sit.
    static const std::string& dataPath();

    static int targetFrameRate();
    static void SetTargetFrameRate(int fps);
    static RuntimePlatform platform() { return RuntimePlatform::LinuxPlayer; }
    static bool isMobilePlatform() { return false; }
    static std::string version();
    static void SetVersion(std::string version);

    // Opens the address with the desktop's handler (no shell involved); tests install their own opener.
    static void OpenURL(const std::string& url);
    static void SetUrlOpener(std::function<void(const std::string&)> opener);
    // Asks the runtime to stop after this frame.
    static void Quit();

    static NetworkReachability internetReachability();
    // Fixes the answer (tests, or a platform backend); Unset goes back to detection.
    static void OverrideReachability(int value /* -1 to detect */);
};

class Screen {
public:
    static constexpr int NeverSleep = -1;
    static constexpr int SystemSetting = -2;
    static int width();
    static int height();
    static void SetSize(int width, int height);
    static float dpi() { return 160; }
    static int sleepTimeout();
    static void SetSleepTimeout(int value);
};

class Clipboard {
public:
    static std::string Get();
    static void Set(std::string text);
    // A window backend routes the clipboard to the desktop's.
    static void SetBackend(std::function<std::string()> get, std::function<void(const std::string&)> set);
};

}  // namespace Engine
