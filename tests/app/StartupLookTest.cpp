// The game's own texts on the preload view: a table in the shipped data folder's startup/, the built-in
// texts staying the default and a broken table changing nothing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "base/AppConst.h"
#include "base/AppFacade.h"
#include "engine/core/Application.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Text.h"
#include "ui/PreloadView.h"
#include "ui/StartupLook.h"

using namespace Quarzel;
using Engine::GameObject;
namespace fs = std::filesystem;

namespace {

// Replace prefers the longest key that begins the built-in text. The third key begins with the
// second, so "更新文件失败: version.txt" must give "No list"; stopping at the shorter key would give
// "Download failed: version.txt".
TEST(StartupLook, ReplacesWholeTextsOrTheirLongestReplacedBeginning) {
    const std::map<std::string, std::string> texts = {
        {"正在更新文件", "Downloading"}, {"更新文件失败", "Download failed"}, {"更新文件失败: version.txt", "No list"}};
    struct Case {
        std::string builtIn, shown;
    };
    // The "a.ab" row has no entry of its own, so only the matched beginning changes and the tail
    // ": a.ab" is kept. A text that no key begins, or an empty one, comes back as it went in.
    const Case cases[] = {
        {"正在更新文件", "Downloading"},
        {"更新文件失败: a.ab", "Download failed: a.ab"},
        {"更新文件失败: version.txt", "No list"},
        {"版本更新完成", "版本更新完成"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(StartupLook::Replace(texts, c.builtIn), c.shown) << c.builtIn;
    EXPECT_EQ(StartupLook::Replace({}, "正在更新文件"), "正在更新文件");
}

// A preload view as the built-in template has it: the slider's label is what the texts change.
Ref<Engine::UI::Text> PreloadLabel(Ref<PreloadView>& view) {
    auto root = GameObject::CreateUI("PreloadView");
    view = root->AddComponent<PreloadView>();
    auto slider = GameObject::CreateUI("Slider");
    slider->transform()->SetParent(root->transform());
    slider->AddComponent<Engine::UI::Slider>();
    auto label = GameObject::CreateUI("Text");
    label->transform()->SetParent(slider->transform());
    return label->AddComponent<Engine::UI::Text>();
}

TEST(StartupLook, ThePreloadViewShowsTheGamesTextsFromTheShippedFolder) {
    // The process id in the name keeps test processes that run at the same time out of each
    // other's folder.
    const fs::path shipped =
        fs::temp_directory_path() / ("qz-startuplook-" + std::to_string(::getpid()));
    // An earlier process with the same id may have left its folder behind.
    fs::remove_all(shipped);
    fs::create_directories(shipped / "startup");
    // The path is shared by the whole process, so the old value is kept here and put back at the
    // end.
    const std::string previous = Engine::Application::streamingAssetsPath();
    Engine::Application::SetStreamingAssetsPath(shipped.string());
    Engine::LogCapture log;
    struct Case {
        const char* table;  // nullptr: no table shipped
        std::string shown;
        bool logged;
    };
    const Case cases[] = {
        {nullptr, "正在更新文件...", false},
        {R"({"正在更新文件": "Downloading", "版本更新完成": "Ready"})", "Downloading...", false},
        {R"({"正在更新文件": )", "正在更新文件...", true},
        {R"(["not", "a table"])", "正在更新文件...", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table ? c.table : "(none)");
        // Each row starts without a table; otherwise the file of the row before would still be
        // there.
        fs::remove(shipped / "startup/PreloadTexts.json");
        // The temporary stream closes at the end of this statement, so the whole table is on disk
        // before the view is built.
        if (c.table) std::ofstream(shipped / "startup/PreloadTexts.json") << c.table;
        log.Clear();
        Engine::Mvc::Facade::ResetForTests();
        {
            // Declared first in this block, the runtime is destroyed last, after the references to
            // the view and its label.
            Engine::Runtime rt;
            Ref<PreloadView> view;
            auto label = PreloadLabel(view);
            AppFacade::Instance().RegisterMediator(std::make_shared<PreloadMediator>(view));
            auto data = std::make_shared<PreloadViewData>();
            data->label = "正在更新文件";
            data->progress = 0.5f;
            AppFacade::Instance().SendNotification(NotiConst::UPDATE_PROGRESS, data);
            rt.Tick();
            EXPECT_EQ(label->text(), c.shown);
        }
        // A missing table is a normal case and logs no error. A cut-off one, or JSON that is a
        // list instead of an object, must log an error naming the file.
        EXPECT_EQ(log.Contains(Engine::LogLevel::Error, "PreloadTexts.json"), c.logged);
        Engine::Mvc::Facade::ResetForTests();
    }
    Engine::Application::SetStreamingAssetsPath(previous);
    fs::remove_all(shipped);
}

}  // namespace
