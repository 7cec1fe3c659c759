// The script and template surface of the UI toolkit and the event system: one readable list per class.
// Events (onClick...) and the pointer handler entry points take values the registry has no kind for (script
// functions, event data); the Lua binder adds those.
#include "engine/ui/UiTypes.h"

#include "engine/types/TypeRegistry.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/CanvasScaler.h"
#include "engine/ui/ContentSizeFitter.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/GraphicRaycaster.h"
#include "engine/ui/GridLayoutGroup.h"
#include "engine/ui/HorizontalLayoutGroup.h"
#include "engine/ui/Image.h"
#include "engine/ui/InputField.h"
#include "engine/ui/LayoutElement.h"
#include "engine/ui/RawImage.h"
#include "engine/ui/RectMask2D.h"
#include "engine/ui/ScrollRect.h"
#include "engine/ui/Scrollbar.h"
#include "engine/ui/Shadow.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Text.h"
#include "engine/ui/Toggle.h"
#include "engine/ui/ToggleGroup.h"
#include "engine/ui/VerticalLayoutGroup.h"

namespace Engine {

using namespace UI;

namespace {

// Each chain opens one class in the registry and adds its members. A property given one accessor
// offers scripts a getter alone; one given two can also be assigned. The compiler checks the
// member pointers but not the quoted names: a C++ rename leaves the script name as it was, and a
// misspelt base name still compiles.
void RegisterCanvasTypes(TypeRegistry& r) {
    // This is the base that the graphic, control, layout and event system lists name, so
    // rectTransform and IsActive are listed once here and not again on each class. It has no
    // Component() call, unlike the concrete classes. IsActive needs both an enabled behaviour and
    // an object active in the hierarchy, so it can be false while the component itself is enabled.
    r.Class<UIBehaviour>("UIBehaviour")
        .Base("MonoBehaviour")
        .Property("rectTransform", &UIBehaviour::rectTransform)
        .Method("IsActive", &UIBehaviour::IsActive);

    // The base is Behaviour, not UIBehaviour, so the rectTransform and IsActive entries above are
    // not part of this chain. isRootCanvas and rootCanvas have getters only. ForceUpdateCanvases
    // goes through StaticMethod because it is called without a canvas instance.
    r.Class<Canvas>("Canvas")
        .Base("Behaviour")
        .Component()
        .Property("renderMode", &Canvas::renderMode, &Canvas::SetRenderMode)
        .Property("sortingOrder", &Canvas::sortingOrder, &Canvas::SetSortingOrder)
        .Property("overrideSorting", &Canvas::overrideSorting, &Canvas::SetOverrideSorting)
        .Property("scaleFactor", &Canvas::scaleFactor, &Canvas::SetScaleFactor)
        .Property("referencePixelsPerUnit", &Canvas::referencePixelsPerUnit,
                  &Canvas::SetReferencePixelsPerUnit)
        .Property("isRootCanvas", &Canvas::isRootCanvas)
        .Property("rootCanvas", &Canvas::rootCanvas)
        .StaticMethod("ForceUpdateCanvases", &Canvas::ForceUpdateCanvases);

    // Like Canvas, this hangs directly off Behaviour. All four settings are plain getter and
    // setter pairs, so a script can read back what it assigned through the same name.
    r.Class<CanvasGroup>("CanvasGroup")
        .Base("Behaviour")
        .Component()
        .Property("alpha", &CanvasGroup::alpha, &CanvasGroup::SetAlpha)
        .Property("interactable", &CanvasGroup::interactable, &CanvasGroup::SetInteractable)
        .Property("blocksRaycasts", &CanvasGroup::blocksRaycasts, &CanvasGroup::SetBlocksRaycasts)
        .Property("ignoreParentGroups", &CanvasGroup::ignoreParentGroups,
                  &CanvasGroup::SetIgnoreParentGroups);

    // scaleFactor and referencePixelsPerUnit also appear on Canvas. The two classes have their own
    // accessors for them, so a script that holds a scaler and one that holds a canvas go through
    // different setters under the same name.
    r.Class<CanvasScaler>("CanvasScaler")
        .Base("UIBehaviour")
        .Component()
        .Property("uiScaleMode", &CanvasScaler::uiScaleMode, &CanvasScaler::SetUiScaleMode)
        .Property("scaleFactor", &CanvasScaler::scaleFactor, &CanvasScaler::SetScaleFactor)
        .Property("referenceResolution", &CanvasScaler::referenceResolution,
                  &CanvasScaler::SetReferenceResolution)
        .Property("screenMatchMode", &CanvasScaler::screenMatchMode, &CanvasScaler::SetScreenMatchMode)
        .Property("matchWidthOrHeight", &CanvasScaler::matchWidthOrHeight,
                  &CanvasScaler::SetMatchWidthOrHeight)
        .Property("referencePixelsPerUnit", &CanvasScaler::referencePixelsPerUnit,
                  &CanvasScaler::SetReferencePixelsPerUnit)
        .Property("physicalUnit", &CanvasScaler::physicalUnit, &CanvasScaler::SetPhysicalUnit)
        .Property("fallbackScreenDPI", &CanvasScaler::fallbackScreenDPI, &CanvasScaler::SetFallbackScreenDPI);

    // These settings belong to the raycaster as a whole. The switch for a single graphic is
    // raycastTarget, listed on Graphic.
    r.Class<GraphicRaycaster>("GraphicRaycaster")
        .Base("UIBehaviour")
        .Component()
        .Property("ignoreReversedGraphics", &GraphicRaycaster::ignoreReversedGraphics,
                  &GraphicRaycaster::SetIgnoreReversedGraphics)
        .Property("blockingObjects", &GraphicRaycaster::blockingObjects,
                  &GraphicRaycaster::SetBlockingObjects);

    r.Class<RectMask2D>("RectMask2D")
        .Base("UIBehaviour")
        .Component()
        .Property("padding", &RectMask2D::padding, &RectMask2D::SetPadding);
}

// Goes from base to derived: Graphic, then MaskableGraphic, then the drawable classes, with Shadow
// before Outline. Graphic itself names UIBehaviour, which RegisterCanvasTypes has registered by
// the time this runs.
void RegisterGraphicTypes(TypeRegistry& r) {
    // No Component() here or on MaskableGraphic: both serve as bases that carry the shared members
    // for Image, RawImage and Text. canvas has no setter, so a script can ask which canvas a
    // graphic has but cannot assign one.
    r.Class<Graphic>("Graphic")
        .Base("UIBehaviour")
        .Property("color", &Graphic::color, &Graphic::SetColor)
        .Property("raycastTarget", &Graphic::raycastTarget, &Graphic::SetRaycastTarget)
        .Property("material", &Graphic::material, &Graphic::SetMaterial)
        .Property("canvas", &Graphic::canvas)
        .Method("CrossFadeColor", &Graphic::CrossFadeColor)
        .Method("CrossFadeAlpha", &Graphic::CrossFadeAlpha)
        .Method("SetVerticesDirty", &Graphic::SetVerticesDirty);

    r.Class<MaskableGraphic>("MaskableGraphic")
        .Base("Graphic")
        .Property("maskable", &MaskableGraphic::maskable, &MaskableGraphic::SetMaskable);

    // The last four properties have getters only. fillAmount is shared with Slider: when a
    // slider's fill is a filled image, the slider writes the amount as it places its visuals, so a
    // value set by a script on that image lasts only until the next such update.
    r.Class<Image>("Image")
        .Base("MaskableGraphic")
        .Component()
        .Property("sprite", &Image::sprite, &Image::SetSprite)
        .Property("overrideSprite", &Image::overrideSprite, &Image::SetOverrideSprite)
        .Property("type", &Image::type, &Image::SetType)
        .Property("fillMethod", &Image::fillMethod, &Image::SetFillMethod)
        .Property("fillOrigin", &Image::fillOrigin, &Image::SetFillOrigin)
        .Property("fillAmount", &Image::fillAmount, &Image::SetFillAmount)
        .Property("fillClockwise", &Image::fillClockwise, &Image::SetFillClockwise)
        .Property("fillCenter", &Image::fillCenter, &Image::SetFillCenter)
        .Property("preserveAspect", &Image::preserveAspect, &Image::SetPreserveAspect)
        .Property("hasBorder", &Image::hasBorder)
        .Property("pixelsPerUnit", &Image::pixelsPerUnit)
        .Property("preferredWidth", &Image::preferredWidth)
        .Property("preferredHeight", &Image::preferredHeight)
        .Method("SetNativeSize", &Image::SetNativeSize);

    // SetNativeSize is listed here as well as on Image because the list of their common base,
    // MaskableGraphic, has no such entry.
    r.Class<RawImage>("RawImage")
        .Base("MaskableGraphic")
        .Component()
        .Property("texture", &RawImage::texture, &RawImage::SetTexture)
        .Property("uvRect", &RawImage::uvRect, &RawImage::SetUvRect)
        .Method("SetNativeSize", &RawImage::SetNativeSize);

    // text and font use lambdas for their setters because SetText and SetFont take a std::string
    // by value while the getters return a const reference. The lambda accepts the reference and
    // lets the call make the copy. SetText is virtual, so a class derived from Text still gets its
    // own override through this property. preferredWidth and preferredHeight are measured from the
    // text and so have no setter.
    r.Class<Text>("Text")
        .Base("MaskableGraphic")
        .Component()
        .Property("text", &Text::text, [](Text& t, const std::string& s) { t.SetText(s); })
        .Property("font", &Text::font, [](Text& t, const std::string& s) { t.SetFont(s); })
        .Property("fontSize", &Text::fontSize, &Text::SetFontSize)
        .Property("fontStyle", &Text::fontStyle, &Text::SetFontStyle)
        .Property("alignment", &Text::alignment, &Text::SetAlignment)
        .Property("horizontalOverflow", &Text::horizontalOverflow, &Text::SetHorizontalOverflow)
        .Property("verticalOverflow", &Text::verticalOverflow, &Text::SetVerticalOverflow)
        .Property("lineSpacing", &Text::lineSpacing, &Text::SetLineSpacing)
        .Property("supportRichText", &Text::supportRichText, &Text::SetSupportRichText)
        .Property("resizeTextForBestFit", &Text::resizeTextForBestFit, &Text::SetResizeTextForBestFit)
        .Property("resizeTextMinSize", &Text::resizeTextMinSize, &Text::SetResizeTextMinSize)
        .Property("resizeTextMaxSize", &Text::resizeTextMaxSize, &Text::SetResizeTextMaxSize)
        .Property("preferredWidth", &Text::preferredWidth)
        .Property("preferredHeight", &Text::preferredHeight);

    // Shadow is both a usable component and the base of Outline, so it has Component() even though
    // another class derives from it.
    r.Class<Shadow>("Shadow")
        .Base("UIBehaviour")
        .Component()
        .Property("effectColor", &Shadow::effectColor, &Shadow::SetEffectColor)
        .Property("effectDistance", &Shadow::effectDistance, &Shadow::SetEffectDistance)
        .Property("useGraphicAlpha", &Shadow::useGraphicAlpha, &Shadow::SetUseGraphicAlpha);
    // Outline lists nothing of its own. Its colour, distance and alpha settings are the Shadow
    // entries, reached through the base name.
    r.Class<Outline>("Outline").Base("Shadow").Component();
}

// Selectable comes first because Button, Toggle, Slider, Scrollbar and InputField all name it as
// their base. ToggleGroup and ScrollRect derive from UIBehaviour instead, so interactable,
// transition and targetGraphic are not part of their surface.
void RegisterControlTypes(TypeRegistry& r) {
    // interactable and IsInteractable are separate members: the first is an assignable property,
    // the second a query that is called. Keep both names when changing this list, since scripts
    // may use either.
    r.Class<Selectable>("Selectable")
        .Base("UIBehaviour")
        .Component()
        .Property("interactable", &Selectable::interactable, &Selectable::SetInteractable)
        .Property("transition", &Selectable::transition, &Selectable::SetTransition)
        .Property("targetGraphic", &Selectable::targetGraphic, &Selectable::SetTargetGraphic)
        .Property("image", &Selectable::image)
        .Method("IsInteractable", &Selectable::IsInteractable)
        .Method("Select", &Selectable::Select);

    r.Class<Button>("Button").Base("Selectable").Component().Method("Press", &Button::Press);

    // Assigning isOn goes through Set with the callback on, so onValueChanged is sent when the
    // value changes; SetIsOnWithoutNotify takes the same path with it off. With toggles A (on) and
    // B in one group, assigning true to B turns A off, while assigning false to A leaves it on
    // unless the group allows switching off.
    r.Class<Toggle>("Toggle")
        .Base("Selectable")
        .Component()
        .Property("isOn", &Toggle::isOn, &Toggle::SetIsOn)
        .Property("group", &Toggle::group, &Toggle::SetGroup)
        .Property("graphic", &Toggle::graphic, &Toggle::SetGraphic)
        .Property("toggleTransition", &Toggle::toggleTransition, &Toggle::SetToggleTransition)
        .Method("SetIsOnWithoutNotify", &Toggle::SetIsOnWithoutNotify);

    // Assigning allowSwitchOff only stores the flag. If every toggle is off when it becomes false,
    // none is turned on by the assignment; EnsureValidState does that, and is listed so that a
    // script can call it at once instead of waiting for Start or OnEnable. The C++ default of true
    // for SetAllTogglesOff is not part of the member pointer's type, which has one bool parameter.
    r.Class<ToggleGroup>("ToggleGroup")
        .Base("UIBehaviour")
        .Component()
        .Property("allowSwitchOff", &ToggleGroup::allowSwitchOff, &ToggleGroup::SetAllowSwitchOff)
        .Method("AnyTogglesOn", &ToggleGroup::AnyTogglesOn)
        .Method("SetAllTogglesOff", &ToggleGroup::SetAllTogglesOff)
        .Method("EnsureValidState", &ToggleGroup::EnsureValidState);

    // The order of assignments matters to callers because value is clamped to the range in force
    // at that moment. On a new slider, whose range is 0 to 1, assigning 50 and then a maxValue of
    // 100 leaves 1; setting maxValue first keeps 50. With a range of 10 to 20, a value of 15 reads
    // as a normalizedValue of 0.5.
    r.Class<Slider>("Slider")
        .Base("Selectable")
        .Component()
        .Property("fillRect", &Slider::fillRect, &Slider::SetFillRect)
        .Property("handleRect", &Slider::handleRect, &Slider::SetHandleRect)
        .Property("direction", &Slider::direction, &Slider::SetDirection)
        .Property("minValue", &Slider::minValue, &Slider::SetMinValue)
        .Property("maxValue", &Slider::maxValue, &Slider::SetMaxValue)
        .Property("wholeNumbers", &Slider::wholeNumbers, &Slider::SetWholeNumbers)
        .Property("value", &Slider::value, &Slider::SetValue)
        .Property("normalizedValue", &Slider::normalizedValue, &Slider::SetNormalizedValue)
        .Method("SetValueWithoutNotify", &Slider::SetValueWithoutNotify);

    // Follows the Slider pattern of an assignable value beside SetValueWithoutNotify, but lists no
    // minimum or maximum, so code written for a slider's range does not carry over.
    r.Class<Scrollbar>("Scrollbar")
        .Base("Selectable")
        .Component()
        .Property("handleRect", &Scrollbar::handleRect, &Scrollbar::SetHandleRect)
        .Property("direction", &Scrollbar::direction, &Scrollbar::SetDirection)
        .Property("value", &Scrollbar::value, &Scrollbar::SetValue)
        .Property("size", &Scrollbar::size, &Scrollbar::SetSize)
        .Property("numberOfSteps", &Scrollbar::numberOfSteps, &Scrollbar::SetNumberOfSteps)
        .Method("SetValueWithoutNotify", &Scrollbar::SetValueWithoutNotify);

    // The text setter is a lambda that hands the string on to SetText. isFocused, wasCanceled and
    // multiLine can only be read: focus is changed through ActivateInputField and
    // DeactivateInputField, and the lines are chosen through lineType. SetTextWithoutNotify is
    // written by hand with Function, which states its argument count of 1 and its argument type
    // separately; both must change if the lambda starts to read more arguments.
    r.Class<InputField>("InputField")
        .Base("Selectable")
        .Component()
        .Property("text", &InputField::text, [](InputField& f, const std::string& s) { f.SetText(s); })
        .Property("characterLimit", &InputField::characterLimit, &InputField::SetCharacterLimit)
        .Property("contentType", &InputField::contentType, &InputField::SetContentType)
        .Property("lineType", &InputField::lineType, &InputField::SetLineType)
        .Property("characterValidation", &InputField::characterValidation,
                  &InputField::SetCharacterValidation)
        .Property("asteriskChar", &InputField::asteriskChar, &InputField::SetAsteriskChar)
        .Property("readOnly", &InputField::readOnly, &InputField::SetReadOnly)
        .Property("placeholder", &InputField::placeholder, &InputField::SetPlaceholder)
        .Property("textComponent", &InputField::textComponent, &InputField::SetTextComponent)
        .Property("isFocused", &InputField::isFocused)
        .Property("wasCanceled", &InputField::wasCanceled)
        .Property("caretPosition", &InputField::caretPosition, &InputField::SetCaretPosition)
        .Property("multiLine", &InputField::multiLine)
        .Method("ActivateInputField", &InputField::ActivateInputField)
        .Method("DeactivateInputField", &InputField::DeactivateInputField)
        .Function("SetTextWithoutNotify", 1, [](Object* self, std::span<const Value> args) {
            // The static_cast makes no runtime check, so self has to be an InputField, and args[0]
            // has to exist, which is what the declared count of 1 stands for. The empty Value
            // returned below means no result.
            static_cast<InputField*>(self)->SetTextWithoutNotify(ValueConvert<std::string>::From(args[0]));
            return Value();
        })
        .Types({"string"});

    using SetPosition = void (ScrollRect::*)(Vector2);
    // The cast on SetNormalizedPosition picks the form that takes a single Vector2, through the
    // alias above. Without it, the bare name of an overloaded method gives a template no single
    // type to deduce. The horizontal and vertical properties beside it have their own accessors,
    // so a script can move one axis without building a vector.
    r.Class<ScrollRect>("ScrollRect")
        .Base("UIBehaviour")
        .Component()
        .Property("content", &ScrollRect::content, &ScrollRect::SetContent)
        .Property("viewport", &ScrollRect::viewport, &ScrollRect::SetViewport)
        .Property("horizontal", &ScrollRect::horizontal, &ScrollRect::SetHorizontal)
        .Property("vertical", &ScrollRect::vertical, &ScrollRect::SetVertical)
        .Property("movementType", &ScrollRect::movementType, &ScrollRect::SetMovementType)
        .Property("elasticity", &ScrollRect::elasticity, &ScrollRect::SetElasticity)
        .Property("inertia", &ScrollRect::inertia, &ScrollRect::SetInertia)
        .Property("decelerationRate", &ScrollRect::decelerationRate, &ScrollRect::SetDecelerationRate)
        .Property("scrollSensitivity", &ScrollRect::scrollSensitivity, &ScrollRect::SetScrollSensitivity)
        .Property("horizontalScrollbar", &ScrollRect::horizontalScrollbar,
                  &ScrollRect::SetHorizontalScrollbar)
        .Property("verticalScrollbar", &ScrollRect::verticalScrollbar, &ScrollRect::SetVerticalScrollbar)
        .Property("velocity", &ScrollRect::velocity, &ScrollRect::SetVelocity)
        .Property("normalizedPosition", &ScrollRect::normalizedPosition,
                  static_cast<SetPosition>(&ScrollRect::SetNormalizedPosition))
        .Property("horizontalNormalizedPosition", &ScrollRect::horizontalNormalizedPosition,
                  &ScrollRect::SetHorizontalNormalizedPosition)
        .Property("verticalNormalizedPosition", &ScrollRect::verticalNormalizedPosition,
                  &ScrollRect::SetVerticalNormalizedPosition)
        .Method("StopMovement", &ScrollRect::StopMovement);
}

// LayoutGroup is registered before the row, column and grid groups, and the shared horizontal or
// vertical base before its two concrete classes, so each base name used here has already been
// registered.
void RegisterLayoutTypes(TypeRegistry& r) {
    // The preferred sizes can be assigned here, unlike those of Text, Image and LayoutGroup, which
    // are listed with getters only.
    r.Class<LayoutElement>("LayoutElement")
        .Base("UIBehaviour")
        .Component()
        .Property("ignoreLayout", &LayoutElement::ignoreLayout, &LayoutElement::SetIgnoreLayout)
        .Property("minWidth", &LayoutElement::minWidth, &LayoutElement::SetMinWidth)
        .Property("minHeight", &LayoutElement::minHeight, &LayoutElement::SetMinHeight)
        .Property("preferredWidth", &LayoutElement::preferredWidth, &LayoutElement::SetPreferredWidth)
        .Property("preferredHeight", &LayoutElement::preferredHeight, &LayoutElement::SetPreferredHeight)
        .Property("flexibleWidth", &LayoutElement::flexibleWidth, &LayoutElement::SetFlexibleWidth)
        .Property("flexibleHeight", &LayoutElement::flexibleHeight, &LayoutElement::SetFlexibleHeight)
        .Property("layoutPriority", &LayoutElement::layoutPriority, &LayoutElement::SetLayoutPriority);

    // Padding travels as a Vector4 of left, right, top, bottom.
    r.Class<LayoutGroup>("LayoutGroup")
        .Base("UIBehaviour")
        .Property(
            "padding",
            [](LayoutGroup& g) {
                // The reference only saves copying the offsets; the result is a new Vector4.
                // Changing a component of that vector does not touch the group, so a script has to
                // assign the whole value back to padding.
                const RectOffset& p = g.padding();
                // Padding of 4 left, 6 right, 8 top and 10 bottom is returned as (4, 6, 8, 10).
                // The setter reads the components in this same order, so the two must be changed
                // together or reading and reassigning the padding would swap sides.
                return Vector4(static_cast<float>(p.left), static_cast<float>(p.right),
                               static_cast<float>(p.top), static_cast<float>(p.bottom));
            },
            [](LayoutGroup& g, Vector4 v) {
                // The cast to int drops the fraction towards zero: 7.9 becomes 7 and -1.5 becomes
                // -1. Whole numbers that came from the getter return unchanged.
                g.SetPadding({static_cast<int>(v.x), static_cast<int>(v.y), static_cast<int>(v.z),
                              static_cast<int>(v.w)});
            })
        .Property("childAlignment", &LayoutGroup::childAlignment, &LayoutGroup::SetChildAlignment)
        .Property("preferredWidth", &LayoutGroup::preferredWidth)
        .Property("preferredHeight", &LayoutGroup::preferredHeight);

    using HV = HorizontalOrVerticalLayoutGroup;
    // The alias only shortens the member pointers; the registered name is the full one, and the
    // two groups below must spell it the same way. There is no Component() call, as this is the
    // shared base and not a group to add by itself.
    r.Class<HV>("HorizontalOrVerticalLayoutGroup")
        .Base("LayoutGroup")
        .Property("spacing", &HV::spacing, &HV::SetSpacing)
        .Property("childForceExpandWidth", &HV::childForceExpandWidth, &HV::SetChildForceExpandWidth)
        .Property("childForceExpandHeight", &HV::childForceExpandHeight, &HV::SetChildForceExpandHeight)
        .Property("childControlWidth", &HV::childControlWidth, &HV::SetChildControlWidth)
        .Property("childControlHeight", &HV::childControlHeight, &HV::SetChildControlHeight)
        .Property("reverseArrangement", &HV::reverseArrangement, &HV::SetReverseArrangement);
    // Adds no members: spacing, expansion, child control and reversal all come from the base
    // entry, so a setting meant for both rows and columns belongs there.
    r.Class<HorizontalLayoutGroup>("HorizontalLayoutGroup")
        .Base("HorizontalOrVerticalLayoutGroup")
        .Component();
    r.Class<VerticalLayoutGroup>("VerticalLayoutGroup").Base("HorizontalOrVerticalLayoutGroup").Component();

    // The grid derives directly from LayoutGroup, so it lists its own spacing, and the child
    // control and expansion settings of the row and column groups are not part of it.
    r.Class<GridLayoutGroup>("GridLayoutGroup")
        .Base("LayoutGroup")
        .Component()
        .Property("startCorner", &GridLayoutGroup::startCorner, &GridLayoutGroup::SetStartCorner)
        .Property("startAxis", &GridLayoutGroup::startAxis, &GridLayoutGroup::SetStartAxis)
        .Property("cellSize", &GridLayoutGroup::cellSize, &GridLayoutGroup::SetCellSize)
        .Property("spacing", &GridLayoutGroup::spacing, &GridLayoutGroup::SetSpacing)
        .Property("constraint", &GridLayoutGroup::constraint, &GridLayoutGroup::SetConstraint)
        .Property("constraintCount", &GridLayoutGroup::constraintCount, &GridLayoutGroup::SetConstraintCount);

    // The two axes are set separately; assigning one fit leaves the other to its own setter.
    r.Class<ContentSizeFitter>("ContentSizeFitter")
        .Base("UIBehaviour")
        .Component()
        .Property("horizontalFit", &ContentSizeFitter::horizontalFit, &ContentSizeFitter::SetHorizontalFit)
        .Property("verticalFit", &ContentSizeFitter::verticalFit, &ContentSizeFitter::SetVerticalFit);
}

// Registers a single class from the EventSystems namespace; the local using declaration keeps the
// member pointers short without bringing in the rest of that namespace.
void RegisterEventSystemTypes(TypeRegistry& r) {
    using EventSystems::EventSystem;
    // currentSelectedGameObject has no setter, so a script changes the selection by calling
    // SetSelectedGameObject; firstSelectedGameObject can be assigned. current is a hand-written
    // function with no arguments and a declared result type of EventSystem, and its lambda ignores
    // the object it is given.
    r.Class<EventSystem>("EventSystem")
        .Base("UIBehaviour")
        .Component()
        .Property("pixelDragThreshold", &EventSystem::pixelDragThreshold, &EventSystem::SetPixelDragThreshold)
        .Property("currentSelectedGameObject", &EventSystem::currentSelectedGameObject)
        .Property("firstSelectedGameObject", &EventSystem::firstSelectedGameObject,
                  &EventSystem::SetFirstSelectedGameObject)
        .Property("alreadySelecting", &EventSystem::alreadySelecting)
        .Method("SetSelectedGameObject", &EventSystem::SetSelectedGameObject)
        .Method("IsPointerOverGameObject", &EventSystem::IsPointerOverGameObject)
        .Function(
            "current", 0,
            [](Object*, std::span<const Value>) -> Value {
                EventSystem* es = EventSystem::current();
                // With no current event system the script receives an empty Value, so callers have
                // to test the result before using it.
                if (!es) return Value();
                // shared_from_this yields a pointer that joins the object's existing shared
                // ownership, where wrapping the raw pointer would start a second owner. It
                // requires that the event system is already held by a shared_ptr.
                return Value(Ref<Object>(es->shared_from_this()));
            },
            true)
        .Types({}, "EventSystem");
}

}  // namespace

// The canvas list runs first because it registers UIBehaviour, the base named in the other four. A
// new class belongs in the list of its kind, after its base. MonoBehaviour and Behaviour are named
// as bases but are not registered by these calls.
void RegisterUiTypes(TypeRegistry& r) {
    RegisterCanvasTypes(r);
    RegisterGraphicTypes(r);
    RegisterControlTypes(r);
    RegisterLayoutTypes(r);
    RegisterEventSystemTypes(r);
}

}  // namespace Engine
