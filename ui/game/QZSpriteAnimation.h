#pragma once
// A character walking on a sprite sheet: the rows are the four facing directions (row 0 at the bottom
// of the texture), the columns the frames of one direction. Before its first frame it cuts the sheet into
// hCount x VCount sprites named "0", "1", ... (row by row from the bottom), attaches a UI image (`ui`) or a
// sprite renderer, and plays the row of `aniTriget`, looping or once (then it hides its object).
#include <vector>

#include "engine/bundle/Sprite.h"
#include "engine/render/SpriteRenderer.h"
#include "engine/ui/Image.h"
#include "scripting/BaseView.h"

namespace Engine {
class TypeRegistry;
}

namespace QZ_Game {

class QZSpriteAnimation : public GameFramework::GFMonoBehaviour {
public:
    QZ_COMPONENT(QZSpriteAnimation, "QZ_Game.QZSpriteAnimation")
    // The value is the row of the sheet, counted from the bottom of the texture.
    enum class Action : int { Up = 0, Right = 1, Left = 2, Down = 3 };

    // Seconds of one pass of a row, and of one frame.
    float onceTime() const { return (1.0f / static_cast<float>(frame)) / static_cast<float>(speed) * static_cast<float>(hCount); }
    float space() const { return (1.0f / static_cast<float>(frame)) / static_cast<float>(speed); }

    // Attaches the renderer of the current mode; the UI image is sized to width x height when both are
    // at least 1.
    void SetComponent(int width, int height);
    void SetComponent() { SetComponent(0, 0); }
    // Restarts the requested row and shows the object again.
    void Play();
    void SetStop(bool flag) { stop = flag; }
    // A new action shows its row's first frame at once; the current one changes nothing.
    void SetAction(int act);
    void Calc(bool force);
    void ChangeFrame(int frame);
    void CheckLimit();
    void End();

    void Start() override;
    void Update() override;

    Engine::Ref<Engine::Texture2D> texture;
    int hCount = 4;
    int VCount = 4;
    int frame = 10;
    int speed = 1;
    int limit = 0;
    bool isNative = true;
    bool ui = false;
    bool loop = true;
    bool stop = false;
    Action aniTriget = Action::Down;
    Action lastAniTriget = Action::Down;
    std::vector<Engine::Ref<Engine::Sprite>> sprites;
    Engine::Ref<Engine::UI::Image> image;
    Engine::Ref<Engine::SpriteRenderer> srenderer;
    float lastTime = 0;
    int startC = 0;
    int endC = 0;
    int currentC = 0;

    static void Bind(Engine::TypeRegistry& r);

private:
    const Engine::Ref<Engine::Sprite>* SpriteAt(int k) const;
};

}  // namespace QZ_Game
