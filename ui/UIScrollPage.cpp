/*
 * Turns horizontal drags into page steps and tweens the scroll view's content to the resulting x.
 * The start of a drag stores the content's place in position; its end compares the distance with
 * the threshold and picks a step or a return. Steps in either direction finish in Turned, which
 * updates position, starts the glide and reports the page. Start must have run first, as it
 * supplies target and viewWidth.
 */
#include "ui/UIScrollPage.h"

#include <algorithm>
#include <cmath>

#include "engine/core/GameObject.h"
#include "engine/tween/Shortcuts.h"
#include "engine/types/TypeRegistry.h"
#include "scripting/DragListener.h"

namespace Quarzel {

void UIScrollPage::Start() {
    target = gameObject()->GetComponent<Engine::UI::ScrollRect>();
    if (auto rect = transform().As<Engine::RectTransform>()) viewWidth = rect->sizeDelta().x;
}

Engine::RectTransform* UIScrollPage::Content() const {
    return target ? target->content().Get() : nullptr;
}

int UIScrollPage::GetMaxPage() const {
    auto* content = Content();
    if (!content || viewWidth <= 0) return content ? 1 : 0;
    // A content 2500 wide in a view of 1000 gives 2.5, so 3 pages: a partly filled last page
    // counts.
    const double pages = std::ceil(static_cast<double>(content->sizeDelta().x) / viewWidth);
    // A content of no width (or a width that is no number) still has its one page; an absurd one is
    // capped, not overflowed.
    if (!(pages >= 1)) return 1;
    return static_cast<int>(std::min(pages, 1e9));
}

void UIScrollPage::Glide(Engine::Vector2 to) {
    if (Content()) Engine::Tweening::DOAnchorPos(target->content(), to, springStrength);
}

void UIScrollPage::Turned(float x) {
    position.x = x;
    Glide({x, position.y});
    if (onFinish) onFinish(currentPage);
}

void UIScrollPage::PageDown() {
    if (currentPage >= GetMaxPage()) return;
    const int p = currentPage;
    currentPage = p + 1;
    // Absolute mode computes the place from the page number: with viewWidth 1000, offset 10 and p
    // = 2, page 3 lies at -2020. Relative mode goes one pitch left of the stored position.
    Turned(isAbsolute ? -(viewWidth + offset) * static_cast<float>(p) : position.x - viewWidth - offset);
}

void UIScrollPage::PageUp() {
    if (currentPage < 2) return;
    const int p = currentPage;
    currentPage = p - 1;
    // The target page is p - 1, whose place is p - 2 pitches from the start: from page 3 with a
    // pitch of 1010, that is -1010.
    Turned(isAbsolute ? -(viewWidth + offset) * static_cast<float>(p - 2) : position.x + viewWidth + offset);
}

void UIScrollPage::PageBack() {
    Glide({position.x, position.y});
}

void UIScrollPage::MoveToPage(int page) {
    auto* content = Content();
    if (!content) return;
    const int q = std::max(1, std::min(page, GetMaxPage()));
    if (q == currentPage) return;
    // Stored as well as glided to, because PageBack and relative steps start from position.
    position = {-(viewWidth + offset) * static_cast<float>(q - 1), content->anchoredPosition().y, 0};
    Glide({position.x, position.y});
    // Set before onFinish, so a handler that reads currentPage sees the new page.
    currentPage = q;
    if (onFinish) onFinish(q);
}

void UIScrollPage::OnBeginDrag(PointerEventData&) {
    if (auto* content = Content()) {
        const Engine::Vector2 p = content->anchoredPosition();
        position = {p.x, p.y, 0};
    }
}

void UIScrollPage::OnEndDrag(PointerEventData& eventData) {
    if (!Content()) return;
    const float d = eventData.position.x - eventData.pressPosition.x;
    // A distance of exactly the threshold still returns; beyond it, a drag to the right (d > 0)
    // goes to the previous page.
    if (std::fabs(d) <= nextPageThreshold)
        PageBack();
    else if (d > 0)
        PageUp();
    else
        PageDown();
}

void UIScrollPage::Bind(Engine::TypeRegistry& r) {
    using P = UIScrollPage;
    r.Class<P>("UIScrollPage")
        .Base("MonoBehaviour")
        .Component()
        .Field("currentPage", &P::currentPage)
        .Field("nextPageThreshold", &P::nextPageThreshold)
        .Field("springStrength", &P::springStrength)
        .Field("offset", &P::offset)
        .Field("isAbsolute", &P::isAbsolute)
        .Field("onFinish", &P::onFinish)
        .Method("MoveToPage", &P::MoveToPage)
        .Function("OnBeginDrag", 1, DragListener::PointerEntry<P>(&P::OnBeginDrag))
        .Function("OnEndDrag", 1, DragListener::PointerEntry<P>(&P::OnEndDrag));
}

}  // namespace Quarzel
