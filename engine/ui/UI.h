#pragma once
// The UI toolkit and the event system in one include.
//
// Engine::UI holds the toolkit: canvases and their scaler, graphics (Image, RawImage, Text and the Shadow
// and Outline effects), controls (Button, Toggle, Slider, Scrollbar, InputField, ScrollRect), masks and
// layout. Engine::EventSystems holds the event system: EventSystem, the event data and the handler
// interfaces. Engine::Input is the frame's input state and the queue the window feeds; it sits here because
// the event system is its main reader.
//
// The frame: input is delivered at the input phase (raycasts see up-to-date layout), behaviours update,
// scroll views move in LateUpdate, then root canvases are fitted to the screen and layout runs after
// LateUpdate. A renderer draws Canvas::BuildDrawList() after calling Canvas::ForceUpdateCanvases().
#include "engine/ui/AssetMetrics.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/CanvasScaler.h"
#include "engine/ui/ContentSizeFitter.h"
#include "engine/ui/Event.h"
#include "engine/ui/EventData.h"
#include "engine/ui/EventInterfaces.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/ExecuteEvents.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/GraphicRaycaster.h"
#include "engine/ui/GridLayoutGroup.h"
#include "engine/ui/HorizontalLayoutGroup.h"
#include "engine/ui/Image.h"
#include "engine/ui/Input.h"
#include "engine/ui/InputField.h"
#include "engine/ui/LayoutElement.h"
#include "engine/ui/LayoutGroup.h"
#include "engine/ui/LayoutUtility.h"
#include "engine/ui/RawImage.h"
#include "engine/ui/RectMask2D.h"
#include "engine/ui/RectTransformUtility.h"
#include "engine/ui/ScrollRect.h"
#include "engine/ui/Scrollbar.h"
#include "engine/ui/Selectable.h"
#include "engine/ui/Shadow.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Text.h"
#include "engine/ui/TextAnchor.h"
#include "engine/ui/Toggle.h"
#include "engine/ui/ToggleGroup.h"
#include "engine/ui/UIBehaviour.h"
#include "engine/ui/VerticalLayoutGroup.h"
