#pragma once
// A map that keeps its keys in the order they were first added: every comparison walks the remote list
// in its line order. Built for lists of 100,000 names on a phone, so it is compact: keys (and text values)
// are views into text the map holds, never a string each, and the index is an open-addressed table of
// positions (4 bytes a slot) rather than a node per key.
//
// The text a view points into is either a list the decoder handed over whole (Hold, then AddHeld: nothing
// is copied) or the map's own blocks, filled by Add. Both are shared between copies of the map and never
// move, so a view stays good for as long as any copy of the map lives.
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace Quarzel {

template <class V>
class OrderedMap {
public:
    using Item = std::pair<std::string_view, V>;
    static constexpr bool kTextValue = std::is_same_v<V, std::string_view>;

    OrderedMap() = default;
    OrderedMap(const OrderedMap& o) : mItems(o.mItems), mSlots(o.mSlots), mHeld(o.mHeld) {}
    OrderedMap& operator=(const OrderedMap& o) {
        if (this != &o) *this = OrderedMap(o);
        return *this;
    }
    OrderedMap(OrderedMap&&) noexcept = default;
    OrderedMap& operator=(OrderedMap&&) noexcept = default;

    // False (and nothing changes) when the key is present already. The key (and a text value) is copied.
    bool Add(std::string_view key, V value) {
        if (Contains(key)) return false;
        key = Keep(key);
        if constexpr (kTextValue) value = Keep(value);
        Insert(key, std::move(value));
        return true;
    }
    // Keeps text alive for the views AddHeld adds (a list's text, or another map's holdings).
    void Hold(std::shared_ptr<const void> text) { mHeld.push_back(std::move(text)); }
    // As Add, for a key (and a text value) that are views into a text given to Hold: nothing is copied.
    bool AddHeld(std::string_view key, V value) {
        if (Contains(key)) return false;
        Insert(key, std::move(value));
        return true;
    }

    // Room for n entries in all (a decoder that counted its lines): no growth, no slack.
    void Reserve(size_t n) {
        if (n <= mItems.capacity()) return;
        mItems.reserve(n);
        size_t slots = 16;
        while (slots < n * 2) slots *= 2;
        if (slots > mSlots.size()) {
            mSlots.assign(slots, 0);
            for (uint32_t i = 0; i < mItems.size(); ++i) Place(i);
        }
    }

    bool Contains(std::string_view key) const { return Slot(key) != kNone; }
    // The value, or nullptr when the key is absent.
    const V* Find(std::string_view key) const {
        const uint32_t at = Slot(key);
        return at == kNone ? nullptr : &mItems[at].second;
    }
    // The key as the map holds it with its value, or nullptr when absent.
    const Item* FindItem(std::string_view key) const {
        const uint32_t at = Slot(key);
        return at == kNone ? nullptr : &mItems[at];
    }
    size_t size() const { return mItems.size(); }
    bool empty() const { return mItems.empty(); }
    typename std::vector<Item>::const_iterator begin() const { return mItems.begin(); }
    typename std::vector<Item>::const_iterator end() const { return mItems.end(); }

    // The texts the views point into: another compact list of the same names may hold them too.
    const std::vector<std::shared_ptr<const void>>& holdings() const { return mHeld; }

private:
    static constexpr uint32_t kNone = UINT32_MAX;
    static constexpr size_t kBlockBytes = 64 * 1024;

    static size_t Hash(std::string_view key) { return std::hash<std::string_view>{}(key); }

    // The position of key in mItems, or kNone.
    uint32_t Slot(std::string_view key) const {
        if (mSlots.empty()) return kNone;
        const size_t mask = mSlots.size() - 1;
        for (size_t at = Hash(key) & mask;; at = (at + 1) & mask) {
            const uint32_t entry = mSlots[at];
            if (entry == 0) return kNone;
            if (mItems[entry - 1].first == key) return entry - 1;
        }
    }

    void Insert(std::string_view key, V value) {
        mItems.emplace_back(key, std::move(value));
        // At most half full, so a look-up ends after a few slots.
        if (mItems.size() * 2 > mSlots.size()) {
            std::vector<uint32_t> slots(std::max<size_t>(16, mSlots.size() * 2), 0);
            mSlots.swap(slots);
            for (uint32_t i = 0; i < mItems.size(); ++i) Place(i);
        } else {
            Place(static_cast<uint32_t>(mItems.size() - 1));
        }
    }

    void Place(uint32_t index) {
        const size_t mask = mSlots.size() - 1;
        size_t at = Hash(mItems[index].first) & mask;
        while (mSlots[at] != 0) at = (at + 1) & mask;
        mSlots[at] = index + 1;
    }

    // A copy of text in the map's own blocks. A block is written only by the map that made it (a copy
    // starts blocks of its own), and only past what any view covers.
    std::string_view Keep(std::string_view text) {
        if (text.empty()) return {};
        if (!mBlock || mBlockUsed + text.size() > mBlockSize) {
            mBlockSize = std::max(kBlockBytes, text.size());
            mBlock = std::shared_ptr<char[]>(new char[mBlockSize]);
            mBlockUsed = 0;
            mHeld.push_back(std::shared_ptr<const void>(mBlock, mBlock.get()));
        }
        char* at = mBlock.get() + mBlockUsed;
        std::memcpy(at, text.data(), text.size());
        mBlockUsed += text.size();
        return {at, text.size()};
    }

    std::vector<Item> mItems;
    std::vector<uint32_t> mSlots;  // 0: empty; otherwise a position in mItems plus one
    std::vector<std::shared_ptr<const void>> mHeld;
    // The block Add writes into; not carried over to a copy.
    std::shared_ptr<char[]> mBlock;
    size_t mBlockUsed = 0, mBlockSize = 0;
};

}  // namespace Quarzel
