/*
 * Supplies a one-line English description for each class and member name that scripts can use, as
 * a lookup table keyed by dotted path. The text is one raw string literal compiled into the
 * program; a parser splits it into lines, cuts each entry at its separator and copies both halves
 * into the result. The single public function runs that parser on its first call, keeps the result
 * for the life of the process and hands out a read-only reference, so later calls cost no parsing.
 * Nothing checks the paths against the real classes, so an entry must be edited by hand when a
 * name changes.
 */
#include "tools/ScriptDescriptions.h"

#include <string_view>

namespace Quarzel::Tools {
namespace {

// "PATH | text" a line; blank lines and lines starting with "#" are left out.
constexpr std::string_view kDescriptions = R"desc(
# Classes of the engine
Engine.Object | The base of every engine object: a name, an instance id, and destruction (a destroyed object reads as nil in scripts).
Engine.Object.name | The object's name.
Engine.Object.Destroy | Destroys the object (a scene object with its children and components) at the end of the frame; with a delay, that many seconds later.
Engine.Object.DestroyImmediate | Destroys the object at once.
Engine.Object.DontDestroyOnLoad | Keeps a root scene object across scene loads.
Engine.Object.GetInstanceID | A number unique to the object while it lives.
Engine.Object.Instantiate | A copy of the object ("NAME(Clone)"), under parent when given.
Engine.Component | The base of everything attached to a scene object.
Engine.Component.gameObject | The scene object it is attached to.
Engine.Component.transform | The scene object's transform.
Engine.Component.name | The scene object's name.
Engine.Component.GetComponent | The first component of that type (a name or an Engine.Type) on the same object, or nil.
Engine.Component.GetComponents | Every component of that type on the same object.
Engine.Component.GetComponentInChildren | The first component of that type on the object or its descendants, or nil.
Engine.Component.GetComponentsInChildren | Every component of that type on the object and its descendants.
Engine.Behaviour | A component that can be switched on and off.
Engine.Behaviour.enabled | Whether it takes part in the frame (Update, drawing, input).
Engine.Behaviour.isActiveAndEnabled | Enabled, and its scene object active in the hierarchy.
Engine.MonoBehaviour | A behaviour with routines and invokes.
Engine.MonoBehaviour.CancelInvoke | Cancels the pending invokes of the behaviour.
Engine.MonoBehaviour.IsInvoking | True while an invoke of the behaviour is pending.
Engine.MonoBehaviour.StopAllCoroutines | Stops the behaviour's routines.
Engine.GameObject | A scene object: a transform, components, children; active or not.
Engine.GameObject.activeInHierarchy | Active, and every parent active too.
Engine.GameObject.activeSelf | Its own active flag.
Engine.GameObject.transform | Its transform (a RectTransform for UI objects).
Engine.GameObject.AddComponent | Adds a component by type name ("Image") or Engine.Type and returns it.
Engine.GameObject.CreateUI | A new scene object with a RectTransform, for the UI.
Engine.GameObject.Find | The active scene object of that name or path ("UIRoot/UIModule"), or nil.
Engine.GameObject.GetComponent | The first component of that type, or nil.
Engine.GameObject.GetComponents | Every component of that type.
Engine.GameObject.GetComponentInChildren | The first component of that type on it or its descendants, or nil.
Engine.GameObject.GetComponentsInChildren | Every component of that type on it and its descendants.
Engine.GameObject.New | A new scene object with a plain transform.
Engine.GameObject.SetActive | Switches the object on or off (its children follow).
Engine.Transform | Where a scene object is: position, rotation and scale, and its place among parents and children.
Engine.Transform.childCount | The number of children.
Engine.Transform.eulerAngles | The rotation in the world, in degrees.
Engine.Transform.localEulerAngles | The rotation relative to the parent, in degrees.
Engine.Transform.localPosition | The position relative to the parent.
Engine.Transform.localRotation | The rotation relative to the parent.
Engine.Transform.localScale | The scale relative to the parent.
Engine.Transform.lossyScale | The scale in the world.
Engine.Transform.parent | The parent transform, or nil for a root; setting it keeps the world placement.
Engine.Transform.position | The position in the world.
Engine.Transform.root | The topmost transform above it.
Engine.Transform.rotation | The rotation in the world.
Engine.Transform.DOKill | Kills the tweens of this transform.
Engine.Transform.DOLocalMove | A tween of the local position to v over d seconds.
Engine.Transform.DOLocalRotate | A tween of the local rotation to Euler angles v over d seconds.
Engine.Transform.DOMove | A tween of the position to v over d seconds.
Engine.Transform.DORotate | A tween of the rotation to Euler angles v over d seconds.
Engine.Transform.DOScale | A tween of the local scale to v (a Vector3 or a number) over d seconds.
Engine.Transform.DOShakeRotation | A tween that shakes the rotation for d seconds.
Engine.Transform.DetachChildren | Makes every child a root.
Engine.Transform.Find | The descendant at that relative path ("Panel/Title"), or nil.
Engine.Transform.GetChild | The child at that index (0 first).
Engine.Transform.GetSiblingIndex | The index among the parent's children.
Engine.Transform.InverseTransformPoint | A world point in local coordinates.
Engine.Transform.IsChildOf | True when it is parent or one of its descendants.
Engine.Transform.Rotate | Rotates by Euler angles in degrees.
Engine.Transform.SetAsFirstSibling | Moves it first among its siblings (drawn first in the UI).
Engine.Transform.SetAsLastSibling | Moves it last among its siblings (drawn last, on top, in the UI).
Engine.Transform.SetParent | Sets the parent; worldPositionStays false keeps the local placement instead.
Engine.Transform.SetSiblingIndex | Moves it to that index among its siblings.
Engine.Transform.TransformDirection | A local direction in world space.
Engine.Transform.TransformPoint | A local point in world space.
Engine.Transform.Translate | Moves it by a vector.
Engine.RectTransform | The transform of a UI object: a rectangle anchored in its parent's.
Engine.RectTransform.anchorMax | The upper right anchor, as a fraction of the parent's rectangle.
Engine.RectTransform.anchorMin | The lower left anchor, as a fraction of the parent's rectangle.
Engine.RectTransform.anchoredPosition | The pivot's position relative to the anchors.
Engine.RectTransform.anchoredPosition3D | anchoredPosition with z.
Engine.RectTransform.offsetMax | The upper right corner relative to the upper right anchor.
Engine.RectTransform.offsetMin | The lower left corner relative to the lower left anchor.
Engine.RectTransform.pivot | The point it rotates and scales about, as a fraction of its own size.
Engine.RectTransform.rect | Its rectangle in local coordinates.
Engine.RectTransform.sizeDelta | The size beyond what the anchors span (the size itself when both anchors meet).
Engine.RectTransform.DOAnchorPos | A tween of anchoredPosition to v over d seconds.
Engine.RectTransform.GetWorldCorners | The four corners in world space.
Engine.RectTransform.SetSizeWithCurrentAnchors | Sets the width (axis 0) or height (axis 1) keeping the anchors.
Engine.ObjectTemplate | An object template (a .prefab of a bundle, a built-in resource): instantiated into scene objects.
Engine.ObjectTemplate.Instantiate | A new scene object tree from the template, under parent when given.
Engine.Type | A registered class, for AddComponent, GetComponent and reflection.
Engine.Type.BaseType | The base class, or nil.
Engine.Type.FullName | The full name with its namespace.
Engine.Type.IsComponent | True for component classes.
Engine.Type.Name | The name without its namespace.
Engine.Type.GetType | The registered class of that name, or nil.
Engine.Type.IsSubclassOf | True when it derives from the other class.
Engine.Time | The frame clock: game time (scaled), real time, frame numbers.
Engine.Time.deltaTime | Game seconds since the last frame (scaled).
Engine.Time.fixedDeltaTime | The seconds of one fixed step.
Engine.Time.frameCount | The frame number, 1 for the first frame.
Engine.Time.realtimeSinceStartup | Seconds since the start, unscaled (the fixed-step clock's own under --fixed-step).
Engine.Time.time | Game seconds since the start (scaled).
Engine.Time.timeScale | How fast game time runs: 1 normal, 0 paused; NaN and negative values are refused.
Engine.Time.unscaledDeltaTime | Seconds since the last frame, not scaled.
Engine.Time.unscaledTime | Seconds since the start, not scaled.
Engine.Screen | The screen the scenes see.
Engine.Screen.dpi | Dots per inch.
Engine.Screen.height | The height in pixels.
Engine.Screen.sleepTimeout | Whether the screen may dim (a phone's setting).
Engine.Screen.width | The width in pixels.
Engine.Screen.SetResolution | Asks for a screen size.
Engine.Application | The application: folders, platform, frame rate, quitting.
Engine.Application.dataPath | The folder of the application's own files.
Engine.Application.internetReachability | 0 none, 1 mobile data, 2 a local network.
Engine.Application.isMobilePlatform | True on a phone.
Engine.Application.persistentDataPath | The writable data folder.
Engine.Application.platform | The platform's code.
Engine.Application.streamingAssetsPath | The shipped data folder.
Engine.Application.targetFrameRate | The frames per second the real-time clock aims at.
Engine.Application.version | The application's version.
Engine.Application.OpenURL | Opens an address in the desktop's browser (the phone's on a phone).
Engine.Application.Quit | Ends the run after this frame.
Engine.PlayerPrefs | The preference store: typed values by key, in the data folder's prefs.json.
Engine.PlayerPrefs.DeleteAll | Removes every key.
Engine.PlayerPrefs.DeleteKey | Removes one key.
Engine.PlayerPrefs.GetFloat | The number stored under key, or the default (0).
Engine.PlayerPrefs.GetInt | The integer stored under key, or the default (0).
Engine.PlayerPrefs.GetString | The text stored under key, or the default ("").
Engine.PlayerPrefs.HasKey | True when something is stored under key.
Engine.PlayerPrefs.Save | Writes the store to disk (atomically); the host also saves when the run ends.
Engine.PlayerPrefs.SetFloat | Stores a finite number under key.
Engine.PlayerPrefs.SetInt | Stores an integer under key.
Engine.PlayerPrefs.SetString | Stores text (any bytes) under key.
Engine.Debug | The engine log from scripts.
Engine.Debug.HeapSnapshot | Writes a Lua heap snapshot to a file of the data folder and gives its path (docs/debugging.md).
Engine.Debug.Log | Writes a value to the log at info level.
Engine.Debug.LogError | Writes a value to the log at error level.
Engine.Debug.LogWarning | Writes a value to the log at warning level.
Engine.Input | The pointer and the keys this frame.
Engine.Input.anyKey | True while any key or button is held.
Engine.Input.anyKeyDown | True in the frame any key or button went down.
Engine.Input.mousePosition | The pointer's position in screen pixels from the lower left.
Engine.Input.touchCount | The number of fingers on the screen.
Engine.Input.GetKey | True while the key is held.
Engine.Input.GetKeyDown | True in the frame the key went down (Escape is the phone's back key).
Engine.Input.GetKeyUp | True in the frame the key went up.
Engine.Input.GetMouseButton | True while the button (0 left) is held.
Engine.Input.GetMouseButtonDown | True in the frame the button went down.
Engine.Input.GetMouseButtonUp | True in the frame the button went up.
Engine.Resources | The built-in resources (templates and pictures the host ships).
Engine.Resources.Load | The built-in asset of that name (of that type when given), or nil.
Engine.Resources.UnloadAsset | Lets a loaded built-in asset go.
Engine.Resources.UnloadUnusedAssets | Lets every built-in asset nothing holds go.
Engine.WebRequest | A web request, sent when made; wait for it with coroutine.www.
Engine.WebRequest.downloadedBytes | The bytes received so far.
Engine.WebRequest.error | The error text, "" when none.
Engine.WebRequest.isDone | True once it has finished, well or not.
Engine.WebRequest.isHttpError | True when the server answered with an error status.
Engine.WebRequest.isNetworkError | True when no answer came (no connection, a time-out).
Engine.WebRequest.progress | 0 to 1.
Engine.WebRequest.responseCode | The HTTP status, 0 without an answer.
Engine.WebRequest.text | The body received, as text.
Engine.WebRequest.url | The address.
Engine.WebRequest.Dispose | Lets the request go (a running one is abandoned).
Engine.WebRequest.Get | A GET request to url, already sent.
Engine.WebRequest.Post | A POST of form fields (a table) to url, already sent.
Engine.AssetBundle | An asset bundle opened from a file; the asset manager opens the game's.
Engine.AssetBundle.Contains | True when it holds an asset of that name.
Engine.AssetBundle.GetAllAssetNames | The names of its assets.
Engine.AssetBundle.LoadAllAssets | Every asset it holds (of that type when given).
Engine.AssetBundle.LoadAsset | The asset of that name (and type), or nil.
Engine.AssetBundle.LoadFromFile | Opens a bundle file; nil (and a logged reason) when it is not a usable bundle.
Engine.AssetBundle.Unload | Closes it; true destroys what it handed out too.
Engine.AssetBundleManifest | The list of bundles and their dependencies (index.ab).
Engine.AssetBundleManifest.GetAllAssetBundles | Every bundle's name.
Engine.AssetBundleManifest.GetAllDependencies | Every bundle the named one needs, dependencies of dependencies first.
Engine.AssetBundleManifest.GetDirectDependencies | The bundles the named one refers to directly.
Engine.TextAsset | A text (or any bytes) of a bundle.
Engine.TextAsset.bytes | The bytes.
Engine.TextAsset.text | The bytes as text.
Engine.Texture2D | A picture: pixels with a width and a height.
Engine.Texture2D.New | A blank texture of width x height.
Engine.Texture2D.Apply | Hands changed pixels to the renderer.
Engine.Texture2D.EncodeToPNG | The picture as PNG bytes.
Engine.Texture2D.GetPixel | The colour at x, y (0, 0 is the lower left).
Engine.Texture2D.GetPixels | The colours of the whole picture or of a block, row by row from the bottom.
Engine.Texture2D.LoadImage | Replaces the picture with decoded PNG bytes.
Engine.Texture2D.SetPixel | Sets the colour at x, y (Apply shows it).
Engine.Texture2D.SetPixels | Sets the colours of the whole picture or of a block.
Engine.Sprite | A part of a texture, drawn by images and sprite renderers.
Engine.Sprite.border | The nine-slice border: left, bottom, right, top in pixels.
Engine.Sprite.pivot | The pivot in pixels.
Engine.Sprite.pixelsPerUnit | Pixels per world unit.
Engine.Sprite.rect | The part of the texture, in pixels from the lower left.
Engine.Sprite.texture | The texture it is cut from.
Engine.Sprite.Create | A sprite of a texture's rectangle with a pivot (a fraction), pixels per unit and border.
Engine.Material | A material: a shader's colours, numbers and textures.
Engine.AudioClip | A sound of a bundle (WAV or Ogg).
Engine.AudioSource | A sound source of a scene object (its state only on the desktop).
Engine.AudioListener | The listener of spatial sound.
Engine.Renderer | The base of what draws in the world.
Engine.SpriteRenderer | Draws a sprite in the world, through a camera.
Engine.Camera | An orthographic camera for the world's sprite renderers.
Engine.Rigidbody2D | A body of the 2D physics: moved by forces and collisions.
Engine.Collider2D | The shape of a 2D body, or a trigger.
Engine.BoxCollider2D | A box shape.
Engine.CircleCollider2D | A circle shape.
Engine.ChannelSdkListener | The listener of the channel SDK's results.
Engine.EventSystems.EventSystem | Hands the pointer and the keys to the UI; the host makes one that lasts.
Engine.EventSystems.EventSystem.current | The event system in use.
Engine.EventSystems.EventSystem.SetSelectedGameObject | Selects a control (an input field gets the keys).
Engine.EventSystems.EventSystem.IsPointerOverGameObject | True when the pointer is over a UI element.
Engine.Mvc.Facade | The application's notification hub: commands, mediators and proxies by name.
Engine.Mvc.Facade.Instance | The facade of the application.
Engine.Mvc.Facade.HasCommand | True when a command is registered under name.
Engine.Mvc.Facade.HasMediator | True when a mediator is registered under name.
Engine.Mvc.Facade.HasProxy | True when a proxy is registered under name.
Engine.Mvc.Facade.NotifyObservers | Sends a notification made with Notification.New.
Engine.Mvc.Facade.RegisterCommand | fn(notification) runs on every notification of that name.
Engine.Mvc.Facade.RegisterMediator | fn(notification) runs on each notification of the listed names.
Engine.Mvc.Facade.RegisterProxy | Keeps a value under name.
Engine.Mvc.Facade.RemoveCommand | Removes the command of that name.
Engine.Mvc.Facade.RemoveMediator | Removes the mediator of that name.
Engine.Mvc.Facade.RemoveProxy | Removes the proxy of that name and returns its value.
Engine.Mvc.Facade.RetrieveProxy | The value kept under name, or nil.
Engine.Mvc.Facade.SendNotification | Sends a notification (name, optional body and type) to its commands and mediators.
Engine.Mvc.Notification | A notification: a name, a body, a type.
Engine.Mvc.Notification.New | A notification to send with NotifyObservers.
# The UI
Engine.UI.UIBehaviour | The base of the UI's components.
Engine.UI.UIBehaviour.rectTransform | The object's RectTransform.
Engine.UI.UIBehaviour.IsActive | True when the object is active and the component enabled.
Engine.UI.Canvas | A surface the UI is drawn on; overlay canvases are drawn over the world.
Engine.UI.Canvas.sortingOrder | Canvases with a higher order are drawn later (on top).
Engine.UI.Canvas.overrideSorting | A nested canvas sorts on its own.
Engine.UI.Canvas.scaleFactor | How much larger than design pixels it is drawn.
Engine.UI.Canvas.DOSortingOrder | A tween of sortingOrder to n over d seconds.
Engine.UI.Canvas.ForceUpdateCanvases | Lays out every canvas now instead of before drawing.
Engine.UI.CanvasGroup | Fades and blocks a whole part of the UI.
Engine.UI.CanvasGroup.alpha | The opacity of everything under it, 0 to 1.
Engine.UI.CanvasGroup.blocksRaycasts | Whether its graphics take the pointer.
Engine.UI.CanvasGroup.interactable | Whether its controls react.
Engine.UI.CanvasGroup.DOFade | A tween of alpha to a over d seconds.
Engine.UI.CanvasScaler | Scales a canvas with the screen against a reference resolution.
Engine.UI.GraphicRaycaster | Lets the pointer reach the graphics of a canvas.
Engine.UI.RectMask2D | Clips what is under it to its rectangle.
Engine.UI.Graphic | The base of what the UI draws: a colour and a rectangle.
Engine.UI.Graphic.color | The colour (times the texture).
Engine.UI.Graphic.raycastTarget | Whether it takes the pointer.
Engine.UI.Graphic.DOFade | A tween of the colour's alpha to a over d seconds.
Engine.UI.MaskableGraphic | A graphic that masks clip.
Engine.UI.Image | Draws a sprite (or a colour): simple, sliced, tiled or filled.
Engine.UI.Image.fillAmount | The filled part, 0 to 1 (type Filled).
Engine.UI.Image.fillMethod | How it fills (Engine.UI.FillMethod).
Engine.UI.Image.hasBorder | True when the sprite has a nine-slice border.
Engine.UI.Image.sprite | The sprite (or a Texture2D, drawn whole); nil draws the colour.
Engine.UI.Image.type | Simple, Sliced, Tiled or Filled (Engine.UI.ImageType).
Engine.UI.Image.SetNativeSize | Sizes the rectangle to the sprite's pixels.
Engine.UI.RawImage | Draws a texture, or a part of it (uvRect).
Engine.UI.Text | A text label in the default font (Latin and CJK), with simple rich text.
Engine.UI.Text.alignment | Where the text sits (Engine.UI.TextAnchor).
Engine.UI.Text.fontSize | The size in design pixels.
Engine.UI.Text.fontStyle | Normal, bold, italic (Engine.UI.FontStyle).
Engine.UI.Text.horizontalOverflow | Wrap (0) or overflow (1) (Engine.UI.HorizontalWrapMode).
Engine.UI.Text.preferredHeight | The height the text needs.
Engine.UI.Text.preferredWidth | The width the text needs.
Engine.UI.Text.supportRichText | Whether <b>, <i>, <color> and <size> tags are read.
Engine.UI.Text.text | The text.
Engine.UI.Shadow | Draws its graphic again, offset, in a colour, underneath.
Engine.UI.Outline | Draws its graphic again four times around it, in a colour.
Engine.UI.Selectable | The base of the controls: interactable, with a target graphic.
Engine.UI.Selectable.interactable | Whether it reacts.
Engine.UI.Selectable.targetGraphic | The graphic tinted as it is pressed.
Engine.UI.Selectable.Select | Selects it.
Engine.UI.Button | A button: onClick on each click.
Engine.UI.Button.onClick | The click event: onClick:AddListener(fn).
Engine.UI.Button.Press | Clicks it, as a click would.
Engine.UI.Toggle | An on/off control; in a group, one of many.
Engine.UI.Toggle.isOn | On or off (onValueChanged tells).
Engine.UI.Toggle.onValueChanged | The event of a change: fn(isOn).
Engine.UI.Toggle.SetIsOnWithoutNotify | Sets isOn without telling the listeners.
Engine.UI.ToggleGroup | Keeps at most one of its toggles on.
Engine.UI.Slider | A value between minValue and maxValue, dragged along a track.
Engine.UI.Slider.onValueChanged | The event of a change: fn(value).
Engine.UI.Slider.value | The value.
Engine.UI.Slider.SetValueWithoutNotify | Sets the value without telling the listeners.
Engine.UI.Scrollbar | A bar and a handle; scrolls a scroll view.
Engine.UI.Scrollbar.onValueChanged | The event of a change: fn(value).
Engine.UI.Scrollbar.value | The position, 0 to 1.
Engine.UI.InputField | A text field the keys type into once it is tapped.
Engine.UI.InputField.onEndEdit | The event of the end of editing: fn(text).
Engine.UI.InputField.onSubmit | The event of Return: fn(text).
Engine.UI.InputField.onValueChanged | The event of each change: fn(text).
Engine.UI.InputField.text | The text.
Engine.UI.InputField.SetTextWithoutNotify | Sets the text without telling the listeners.
Engine.UI.ScrollRect | A scroll view: drags its content inside its viewport, with inertia and elasticity.
Engine.UI.ScrollRect.content | The rectangle that scrolls.
Engine.UI.ScrollRect.normalizedPosition | Where it is scrolled to, 0 to 1 on each axis.
Engine.UI.ScrollRect.onValueChanged | The event of scrolling: fn(normalizedPosition).
Engine.UI.ScrollRect.StopMovement | Stops the inertia.
Engine.UI.LayoutElement | Sizes its object inside a layout group.
Engine.UI.LayoutGroup | Lays out its children.
Engine.UI.HorizontalOrVerticalLayoutGroup | Lays out its children in a row or a column.
Engine.UI.HorizontalLayoutGroup | Lays out its children in a row.
Engine.UI.VerticalLayoutGroup | Lays out its children in a column.
Engine.UI.GridLayoutGroup | Lays out its children in a grid of cells.
Engine.UI.ContentSizeFitter | Sizes its object to what its content needs.
Engine.UI.ControlEvent | A control's event (onClick, onValueChanged ...): script listeners on top of the host's.
Engine.UI.ControlEvent.AddListener | Adds fn; it gets the event's value.
Engine.UI.ControlEvent.GetListenerCount | The number of listeners.
Engine.UI.ControlEvent.Invoke | Calls every listener with the value, as the control would.
Engine.UI.ControlEvent.RemoveAllListeners | Removes the script's listeners (the host's stay).
Engine.UI.ControlEvent.RemoveListener | Removes every listener the script added with fn; true when there was one.
# Tweens
Engine.Tweening.DOTween | The tween library: tweens of any value, sequences, killing by target.
Engine.Tweening.DOTween.TotalPlayingTweens | The number of tweens playing.
Engine.Tweening.DOTween.Kill | Kills the tweens of a target (completing them first when asked); their number.
Engine.Tweening.DOTween.KillAll | Kills every tween; their number.
Engine.Tweening.DOTween.Sequence | A new, empty sequence.
Engine.Tweening.DOTween.To | A tween from getter() to end over d seconds, handing each step to setter.
Engine.Tweening.Tween | A tween: its setters answer the tween, so calls chain.
Engine.Tweening.Tween.Complete | Jumps to the end.
Engine.Tweening.Tween.Kill | Stops it for good (at its end with complete).
Engine.Tweening.Tween.OnComplete | fn() when it ends.
Engine.Tweening.Tween.OnStart | fn() when it starts.
Engine.Tweening.Tween.OnUpdate | fn() at each step.
Engine.Tweening.Tween.Pause | Pauses it.
Engine.Tweening.Tween.Play | Plays it again after a pause.
Engine.Tweening.Tween.Restart | Starts it again from the beginning.
Engine.Tweening.Tween.SetDelay | Waits that many seconds before starting (refused once started).
Engine.Tweening.Tween.SetEase | The curve (Engine.Tweening.Ease), with an overshoot for the back eases.
Engine.Tweening.Tween.SetLoops | Plays it n times (-1: for ever), restarting or back and forth (Engine.Tweening.LoopType).
Engine.Tweening.Tween.SetUpdate | true: runs on unscaled time (plays while the game is paused).
Engine.Tweening.Tweener | A tween of one value.
Engine.Tweening.Tweener.From | Plays from the end value to the current one.
Engine.Tweening.Tweener.SetRelative | The end value is added to the start.
Engine.Tweening.Sequence | Tweens one after another or together, with intervals and callbacks.
Engine.Tweening.Sequence.Append | Adds a tween after what is there.
Engine.Tweening.Sequence.AppendCallback | Adds fn() after what is there.
Engine.Tweening.Sequence.AppendInterval | Adds a wait of that many seconds.
Engine.Tweening.Sequence.Insert | Adds a tween starting at that time.
Engine.Tweening.Sequence.InsertCallback | Adds fn() at that time.
Engine.Tweening.Sequence.Join | Adds a tween playing with the last one added.
Engine.Tweening.Sequence.PrependInterval | Adds a wait at the beginning.
# Enumerations and callbacks
Engine.KeyCode | The keys and buttons: Engine.Input.GetKeyDown(Engine.KeyCode.Escape).
Engine.Tweening.Ease | The curves of SetEase.
Engine.Tweening.LoopType | Restart or Yoyo, for SetLoops.
Engine.UI.TextAnchor | Where a text sits in its rectangle.
Engine.UI.ImageType | How an image draws its sprite.
Engine.UI.FillMethod | How a filled image fills.
Engine.UI.FontStyle | Normal, bold, italic, both.
Engine.UI.HorizontalWrapMode | Wrap or overflow, across.
Engine.UI.VerticalWrapMode | Truncate or overflow, down.
Engine.UI.SliderDirection | Which way a slider grows.
Engine.UI.MovementType | How a scroll view treats its edges.
Engine.Callback | A plain callback: the host calls fn().
Engine.EventCallback | A control event's callback: fn().
Engine.CallbackInt | The host calls fn(number).
Engine.CallbackBool | The host calls fn(flag).
Engine.CallbackString | The host calls fn(text).
Engine.CallbackOperation | The host calls fn(operation) when an operation finishes.
Engine.CallbackGameObject | The host calls fn(gameObject).
Engine.PredicateInt | The host asks fn(number) for a flag.
Engine.ComparisonInt | The host asks fn(a, b) to compare: below 0, 0, above 0.
Engine.FuncInt | The host asks fn(number) for a number.
Engine.FuncBool | The host asks fn() for a flag.
Engine.UI.InputFieldValidation | The host asks fn(text, index, character) for the character to type (0: none).
Engine.Tweening.TweenCallback | A tween's callback: fn().
# The host
LuaHelper | What scripts ask the host for by name: types and the registered managers.
LuaHelper.GetType | The host class of that full name, for AddComponent; nil when none.
LuaHelper.GetAssetManager | The asset manager, or nil before the managers exist.
LuaHelper.GetGameManager | The update driver (patches, ExitGame).
LuaHelper.GetLayerManager | The UI root and its layers.
LuaHelper.GetNetManager | The socket service.
LuaHelper.GetSoundManager | The sound service.
LuaHelper.GetTimerManager | The timer service (it ticks once StartTimer is called).
AppConst | The application's constants and paths, and its settings (from Setting.xml).
AppConst.OS | The platform folder of the resource server ("android").
AppConst.AppVersion | The game's version (Setting.xml).
AppConst.AppID | The game's id (Setting.xml).
AppConst.AppChannel | The distribution channel (Setting.xml).
AppConst.ConfigURI | The configuration server's address.
AppConst.AssetURI | The resource server's address.
AppConst.CachePath | The cache folder of this version (writable).
AppConst.DataPath | The writable data folder.
AppConst.StreamPath | The shipped data folder.
AppFacade | The application facade: the notification hub and the managers' registry.
AppFacade.Instance | The facade.
AppFacade.MainObject | The scene object the managers are on.
AppFacade.Startup | Starts the application on a main object (the host does it).
Manager | The base of the host's managers (components of the main object).
Manager.isInit | True once initialised.
Manager.Initialize | Initialises it (the host calls it).
AssetManager | Loads the game's bundles (cache folder or shipped) with their dependencies, and their assets by path.
AssetManager.GetAssetBundle | The bundle of that file name, loaded with its dependencies; nil when it cannot be.
AssetManager.GetAssetBundleName | The bundle an asset path is packed into, by the packing table.
AssetManager.InitPathConfig | The bundle names to read from the cache folder.
AssetManager.Initialize | Reads the manifest and the packing table (the host does it).
AssetManager.LoadAsset | The asset at that path ("UI/Menu/MenuView.prefab"), its bundle loaded; nil when missing.
AssetManager.LoadAssetBundle | Loads a bundle and counts a reference.
AssetManager.LoadAudioClip | The sound at that path.
AssetManager.LoadMaterial | The material at that path.
AssetManager.LoadSprite | The sprite at that path (a .png's sprite or a .sprite).
AssetManager.LoadText | The text asset at that path.
AssetManager.LoadTexture | The texture at that path.
AssetManager.LoadUncachedAsset | The asset, loaded afresh every time.
AssetManager.UnloadAllAssetBundle | Unloads every bundle (true: destroys what they handed out).
AssetManager.UnloadAsset | Lets an asset go.
AssetManager.UnloadAssetBundle | Drops a reference to a bundle; the last one unloads it.
AssetManager.UnloadUnusedAssets | Lets every asset nothing holds go.
PoolManager | Named pools of reusable objects.
GameConfig | The server configuration's keys (config.txt).
GameConfig.Add | Adds a key.
GameConfig.Get | The text of a key, or nil.
GameConfig.GetBool | A key as a flag.
GameConfig.GetFloat | A key as a number.
GameConfig.GetInt | A key as an integer.
GameConfig.Set | Sets a key.
Release | Release control: the release this game runs, its trial, the channel it follows (docs/update.md).
Release.Channel | The channel this device follows ("stable" unless set).
Release.Confirm | Confirms the release on trial, given its id (Release.Id()); false for any other.
Release.Id | The id of the release the scripts belong to ("" without release control, "shipped").
Release.LastRollback | Why the last rollback happened, or "".
Release.SetChannel | Follows another channel from the next update (persisted); false for a bad name.
Release.Trial | "on trial", "failed" or "none" for the release that runs.
GameManager | The resource update: the first update, the patch channel, the restart of the game.
GameManager.AddPatchEvent | fn() when that file has arrived through the patch channel.
GameManager.CheckPatch | Fetches the patch list and what it names.
GameManager.ExitGame | Restarts the game: the first scene again, a fresh Lua state, the update, main() again.
GameManager.RemovePatchEvent | Removes a patch event.
ThreadManager | The extraction worker's jobs.
ThreadManager.AddEvent | Queues a job with its callback.
ThreadEvent | A job for the extraction worker.
NotiData | A worker's event: a name and a value.
LuaManager | The Lua host: the one state, the script bundles, main().
LuaManager.CallFunction | Calls a global function by dotted name; its results as a list, or nil.
LuaManager.Close | Closes the state.
LuaManager.DoFile | Runs a script file of the bundles.
LuaManager.Initialize | Loads the script bundles, runs main.lua and main() (the host does it).
LuaManager.LuaGC | A full collection of the Lua state.
LuaManager.Restart | Closes the state on the next frame and makes a fresh one (the restart flow runs main() again).
LuaListener | Pointer clicks and the lifecycle of a scene object, handed to script functions.
LuaListener.Get | The listener of a scene object (a transform or a component stands for its object), added when missing; data is handed to its functions.
LuaListener.data | A value handed to onStart, onDestroy and onClick.
LuaListener.onClick | fn(gameObject, data) on a click.
LuaListener.onDestroy | fn(data) when the object is destroyed.
LuaListener.onStart | fn(data) before the object's first frame.
DragListener | Drags of a scene object, handed to script functions.
DragListener.Get | The drag listener of a scene object, added when missing.
LayerManager | The UI root and its layers, from the back: background, module, window, popup, effect.
LayerManager.UIRoot | The UI root.
LayerManager.UIBackground | The back layer.
LayerManager.UIModule | The layer of the game's screens.
LayerManager.UIWindow | The layer of windows over the screens.
LayerManager.UIPopup | The layer of popups (the message box).
LayerManager.UIEffect | The front layer.
LayerManager.ScreenSize | The canvas size in design pixels.
LayerManager.SetScale | Scales the UI root.
ScreenAdjustor | Fits the UI to the screen's shape.
UIDepth | Sorts its object's canvas.
BaseView | A view with data: setting Data commits it once the view has started.
LuaBaseView | A view whose data is committed by script functions.
UIBaseBehaviour | A behaviour of the UI.
UIItemRenderer | An item of a list layout, with its data.
PreloadView | The preload view: the update's progress.
Main | The entry behaviour of the first scene.
MessageBox | The host's confirm dialog: a text, YES and NO buttons and a close button.
MessageBox.YES | 1: the YES button in Show's flag; the answer when YES closed it.
MessageBox.NO | 2: the NO button in Show's flag; the answer when NO or the close button closed it.
MessageBox.NONMODAL | 32768: declared; the dialog does not read it.
MessageBox.Show | Opens a dialog with msg and the buttons of flag (MessageBox.YES + MessageBox.NO both); handler(answer) when it closes.
MessageBox.OnClickCancel | Closes it as NO would.
MessageBox.OnClickConfirm | Closes it as YES would.
SoundManager | Background music and sound effects, on and off by preference.
SoundManager.CanPlayBackSound | True unless the music is switched off (Quarzel_BackSound).
SoundManager.CanPlaySoundEffect | True unless the effects are switched off (Quarzel_SoundEffect).
SoundManager.LoadAudioClip | The sound at that asset path, kept; nil when missing.
SoundManager.Play | Plays a clip once when effects are on.
SoundManager.PlayBacksound | Stores canPlay and plays the clip at that path as looping music (or stops it).
TimerManager | Named timer events on game time; ticks once StartTimer is called.
TimerManager.Interval | The seconds between ticks (at least 0.001).
TimerManager.running | True while it ticks.
TimerManager.AddTimerEvent | Adds (or replaces) the event name: fn(name, count) every period seconds, times times (0: for ever).
TimerManager.HasTimerEvent | True when an event of that name exists.
TimerManager.RemoveTimerEvent | Removes an event (safe from its own handler).
TimerManager.ResumeTimerEvent | Goes on with a paused event.
TimerManager.StartTimer | Starts ticking every interval seconds.
TimerManager.StopTimer | Stops ticking.
TimerManager.StopTimerEvent | Pauses an event, keeping its elapsed time.
NetworkManager | One TCP connection for messages: network.on* of the scripts get its events.
NetworkManager.ConnectTimeout | Seconds a connect may take (default 5).
NetworkManager.LengthBytes | The length prefix of a message: 2 or 4 bytes.
NetworkManager.MaxFrame | The longest message taken (default 1 MiB).
NetworkManager.ReplyWait | Seconds the fixed-step clock waits for a reply (0: none).
NetworkManager.AddEvent | Queues an event (code, buffer) for the next frame.
NetworkManager.CallMethod | Calls network.NAME(...) of the scripts.
NetworkManager.Connect | Connects to host and port; network.onconnected or onconnectfailed tells.
NetworkManager.Disconnect | Closes the connection (no event).
NetworkManager.IsConnected | True while connected.
NetworkManager.SendMessage | Sends the buffer's contents as one message.
ByteBuffer | Bytes to write or read: numbers little-endian, strings with a length.
ByteBuffer.New | An empty buffer to write, or one holding bytes to read.
ByteBuffer.Length | The number of bytes.
ByteBuffer.Position | Where the next read starts.
ByteBuffer.ReadBuffer | Every byte not read yet.
ByteBuffer.ReadString | A 2-byte length and that many bytes.
ByteBuffer.ToBytes | The whole contents.
ByteBuffer.WriteBuffer | Appends bytes as they are (a whole encoded message).
ByteBuffer.WriteString | Appends a 2-byte length and the bytes (at most 65535).
UILayout | A list over a scroll view that makes only the visible items and reuses them.
UILayout.DataCount | The number of rows.
UILayout.ItemRenderer | The item template.
UILayout.onCreate | fn(item) once for each item made.
UILayout.onUpdate | fn(item, index) whenever an item shows a row; index counts from 0.
UILayout.Clear | No rows.
UILayout.Rebuild | New items, after a template change.
UILayout.Refresh | Lays out and fills the items now.
Util | The host's utilities: conversions, files, hashes, scene-object helpers, UI helpers, tweens and logging.
Util.Log | Writes a line to the log at info level, after the date and time.
Util.LogWarning | Writes a line at warning level.
Util.LogError | Writes a line at error level.
Util.LogFile | Adds a line to log.txt in the data folder (started afresh at 2 MiB).
Util.Int | A value as a whole number (halves to even; text parsed).
Util.Long | A value as a 64-bit whole number.
Util.Float | A value as a number rounded to 2 decimals.
Util.RandomInt | The engine's random whole number, min included, max excluded (seeded by the host).
Util.Range | The same as RandomInt.
Util.Random | The engine's random number, both ends included.
Util.Uid | The part after the last "_".
Util.PadLeft | Pads on the left to a length with a character.
Util.PadRight | Pads on the right to a length with a character.
Util.GetTime | Milliseconds since 1970.
Util.Distance | The distance between two points.
Util.md5 | The MD5 of a text, 32 hex digits.
Util.md5file | The MD5 of a file, 32 hex digits.
Util.filesize | A file's size in bytes.
Util.GetFileText | A file's text.
Util.CreateFolder | Makes a folder and its parents.
Util.Child | The descendant at a path under an object or transform, or nil.
Util.GetChild | The same as Child.
Util.Peer | A sibling (or a sibling's descendant) at a path, or nil.
Util.FindGameObject | The active scene object of that name or path, or nil.
Util.AddChild | Clones a template (or a scene object) under parent with its own local placement.
Util.Instance | A clone of an object without a parent.
Util.ClearChild | Destroys every child, last first.
Util.DestroyAllChild | Destroys every child, first first.
Util.DestroyDelay | Destroys an object that many seconds later.
Util.AddAudioListener | Adds an audio listener.
Util.AddAudioSource | Adds an audio source.
Util.CallMethod | Calls module.func(...) of the scripts; its results as a list, or nil.
Util.ClearMemory | Lets unused assets go and collects the Lua state.
Util.NetAvailable | True when any network is reachable.
Util.IsWifi | True when a local network is reachable.
Util.AddChangeEvent | fn(control, id, value) on each change of a slider, toggle, input field or scroll view.
Util.AddEditEndEvent | fn(field, text) when editing an input field ends.
Util.MoveTo | A tween of the position, then fn().
Util.MoveToNumber | A tween of a number from a getter to a setter.
Util.ScaleTo | A tween of the scale, then fn().
Util.ChangeAlpha | A tween of a canvas group's or a graphic's alpha, then fn().
Util.SetText | Sets the text of the Text at a path.
# The widgets and pieces
UIImageAnimation | A frame animation from a sprite sheet texture.
UISpriteAnimation | A frame animation from a list of sprites.
UIScrollPage | A scroll view that snaps to pages.
UIScrollbar | A scrollbar with a call at the end of a drag.
ScrollRectAutoCenter | A scroll view that centres the nearest item after a drag.
ScrollRectStageCreate | A scroll view that makes its stages as they come into view.
ScrapeImage | A scratch card: scratching clears its picture; onFinish once enough is cleared.
UIImageLoader | Loads an image's sprite by path, from the bundles or the patch pictures.
RigidBodyBallRoot | The ball box: balls on 2D physics, stirred and drawn one by one.
Disk | The turning disk of cards.
GameFramework.GFMonoBehaviour | A behaviour with the transform's placement as its own fields.
QZ_Game.QZText | A text label of the game's own, refreshed from its saved text.
QZ_Game.QZSpriteAnimation | A sprite-sheet animation by direction.
AStar | The grid path finder.
AStar.FindPath | The path between two points of the grid, as a list of points.
AStarPoint | A point of the path finder's grid.
SDKClient | The channel SDK: log-in, payments, notifications; results reach sdkmanager.onmessage.
SDKClient.GetInstance | The client.
SDKClient.Login | Starts the channel's log-in.
SDKClient.Logout | Logs out.
SDKClient.GenerateOrder | Asks the order server for an order number (GENERATE_ORDER| comes back).
SDKClient.Recharge | Starts the channel's payment.
TDClient | The analytics facade: accepts its calls and does nothing.
)desc";

// Walks the literal once from front to back, one line per pass, and builds the table by value. It
// reads nothing but the constant, so it gives the same result on each call and depends on no other
// initialisation having run. Lines it cannot use are dropped without an error or a log line: an
// entry typed as "Engine.Foo|text", without the spaces around the bar, simply does not appear in
// the table. When a description seems to be missing, check the punctuation of its line first.
// Order matters only where a path is listed twice.
Engine::SurfaceDescriptions Parse() {
    // Holds its own copies of the paths and texts, not views into the literal, so whoever receives
    // the table needs to know nothing about where the text came from. Group headings such as "#
    // Tweens" leave no trace here: a class and its members are separate entries, tied together by
    // nothing but the shared beginning of their paths.
    Engine::SurfaceDescriptions out;
    // Offset in the whole text of the first character of the next unread line. The literal opens
    // with a line break straight after its opening delimiter, so the first pass sees an empty
    // line: start 0, end 0, then start becomes 1. The second pass reads the 23 characters of "#
    // Classes of the engine", finds the break at 24 and moves start to 25, where the first real
    // entry begins.
    size_t start = 0;
    // The strict comparison ends the walk in both possible cases. The text ends with a line break,
    // so after the last entry start equals the size and no extra empty line is read. If that final
    // break were removed, start would end up one past the size, which also stops here. The test
    // also keeps start within the range that substr accepts, since substr throws for a position
    // beyond the end. An empty table would never enter the loop and would give an empty result.
    while (start < kDescriptions.size()) {
        // The search begins at start itself, not one past it, so a blank line is found as a line
        // of length zero (end equals start) instead of being joined to the line after it. The
        // offset returned counts from the beginning of the whole text, which is why the length of
        // the line is later taken as end minus start.
        size_t end = kDescriptions.find('\n', start);
        // Covers a last line that has no line break after it. Clamping is needed for more than the
        // length: npos is the largest size_t, so adding 1 to it below would wrap to 0, and the
        // loop would start again from the top and never finish. With the clamp, a text of 100
        // characters whose last line starts at 80 gives end 100, a line of 20 characters, and a
        // next start of 101, which ends the loop.
        if (end == std::string_view::npos) end = kDescriptions.size();
        // Leaves the line break out, since it would otherwise become the last character of each
        // description. The view copies nothing, and it stays valid because the literal it points
        // into lives as long as the program. Spaces are not trimmed at either end: one left at the
        // end of a line becomes part of the text, and one at the beginning becomes part of the
        // path, where it would defeat an exact lookup.
        const std::string_view line = kDescriptions.substr(start, end - start);
        // Steps over the line break to the next line. This has to come before the test that skips
        // lines: the skip jumps straight back to the loop condition, so if start were advanced at
        // the bottom of the body, the first blank line or heading would be read again for ever.
        // From here on start belongs to the next line, and the rest of the body must use only the
        // line view.
        start = end + 1;
        // Finds the first space-bar-space, counted from the beginning of the line. Taking the
        // first match lets a description contain bars of its own; a path cannot contain the
        // separator. The spaces are part of the match, so a bare bar does not split a line: in the
        // entry for SDKClient.GenerateOrder the separator is at 23, right after the path, and the
        // later "GENERATE_ORDER|" stays in the text. Searching an empty line is allowed and gives
        // npos, so this can come before the test for emptiness.
        const size_t bar = line.find(" | ");
        // The order of the tests matters: front() on an empty view is undefined, so emptiness has
        // to be ruled out first. A heading is known by its very first character, so it is skipped
        // even if it contains a separator, whereas a "#" after a leading space does not count as
        // one. The npos test protects the split below: npos + 3 wraps to 2, so a line "Foo text"
        // would be stored under the whole line as its path with "o text" as its description, and a
        // one-character line would make substr throw.
        if (line.empty() || line.front() == '#' || bar == std::string_view::npos) continue;
        // The 3 is the length of the separator and must change with it. For "Engine.Object.name |
        // The object's name." the separator is at 18, so characters 0 to 17 become the path and
        // the text starts at 21 with "The". A line ending right after its separator gives an empty
        // description and no exception, because substr accepts a position equal to the size. Both
        // halves are converted explicitly, as a string_view does not turn into a std::string by
        // itself. With the usual map behaviour of subscript and assignment, the later of two lines
        // with the same path replaces the earlier one.
        out[std::string(line.substr(0, bar))] = std::string(line.substr(bar + 3));
    }
    // A table with no usable lines comes back empty and not as an error, so a caller cannot tell
    // from the result that lines were skipped. Returning the local by name lets the compiler build
    // it in place or move it, so the strings are not copied a second time on their way into the
    // static below.
    return out;
}

}  // namespace

// Gives access to the parsed table by returning the same object on each call. Paths are matched as
// they are written, with their case and full prefix: "Util.md5" and "Engine.Mvc.Facade.HasProxy"
// are keys, while "MD5" or "Facade.HasProxy" are not. Having an entry proves nothing about the
// class or member existing, and a member may lack one, so a lookup has to allow for a path that is
// not there. To add or change a description, edit the literal; no code here needs to follow.
const Engine::SurfaceDescriptions& ScriptDescriptions() {
    // Built on the first call, not at program start, so a program run that never asks for
    // descriptions does not pay for the parsing. The language guarantees that one thread does the
    // initialisation while others arriving at the same time wait for it. If Parse throws, for
    // example when memory runs out, the static counts as not initialised and the next call tries
    // again. Parse must not call this function, even indirectly, because entering the
    // initialisation again from within itself is undefined behaviour. Since the literal is a
    // compile-time constant, the first call may even come from another static's initialiser.
    static const Engine::SurfaceDescriptions descriptions = Parse();
    // Hands out the object itself, not a copy. The reference stays valid until statics are
    // destroyed at program exit, so callers can hold on to it, or to strings inside it, but must
    // not use them from destructors that run after this table is gone. The table is const and not
    // changed once built, which is why reading needs no lock here; a caller that wants to add or
    // alter entries has to make its own copy.
    return descriptions;
}

}  // namespace Quarzel::Tools
