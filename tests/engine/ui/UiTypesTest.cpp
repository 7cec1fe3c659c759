// The UI's registration with the type registry: every component can be made by its name, members reach
// the setters (with their clamping), and bases are honoured.
#include "engine/types/TypeRegistry.h"
#include "engine/ui/Slider.h"
#include "engine/ui/UiTypes.h"
#include "tests/engine/ui/UiFixture.h"

namespace Engine::UI::Testing {
namespace {

// Runs the type registry against live components: objects are built with the fixture's helpers,
// then components are added, found, read and written by string name. The constructor fills a
// registry for each test, after UiTest has made the canvas and event system. One test walks the
// type names, concrete and abstract; the other sends values through SetMember and reads them back
// through the registry or the typed getters.
class UiTypes : public UiTest {
protected:
    UiTypes() {
        RegisterCoreTypes(registry);
        RegisterUiTypes(registry);
    }
    TypeRegistry registry;
};

TEST_F(UiTypes, EveryComponentIsMadeByItsNameAndKnowsItsType) {
    const char* addable[] = {"Canvas",
                             "CanvasGroup",
                             "CanvasScaler",
                             "GraphicRaycaster",
                             "RectMask2D",
                             "Image",
                             "RawImage",
                             "Text",
                             "Shadow",
                             "Outline",
                             "Selectable",
                             "Button",
                             "Toggle",
                             "ToggleGroup",
                             "Slider",
                             "Scrollbar",
                             "InputField",
                             "ScrollRect",
                             "LayoutElement",
                             "HorizontalLayoutGroup",
                             "VerticalLayoutGroup",
                             "GridLayoutGroup",
                             "ContentSizeFitter",
                             "EventSystem"};
    for (const char* name : addable) {
        SCOPED_TRACE(name);
        auto go = GameObject::CreateUI("Holder");
        Ref<Component> c = registry.AddComponent(*go, name);
        EXPECT_STREQ(c->TypeName(), name);
        // Both lookups must give the same entry, whether it is reached from the instance or from
        // the name.
        EXPECT_EQ(registry.TypeOf(*c), registry.Find(name));
        EXPECT_TRUE(registry.IsA(name, "Behaviour"));
        // Destroyed at once, so one pass's component is gone before the next name is tried.
        Object::DestroyImmediate(go.Shared());
    }
    for (const char* abstract :
         {"UIBehaviour", "Graphic", "MaskableGraphic", "LayoutGroup", "HorizontalOrVerticalLayoutGroup"}) {
        SCOPED_TRACE(abstract);
        // ASSERT rather than EXPECT, because the next line dereferences the result.
        ASSERT_TRUE(registry.Find(abstract));
        EXPECT_FALSE(registry.Find(abstract)->canAddComponent());
    }
}

TEST_F(UiTypes, MembersGoThroughTheSettersAndBasesAreHonoured) {
    auto go = MakeImage(canvas, "Bar", {0, 0, 100, 20});
    // Asked for by its base, the lookup must return the Image that MakeImage added.
    Ref<Component> image = registry.GetComponent(*go, "Graphic");
    ASSERT_TRUE(image);
    EXPECT_STREQ(image->TypeName(), "Image");
    registry.SetMember(*image, "fillAmount", 1.5);
    EXPECT_EQ(registry.GetMember(*image, "fillAmount"), Value(1.0)) << "the setter's clamp applies";
    registry.SetMember(*image, "color", Color(1, 0, 0, 0.5f));
    // Read through the typed getter, so the write must have reached the component itself.
    EXPECT_EQ(go->GetComponent<Image>()->color(), Color(1, 0, 0, 0.5f));

    Ref<Component> slider = registry.AddComponent(*go, "Slider");
    // Range and whole-number mode come before the value: 3.6 then lies below 10 and rounds to 4,
    // where truncation would give 3.
    registry.SetMember(*slider, "maxValue", 10);
    registry.SetMember(*slider, "wholeNumbers", true);
    registry.SetMember(*slider, "value", 3.6);
    EXPECT_EQ(registry.GetMember(*slider, "value"), Value(4.0));
    registry.SetMember(*slider, "interactable", false);  // declared on Selectable
    EXPECT_FALSE(slider.As<Slider>()->interactable());

    EXPECT_THROW(registry.SetMember(*slider, "value", "high"), Error);
    // fillAmount exists on the Image of this same object, but a lookup on the slider must not
    // reach its sibling.
    EXPECT_THROW(registry.GetMember(*slider, "fillAmount"), Error);
}

}  // namespace
}  // namespace Engine::UI::Testing
