#pragma once
// A text asset: bytes as they were packed (scripts, tables, configuration); text is the same bytes.
#include <string>
#include <string_view>

#include "engine/core/Object.h"

namespace Engine {

class TextAsset : public Object {
public:
    QZ_TYPE_NAME("TextAsset")
    TextAsset() = default;
    TextAsset(std::string name, std::string bytes) : Object(std::move(name)), mBytes(std::move(bytes)) {}

    const std::string& text() const { return mBytes; }
    const std::string& bytes() const { return mBytes; }
    size_t size() const { return mBytes.size(); }

private:
    std::string mBytes;
};

}  // namespace Engine
