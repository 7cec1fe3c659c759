#include "app/HostApp.h"

#include "app/AppConst.h"
#include "app/HostTypes.h"
#include "app/Main.h"
#include "engine/core/Application.h"
#include "engine/core/PlayerPrefs.h"
#include "engine/core/Runtime.h"
#include "engine/net/WebRequestService.h"
#include "engine/tween/Shortcuts.h"
#include "util/Util.h"

namespace Quarzel {

int RunHost(const HostOptions& o) {
    using namespace Engine;
    Screen::SetSize(o.width, o.height);
    Application::SetStreamingAssetsPath(o.shipped);
    Application::SetPersistentDataPath(o.data);
    Util::CreateFolder(o.data);
    RegisterHostTypes();

    Runtime runtime;
    runtime.SetClock(o.fixedStep ? ClockMode::FixedStep : ClockMode::RealTime);
    runtime.SetTargetFrameRate(Application::targetFrameRate());
    WebRequestService::AttachTo(runtime);
    Tweening::AttachTo(runtime);
    AddFirstScene(runtime);
    runtime.scenes().LoadScene(0);
    long frames = runtime.Run(o.frames);
    Util::Log("Host stopped after " + std::to_string(frames) + " frames");
    PlayerPrefs::Save();
    return 0;
}

}  // namespace Quarzel
